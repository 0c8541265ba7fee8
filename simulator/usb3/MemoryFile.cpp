#include "simulator/usb3/MemoryFile.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace sim {

MemoryFile::MemoryFile(const std::filesystem::path& file, uint32_t size) : size_(size) {
  bool created = false;
  if (!file_.Open(file, true, &created)) throw std::runtime_error("cannot open " + file.string());
  if (created) Fill(0, size, 0xFF);
}

MemoryFile::~MemoryFile() = default;

void MemoryFile::Read(uint32_t offset, uint8_t* out, uint32_t n) const {
  std::fill(out, out + n, 0xFF);
  if (offset >= size_) return;
  const uint32_t inside = std::min(n, size_ - offset);
  file_.ReadAt(offset, out, inside);  // a short file leaves the rest erased
}

uint8_t MemoryFile::ReadByte(uint32_t offset) const {
  uint8_t value = 0xFF;
  Read(offset, &value, 1);
  return value;
}

void MemoryFile::Write(uint32_t offset, const uint8_t* data, uint32_t n) {
  if (offset >= size_) return;
  const uint32_t inside = std::min(n, size_ - offset);
  file_.WriteAt(offset, data, inside);
}

void MemoryFile::Fill(uint32_t offset, uint32_t n, uint8_t value) {
  const std::vector<uint8_t> bytes(std::min<uint32_t>(n, 65536), value);
  while (n > 0) {
    const uint32_t piece = std::min<uint32_t>(n, static_cast<uint32_t>(bytes.size()));
    Write(offset, bytes.data(), piece);
    offset += piece;
    n -= piece;
  }
}

void MemoryFile::Program(uint32_t offset, const uint8_t* data, uint32_t n) {
  std::vector<uint8_t> cells(n);
  Read(offset, cells.data(), n);
  for (uint32_t i = 0; i < n; ++i) cells[i] &= data[i];
  Write(offset, cells.data(), n);
}

}  // namespace sim
