// Named mutexes of the simulated platform on Windows: the system's own, so
// recursion, bounded waits and the abandoned state are the real ones. Each
// bench gets a name space of its own, as the mutex files of a POSIX host live
// in the bench, so tests on different benches never share a lock.

#include <windows.h>

#include <cstdio>

#include "platform/sim/SimNamedMutex.h"
#include "platform/win32/Win32Wait.h"
#include "simulator/Bench.h"

namespace platform {

struct SimNamedMutex::State {
  HANDLE handle;
};

namespace {

std::string BenchScope() {
  const std::string bench = sim::BenchFromEnvironment().string();
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bench) hash = (hash ^ c) * 1099511628211ull;
  char scope[40];
  std::snprintf(scope, sizeof scope, "qzcam-%016llx-", static_cast<unsigned long long>(hash));
  return scope;
}

}  // namespace

std::shared_ptr<SimNamedMutex> SimNamedMutex::Open(const std::string& name) {
  if (name.empty()) return nullptr;
  // The system answers for names it refuses: a backslash, or too long a name.
  HANDLE handle = CreateMutexA(nullptr, FALSE, (BenchScope() + name).c_str());
  if (handle == nullptr) return nullptr;
  return std::shared_ptr<SimNamedMutex>(new SimNamedMutex(std::make_unique<State>(State{handle})));
}

SimNamedMutex::SimNamedMutex(std::unique_ptr<State> state) : state_(std::move(state)) {}

SimNamedMutex::~SimNamedMutex() {
  CloseHandle(state_->handle);
}

// The system counts the handles itself.
void SimNamedMutex::AddHandle() {
  ++handles_;
}

void SimNamedMutex::RemoveHandle() {
  --handles_;
}

WaitResult SimNamedMutex::Wait(uint32_t timeout_ms) {
  return WaitForHandle(state_->handle, timeout_ms);
}

bool SimNamedMutex::Release() {
  return ReleaseMutex(state_->handle) != 0;
}

}  // namespace platform
