#include "simulator/usb3/MemoryFile.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace sim {

MemoryFile::MemoryFile(const std::filesystem::path& file, uint32_t size) : size_(size) {
  if (!file_.Open(file, true)) throw std::runtime_error("cannot open " + file.string());
  // A file shorter than the chip (new, or cut short) is erased up to its size,
  // under the file's lock: a second process opening a new chip must not erase
  // what the first has written since.
  file_.Lock();
  const int64_t had = file_.Size();
  bool written = had >= 0;
  if (written && static_cast<uint64_t>(had) < size) {
    const std::vector<uint8_t> erased(size - static_cast<uint32_t>(had), 0xFF);
    written =
        file_.WriteAt(static_cast<uint64_t>(had), erased.data(), erased.size()) == erased.size();
  }
  file_.Unlock();
  if (!written) throw std::runtime_error("cannot write " + file.string());
  if (size == 0) return;
  bytes_ = file_.Map(size);
  if (bytes_ == nullptr) throw std::runtime_error("cannot map " + file.string());
}

MemoryFile::~MemoryFile() = default;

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
