// Host files on POSIX systems.
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "simulator/HostFile.h"

namespace sim {

HostFile::~HostFile() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
}

bool HostFile::Open(const std::filesystem::path& file, bool create, bool* created) {
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  bool made = false;
  if (fd < 0 && create) {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    made = fd >= 0;
    // Another process may have created it in between.
    if (fd < 0 && errno == EEXIST) fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (created != nullptr) *created = made;
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

size_t HostFile::ReadAt(uint64_t offset, void* out, size_t n) const {
  const ssize_t got = ::pread(static_cast<int>(handle_), out, n, static_cast<off_t>(offset));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t HostFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  const ssize_t put = ::pwrite(static_cast<int>(handle_), data, n, static_cast<off_t>(offset));
  return put > 0 ? static_cast<size_t>(put) : 0;
}

void HostFile::Lock() {
  if (!IsOpen()) return;
  while (::flock(static_cast<int>(handle_), LOCK_EX) != 0 && errno == EINTR) {
  }
}

void HostFile::Unlock() {
  if (IsOpen()) ::flock(static_cast<int>(handle_), LOCK_UN);
}

FileStamp StampOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot read " + file.string());
  return {static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_size)};
}

uint32_t HostProcessId() {
  return static_cast<uint32_t>(::getpid());
}

}  // namespace sim
