#pragma once
// The few host-file services the virtual cameras need beyond the standard
// library, one implementation per host system: reads and writes at an offset
// that never move a shared file position, a mapping of the file's bytes shared
// across processes, a whole-file lock across processes, and the identity of a
// file on disk.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace sim {

class HostFile {
 public:
  HostFile() = default;
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Opens `file` for reading and writing, shared with other processes; with
  // `create` a missing file is created empty. *created (optional) tells
  // whether it was. False when the file cannot be opened.
  bool Open(const std::filesystem::path& file, bool create, bool* created = nullptr);
  bool IsOpen() const { return handle_ != kClosed; }

  // The bytes read or written; a read past the end of the file is short.
  size_t ReadAt(uint64_t offset, void* out, size_t n) const;
  size_t WriteAt(uint64_t offset, const void* data, size_t n);
  // The file's size in bytes; -1 when it cannot be read.
  int64_t Size() const;

  // Maps the first `n` (> 0) bytes of the file into the process for reading
  // and writing, shared with every process that maps the same file: a write
  // through the mapping is seen by the others at once and lands in the file,
  // with no system call per access. A shorter file first grows to `n` bytes
  // with zeros. Null when it cannot be mapped. One mapping per open file; it
  // lasts until the file is closed.
  uint8_t* Map(size_t n);

  // Takes or releases the file's lock, shared by every process that locks the
  // same file; Lock blocks until it is had. The lock does not keep other
  // handles from reading or writing the file's bytes.
  void Lock();
  void Unlock();
  // Takes the lock when nobody holds it; false at once when another holds it.
  bool TryLock();

 private:
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;  // a descriptor, or a Windows handle
  intptr_t section_ = 0;       // the Windows file-mapping object, when mapped
  void* view_ = nullptr;
  size_t view_size_ = 0;
};

// What changes when a file is rewritten or renamed into place.
struct FileStamp {
  uint64_t id = 0;    // the file's identity on its volume
  int64_t mtime = 0;  // last write, in the system's own units
  int64_t size = -1;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `file`; throws std::runtime_error naming it when it cannot be read.
FileStamp StampOf(const std::filesystem::path& file);

// The id of this process.
uint32_t HostProcessId();

}  // namespace sim
