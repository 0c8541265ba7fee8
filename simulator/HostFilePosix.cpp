// Host files on POSIX systems.
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "simulator/HostFile.h"

namespace sim {

HostFile::~HostFile() {
  // The view is unmapped before the descriptor is closed.
  if (view_ != nullptr) ::munmap(view_, view_size_);
  if (IsOpen()) ::close(static_cast<int>(handle_));
}

bool HostFile::Open(const std::filesystem::path& file, bool create, bool* created) {
  // An existing file is opened first and never created. O_CLOEXEC keeps the descriptor out of
  // child processes.
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  bool made = false;
  if (fd < 0 && create) {
    // O_EXCL fails if the file exists, so only the process that made the file reports *created.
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
  // pread leaves the descriptor's position alone; an error and the end of the file both give 0.
  const ssize_t got = ::pread(static_cast<int>(handle_), out, n, static_cast<off_t>(offset));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t HostFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  const ssize_t put = ::pwrite(static_cast<int>(handle_), data, n, static_cast<off_t>(offset));
  return put > 0 ? static_cast<size_t>(put) : 0;
}

int64_t HostFile::Size() const {
  struct stat st {};
  if (!IsOpen() || ::fstat(static_cast<int>(handle_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

uint8_t* HostFile::Map(size_t n) {
  if (!IsOpen() || view_ != nullptr || n == 0) return nullptr;
  const int fd = static_cast<int>(handle_);
  // Growing only: another process may have grown the file, and written to it, already.
  const int64_t size = Size();
  if (size < 0) return nullptr;
  // ftruncate only grows the file here, filling it with zeros; a longer file keeps its size and
  // bytes.
  if (static_cast<uint64_t>(size) < n && ::ftruncate(fd, static_cast<off_t>(n)) != 0)
    return nullptr;
  // MAP_SHARED makes writes visible to every process that maps the file.
  void* view = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return nullptr;
  view_ = view;
  view_size_ = n;
  return static_cast<uint8_t*>(view);
}

void HostFile::Lock() {
  if (!IsOpen()) return;
  // flock is retried when a signal interrupts it. The lock belongs to the open descriptor and goes
  // when the descriptor is closed or the process ends.
  while (::flock(static_cast<int>(handle_), LOCK_EX) != 0 && errno == EINTR) {
  }
}

bool HostFile::TryLock() {
  if (!IsOpen()) return false;
  int locked = -1;
  // LOCK_NB makes a held lock fail at once instead of waiting.
  while ((locked = ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return locked == 0;
}

void HostFile::Unlock() {
  if (IsOpen()) ::flock(static_cast<int>(handle_), LOCK_UN);
}

FileStamp StampOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot read " + file.string());
  // The id is the inode number, and the last write is in nanoseconds since the epoch.
  return {static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<int64_t>(st.st_size)};
}

uint32_t HostProcessId() {
  return static_cast<uint32_t>(::getpid());
}

}  // namespace sim
