#pragma once
// Reads a fuzzer's input from the front: fixed-width little-endian fields, then
// whatever is left. Reading past the end gives zeros, so every input is usable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  size_t remaining() const { return size_ - position_; }

  uint8_t U8() { return position_ < size_ ? data_[position_++] : 0; }
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | U8() << 8);
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }

  // Up to `count` bytes, fewer when the input ends first.
  std::vector<uint8_t> Bytes(size_t count) {
    const size_t taken = count < remaining() ? count : remaining();
    std::vector<uint8_t> bytes(data_ + position_, data_ + position_ + taken);
    position_ += taken;
    return bytes;
  }
  std::vector<uint8_t> Rest() { return Bytes(remaining()); }

  // The rest as a text, up to its first zero byte.
  std::string RestAsText() {
    std::string text;
    while (!empty()) {
      const char c = static_cast<char>(U8());
      if (c == '\0') break;
      text.push_back(c);
    }
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace testsupport
