#pragma once
// One memory chip of a virtual camera, kept in a file of the camera's folder
// and mapped into the process. Every write lands in the file's pages at once,
// so another process sees it at once and a process that dies half-way leaves
// a half-written chip behind.

#include <cstdint>
#include <filesystem>

#include "simulator/HostFile.h"

namespace sim {

class MemoryFile {
 public:
  // Opens the file, creating it erased (0xFF) when it does not exist and
  // filling a file cut short up to the chip's size with 0xFF; throws
  // std::runtime_error when it cannot be opened or mapped.
  MemoryFile(const std::filesystem::path& file, uint32_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  uint32_t size() const { return size_; }

  // Bytes outside the chip read as 0xFF; writes outside it are dropped.
  void Read(uint32_t offset, uint8_t* out, uint32_t n) const;
  uint8_t ReadByte(uint32_t offset) const;
  void Write(uint32_t offset, const uint8_t* data, uint32_t n);
  void Fill(uint32_t offset, uint32_t n, uint8_t value);
  // Flash programming: bits can only go from 1 to 0.
  void Program(uint32_t offset, const uint8_t* data, uint32_t n);

 private:
  HostFile file_;
  uint32_t size_;
  uint8_t* bytes_ = nullptr;
};

}  // namespace sim
