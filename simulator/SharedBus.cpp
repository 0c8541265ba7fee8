#include "simulator/SharedBus.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace sim {
namespace fs = std::filesystem;

namespace {

int CountActive(const fs::path& folder) {
  int active = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".active") continue;
    HostFile file;
    if (!file.Open(entry.path(), false)) continue;
    // A lock nobody holds is a camera no process is using.
    if (file.TryLock()) {
      file.Unlock();
      continue;
    }
    ++active;
  }
  return active;
}

}  // namespace

int ActiveBusMembers(const fs::path& bench) {
  using Clock = std::chrono::steady_clock;
  struct Count {
    Clock::time_point at;
    int active = 0;
  };
  static std::mutex mutex;
  static std::map<std::string, Count> counts;
  std::lock_guard<std::mutex> lock(mutex);
  const Clock::time_point now = Clock::now();
  auto it = counts.find(bench.string());
  if (it == counts.end() || now - it->second.at > std::chrono::milliseconds(20)) {
    it = counts.insert_or_assign(bench.string(), Count{now, CountActive(bench / "bus")}).first;
  }
  return it->second.active;
}

BusMember::BusMember(fs::path bench, const std::string& name)
    : bench_(std::move(bench)),
      file_(bench_.empty() ? fs::path() : bench_ / "bus" / (name + ".active")) {}

void BusMember::Join() {
  if (joined_++ > 0 || file_.empty()) return;
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // A camera that another process (or another object of this one) holds is
  // counted active already; waiting for its lock would hold this one up, where
  // a second run on a camera must fail at once.
  if (lock_.IsOpen() || lock_.Open(file_, true)) held_ = lock_.TryLock();
}

void BusMember::Leave() {
  if (joined_ == 0 || --joined_ > 0) return;
  if (held_) lock_.Unlock();
  held_ = false;
}

uint64_t BusMember::TransferStart(uint64_t t_us) {
  if (bench_.empty()) return t_us;
  const uint64_t k = static_cast<uint64_t>(std::max(1, ActiveBusMembers(bench_)));
  const uint64_t ready_ns = t_us * 1000;
  const uint64_t start_ns = std::max(ready_ns, next_free_ns_);
  next_free_ns_ = start_ns + kMicroframeNs * k / kTransfersPerMicroframe;
  return (start_ns + 999) / 1000;
}

}  // namespace sim
