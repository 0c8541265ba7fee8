#include "simulator/api/OpenLocks.h"

namespace sim::api {

OpenLocks::~OpenLocks() {
  GiveAll();
}

bool OpenLocks::Take(const std::filesystem::path& dir) {
  Held& held = held_[dir.string()];
  if (held.handles == 0) {
    // The lock goes with the process: a process that dies frees its cameras.
    auto file = std::make_unique<HostFile>();
    if (!file->Open(dir / "open.lock", true) || !file->TryLock()) {
      held_.erase(dir.string());
      return false;
    }
    held.file = std::move(file);
  }
  ++held.handles;
  return true;
}

void OpenLocks::Give(const std::filesystem::path& dir) {
  const auto it = held_.find(dir.string());
  if (it == held_.end()) return;
  if (--it->second.handles > 0) return;
  it->second.file->Unlock();
  held_.erase(it);
}

void OpenLocks::GiveAll() {
  // Unlocked before closing: Windows frees the lock of a closed file only later.
  for (auto& [dir, held] : held_) held.file->Unlock();
  held_.clear();
}

}  // namespace sim::api
