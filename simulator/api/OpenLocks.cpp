#include "simulator/api/OpenLocks.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sim::api {

OpenLocks::~OpenLocks() {
  GiveAll();
}

bool OpenLocks::Take(const std::filesystem::path& dir) {
  Held& held = held_[dir.string()];
  if (held.handles == 0) {
    // The lock goes with the process: a process that dies frees its cameras.
    const int fd = ::open((dir / "open.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    int locked = -1;
    if (fd >= 0) {
      while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
    }
    if (locked != 0) {
      if (fd >= 0) ::close(fd);
      held_.erase(dir.string());
      return false;
    }
    held.fd = fd;
  }
  ++held.handles;
  return true;
}

void OpenLocks::Give(const std::filesystem::path& dir) {
  const auto it = held_.find(dir.string());
  if (it == held_.end()) return;
  if (--it->second.handles > 0) return;
  ::close(it->second.fd);
  held_.erase(it);
}

void OpenLocks::GiveAll() {
  for (const auto& [dir, held] : held_) ::close(held.fd);
  held_.clear();
}

}  // namespace sim::api
