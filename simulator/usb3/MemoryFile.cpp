#include "simulator/usb3/MemoryFile.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

MemoryFile::MemoryFile(const std::filesystem::path& file, uint32_t size) : size_(size) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot open " + file.string());
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot read " + file.string());
  }
  // A file shorter than the chip (new, or cut short) is erased up to its size.
  if (static_cast<uint64_t>(st.st_size) < size) {
    const std::vector<uint8_t> erased(size - static_cast<uint32_t>(st.st_size), 0xFF);
    if (::pwrite(fd_, erased.data(), erased.size(), st.st_size) !=
        static_cast<ssize_t>(erased.size())) {
      ::close(fd_);
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  if (size == 0) return;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) {
    ::close(fd_);
    throw std::runtime_error("cannot map " + file.string());
  }
  bytes_ = static_cast<uint8_t*>(map);
}

MemoryFile::~MemoryFile() {
  if (bytes_ != nullptr) ::munmap(bytes_, size_);
  if (fd_ >= 0) ::close(fd_);
}

void MemoryFile::Read(uint32_t offset, uint8_t* out, uint32_t n) const {
  const uint32_t inside = offset < size_ ? std::min(n, size_ - offset) : 0;
  std::copy_n(bytes_ + (inside > 0 ? offset : 0), inside, out);
  std::fill(out + inside, out + n, 0xFF);
}

uint8_t MemoryFile::ReadByte(uint32_t offset) const {
  return offset < size_ ? bytes_[offset] : 0xFF;
}

void MemoryFile::Write(uint32_t offset, const uint8_t* data, uint32_t n) {
  if (offset >= size_) return;
  std::copy_n(data, std::min(n, size_ - offset), bytes_ + offset);
}

void MemoryFile::Fill(uint32_t offset, uint32_t n, uint8_t value) {
  if (offset >= size_) return;
  std::fill_n(bytes_ + offset, std::min(n, size_ - offset), value);
}

void MemoryFile::Program(uint32_t offset, const uint8_t* data, uint32_t n) {
  if (offset >= size_) return;
  const uint32_t inside = std::min(n, size_ - offset);
  for (uint32_t i = 0; i < inside; ++i) bytes_[offset + i] &= data[i];
}

}  // namespace sim
