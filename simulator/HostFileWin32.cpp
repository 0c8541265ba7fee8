// Host files on Windows.
#include <windows.h>

#include <stdexcept>

#include "simulator/HostFile.h"

namespace sim {
namespace {

HANDLE H(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Splits a byte offset into the record's two 32-bit halves; for example, 2^32 + 5 gives OffsetHigh
// 1 and Offset 5. Given to ReadFile, WriteFile or the lock calls, the record names the position.
OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Windows locks are mandatory for the bytes they cover, so the lock sits on
// one byte far past any content: readers and writers of the file never meet it.
constexpr uint64_t kLockByte = uint64_t{1} << 62;

}  // namespace

HostFile::~HostFile() {
  // The view goes first, then the mapping object, then the file.
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (section_ != 0) CloseHandle(H(section_));
  if (IsOpen()) CloseHandle(H(handle_));
}

bool HostFile::Open(const std::filesystem::path& file, bool create, bool* created) {
  // Delete sharing lets another process rename or delete the file while it is open here.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                         create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // OPEN_ALWAYS sets ERROR_ALREADY_EXISTS when it opened an existing file, so the error must be
  // read right after the call.
  const bool made = h != INVALID_HANDLE_VALUE && create && GetLastError() != ERROR_ALREADY_EXISTS;
  if (created != nullptr) *created = made;
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

size_t HostFile::ReadAt(uint64_t offset, void* out, size_t n) const {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  // On this synchronous handle, the offset in the record sets where the read starts; a read at the
  // end succeeds with 0 bytes.
  if (!ReadFile(H(handle_), out, static_cast<DWORD>(n), &got, &at)) return 0;
  return got;
}

size_t HostFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  if (!WriteFile(H(handle_), data, static_cast<DWORD>(n), &put, &at)) return 0;
  return put;
}

int64_t HostFile::Size() const {
  LARGE_INTEGER size{};
  if (!IsOpen() || !GetFileSizeEx(H(handle_), &size)) return -1;
  return size.QuadPart;
}

uint8_t* HostFile::Map(size_t n) {
  if (!IsOpen() || view_ != nullptr || n == 0) return nullptr;
  // A mapping object larger than the file grows the file with zeros; a file
  // already longer keeps its bytes.
  const uint64_t length = n;
  // The mapping size is passed as its high and low 32-bit halves.
  HANDLE section =
      CreateFileMappingW(H(handle_), nullptr, PAGE_READWRITE, static_cast<DWORD>(length >> 32),
                         static_cast<DWORD>(length), nullptr);
  if (section == nullptr) return nullptr;
  void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, n);
  if (view == nullptr) {
    // The mapping object is closed when the view fails, so Map may be tried again.
    CloseHandle(section);
    return nullptr;
  }
  section_ = reinterpret_cast<intptr_t>(section);
  view_ = view;
  view_size_ = n;
  return static_cast<uint8_t*>(view);
}

void HostFile::Lock() {
  if (!IsOpen()) return;
  OVERLAPPED at = At(kLockByte);
  // Without LOCKFILE_FAIL_IMMEDIATELY, the call waits until the byte is free.
  LockFileEx(H(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

bool HostFile::TryLock() {
  if (!IsOpen()) return false;
  OVERLAPPED at = At(kLockByte);
  return LockFileEx(H(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at) != 0;
}

void HostFile::Unlock() {
  if (!IsOpen()) return;
  OVERLAPPED at = At(kLockByte);
  // Only the handle that locked the byte can unlock it.
  UnlockFileEx(H(handle_), 0, 1, 0, &at);
}

FileStamp StampOf(const std::filesystem::path& file) {
  // The file is opened for attributes only and shares everything, so a file that others hold open
  // can still be stamped.
  HANDLE h = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot read " + file.string());
  // The last write time is a FILETIME, in 100 ns units.
  const uint64_t ticks =
      (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  // The file index is the file's id on its volume.
  return {(uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, static_cast<int64_t>(ticks),
          static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow)};
}

uint32_t HostProcessId() {
  return GetCurrentProcessId();
}

}  // namespace sim
