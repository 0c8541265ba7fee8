#include "FirmwareFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "HexText.h"
#include "common/little_endian.h"
#include "common/text_exception.h"
#include "platform/files.h"

namespace {

// Closes the file on every way out, thrown failures included.
using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FileHandle OpenFirmwareFile(const char* file_name, const char* mode) {
  if (file_name == nullptr) throw TextException("LoadFile - Can not open fw file");
  // Only a regular file holds firmware: a folder opens as a stream on some
  // systems, and opening a pipe or device with no writer would wait forever.
  std::FILE* file =
      platform::IsRegularFile(file_name) ? platform::OpenFile(file_name, mode) : nullptr;
  if (file == nullptr) throw TextException("LoadFile - Can not open fw file");
  return FileHandle(file, std::fclose);
}

// Record types of Intel HEX.
constexpr uint32_t kHexData = 0;
constexpr uint32_t kHexEnd = 1;
constexpr uint32_t kHexExtendedSegment = 2;
constexpr uint32_t kHexStartSegment = 3;
constexpr uint32_t kHexExtendedLinear = 4;
constexpr uint32_t kHexStartLinear = 5;
// ':', count, address and record type.
constexpr size_t kHexHeaderLength = 9;
// A record of 255 data bytes takes 521 characters; the rest leaves room for
// trailing white space. A longer line is no record, and reading on through a
// file that is not HEX at all would only cost memory.
constexpr size_t kHexLineMax = 1024;

// Reads one line without its line end (LF, CR LF or CR). False at the end of
// the file. A line longer than `limit` is cut there and `too_long` is set.
bool ReadLine(std::FILE* file, std::string& line, size_t limit, bool& too_long) {
  line.clear();
  too_long = false;
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n' && c != '\r') {
    if (line.size() == limit) {
      too_long = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  if (c == '\r') {
    const int next = std::fgetc(file);
    if (next != '\n' && next != EOF) std::ungetc(next, file);
  }
  return c != EOF || !line.empty();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// The byte written as two hex digits at `pos`; false when they are not digits.
bool HexByteAt(const std::string& line, size_t pos, uint32_t& value) {
  const int high = HexDigitValue(line[pos]);
  const int low = HexDigitValue(line[pos + 1]);
  if (high < 0 || low < 0) return false;
  value = static_cast<uint32_t>(high << 4 | low);
  return true;
}

[[noreturn]] void UnknownFormat() {
  throw TextException("Unknown file format");
}

// "LoadFile - <message> (line <n><more>)".
[[noreturn]] void HexError(const char* message, uint32_t line, const std::string& more = {}) {
  throw TextException(std::string("LoadFile - ") + message + " (line " + std::to_string(line) +
                      more + ")");
}

// The bytes of one data record (or of one part of it), at their absolute address.
struct HexRun {
  uint64_t start;
  size_t offset;  // into the bytes of all records
  uint32_t count;
  uint32_t line;
};

}  // namespace

void FirmwareFile::Reset() {
  *this = FirmwareFile();
}

void FirmwareFile::Release() {
  data_ = std::vector<uint8_t>();
  size_ = 0;
}

uint32_t FirmwareFile::GetPayloadSize() const {
  if (!encrypted_) return size_;
  return size_ >= kTrailerSize ? size_ - kTrailerSize : 0;
}

void FirmwareFile::Allocate(size_t count, uint8_t fill, const char* message) {
  try {
    data_.assign(count, fill);
  } catch (const std::bad_alloc&) {
    data_ = std::vector<uint8_t>();
    throw TextException(message);
  } catch (const std::length_error&) {
    data_ = std::vector<uint8_t>();
    throw TextException(message);
  }
}

bool FirmwareFile::LoadFile(const char* file_name) {
  if (hex_format_ && encrypted_)
    throw TextException("LoadFile - Encrypted hex files are not supported");
  if (hex_format_)
    LoadHex(file_name);
  else
    LoadBinary(file_name);
  read_position_ = 0;
  cipher_register_ = kCipherSeed;
  return true;
}

void FirmwareFile::LoadBinary(const char* file_name) {
  FileHandle file = OpenFirmwareFile(file_name, "rb");
  if (std::fseek(file.get(), 0, SEEK_END) != 0)
    throw TextException("LoadFile - Can not seek file end");
  const long length = std::ftell(file.get());
  if (length < 0) throw TextException("LoadFile - Can not seek file end");
  if (length < static_cast<long>(kTrailerSize)) throw TextException("LoadFile - File is too small");
  // The size is held in 32 bits, spare bytes included.
  if (static_cast<unsigned long>(length) > UINT32_MAX - kSpareBytes)
    throw TextException("LoadFile - error allocating memory");
  size_ = static_cast<uint32_t>(length);
  Allocate(size_t{size_} + kSpareBytes, 0, "LoadFile - error allocating memory");
  std::rewind(file.get());
  if (std::fread(data_.data(), 1, size_, file.get()) != size_)
    throw TextException("LoadFile - read data error");
}

void FirmwareFile::LoadHex(const char* file_name) {
  lowest_address_ = -1;
  FileHandle file = OpenFirmwareFile(file_name, "r");
  std::vector<HexRun> runs;
  std::vector<uint8_t> bytes;
  // Addresses are the base of the last extended address record plus the
  // record's own; a segment base keeps a record inside its 64 KiB segment.
  uint64_t base = 0;
  bool segment = false;
  std::string line;
  bool too_long = false;
  for (uint32_t number = 1; ReadLine(file.get(), line, kHexLineMax, too_long); ++number) {
    if (!too_long)
      while (!line.empty() && IsBlank(line.back())) line.pop_back();
    if (line.empty()) continue;
    if (line[0] != ':') UnknownFormat();
    if (too_long || line.size() < kHexHeaderLength + 2) HexError("Malformed HEX record", number);
    uint32_t count = 0, address_high = 0, address_low = 0, type = 0;
    if (!HexByteAt(line, 1, count) || !HexByteAt(line, 3, address_high) ||
        !HexByteAt(line, 5, address_low) || !HexByteAt(line, 7, type))
      HexError("Malformed HEX record", number);
    // Exactly the data bytes and the checksum byte follow the header.
    if (line.size() != kHexHeaderLength + 2 * count + 2) HexError("Malformed HEX record", number);
    const size_t first = bytes.size();
    uint32_t sum = count + address_high + address_low + type;
    for (uint32_t i = 0; i <= count; ++i) {  // the data, then the checksum byte
      uint32_t value = 0;
      if (!HexByteAt(line, kHexHeaderLength + 2 * i, value))
        HexError("Malformed HEX record", number);
      if (i < count) bytes.push_back(static_cast<uint8_t>(value));
      sum += value;
    }
    if ((sum & 0xFF) != 0) HexError("Wrong checksum", number);
    const uint32_t offset = address_high << 8 | address_low;
    if (type == kHexEnd) break;
    if (type == kHexStartSegment || type == kHexStartLinear) continue;  // where a CPU starts
    if (type == kHexExtendedSegment || type == kHexExtendedLinear) {
      if (count != 2) HexError("Malformed HEX record", number);
      const uint64_t value = uint64_t{bytes[first]} << 8 | bytes[first + 1];
      segment = type == kHexExtendedSegment;
      base = segment ? value << 4 : value << 16;
      bytes.resize(first);
      continue;
    }
    if (type != kHexData)
      HexError(("Unsupported HEX record type " + line.substr(7, 2)).c_str(), number);
    if (count == 0) continue;
    // In a segment the address wraps to the segment's start.
    const uint32_t in_place = segment ? std::min(count, 0x10000 - offset) : count;
    runs.push_back({base + offset, first, in_place, number});
    if (in_place < count) runs.push_back({base, first + in_place, count - in_place, number});
  }

  // Every byte once, and only where the target has room.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const HexRun& a, const HexRun& b) { return a.start < b.start; });
  uint64_t end = 0;
  uint32_t end_line = 0;
  for (const HexRun& run : runs) {
    if (run.start + run.count > hex_capacity_) {
      char more[96];
      std::snprintf(more, sizeof more, ", address 0x%llX, the target holds 0x%X bytes",
                    static_cast<unsigned long long>(run.start + run.count - 1), hex_capacity_);
      HexError("HEX record out of range", run.line, more);
    }
    if (run.start < end) {
      HexError("HEX records overlap", std::min(end_line, run.line),
               " and line " + std::to_string(std::max(end_line, run.line)));
    }
    end = run.start + run.count;
    end_line = run.line;
  }
  // The image ends 4 bytes after the highest byte a record gives, as it always
  // has: digests of the same file stay the same.
  size_ = static_cast<uint32_t>(end) + kTrailerSize;
  Allocate(std::max<size_t>(kHexImageSize + kTrailerSize, size_), 0xFF,
           "LoadFile - error allocating memory");
  for (const HexRun& run : runs)
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(run.offset), run.count,
                data_.begin() + static_cast<std::ptrdiff_t>(run.start));
  if (!runs.empty()) lowest_address_ = static_cast<int32_t>(runs.front().start);
}

// The eight one-bit steps of the register at once. A step shifts in the bit
// R0 ^ R8 ^ R14 ^ R24 ^ x7 and moves x up by one; unrolled, the bit shifted in
// at step i (it ends at bit 7 - i) is R0 XOR the bits 7 .. 7 - i of
// (R >> 1 ^ R >> 7 ^ R >> 17 ^ x): a running XOR from the byte's top bit
// down. Deciphering a 4 MiB image takes a tenth of the bit loop's time.
uint8_t FirmwareFile::CipherStep(uint8_t x) {
  const uint32_t r = cipher_register_;
  uint32_t feedback = ((r >> 1 ^ r >> 7 ^ r >> 17) ^ x) & 0xFF;
  feedback ^= feedback >> 1;
  feedback ^= feedback >> 2;
  feedback ^= feedback >> 4;
  if ((r & 1) != 0) feedback ^= 0xFF;
  cipher_register_ = r << 8 | feedback;
  return static_cast<uint8_t>(feedback);
}

bool FirmwareFile::VerifyChecksum() {
  if (hex_format_ || !encrypted_) return true;
  // Without a trailer there is nothing to check against.
  if (size_ < kTrailerSize || data_.size() < size_) return false;
  const uint32_t end = size_ - kTrailerSize;
  constexpr uint32_t kStep = 256;
  uint32_t done_in_step;
  do {
    done_in_step = 0;
    while (done_in_step < kStep && read_position_ < end) {
      // The keystream follows the plain text: the byte before is already deciphered.
      const uint8_t previous = read_position_ == 0 ? 0 : data_[read_position_ - 1];
      data_[read_position_] ^= CipherStep(previous);
      ++read_position_;
      ++done_in_step;
    }
  } while (done_in_step == kStep);
  return ReadLe32(data_.data() + end) == cipher_register_;
}
