#pragma once
// Numbers read from texts that come from outside the program (the command
// line, CSV and patch files): one reading with 64-bit intermediate results,
// alike on every system. The C and C++ library functions differ there: `long`
// has 32 bits on Windows, so std::stoul("FFFFFFFFF", 16) throws there and not
// on Linux; and the Windows C runtime takes "0x" without a hex digit after it
// for no number at all, where the C standard reads "0x 0" as the 0 before the
// x (as the kind-1 calibration summary values written with "0x%2X" need).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace qz {

struct NumberText {
  uint64_t magnitude = 0;  // of the digits read; UINT64_MAX when they overflow
  bool negative = false;
  bool overflow = false;  // the digits need more than 64 bits
  size_t used = 0;        // characters read; 0 when the text holds no number
};

// The number at the start of `text`, read as the C standard's strtoull reads
// it: leading white space, an optional sign, then digits of `base` (10 or
// 16, or 0: "0x" for 16, a leading 0 for 8, else 10). With base 16 or 0 a
// "0x" or "0X" counts only when a hex digit follows it.
inline NumberText ReadNumberText(std::string_view text, int base) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
  };
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  NumberText number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  const bool hex_prefix = i + 2 < text.size() && text[i] == '0' &&
                          (text[i + 1] == 'x' || text[i + 1] == 'X') && digit(text[i + 2]) < 16;
  if ((base == 0 || base == 16) && hex_prefix) {
    base = 16;
    i += 2;
  } else if (base == 0) {
    base = i < text.size() && text[i] == '0' ? 8 : 10;
  }
  const size_t first = i;
  const uint64_t radix = static_cast<uint64_t>(base);
  for (; i < text.size() && digit(text[i]) < base; ++i) {
    const uint64_t d = static_cast<uint64_t>(digit(text[i]));
    if (number.overflow || number.magnitude > (UINT64_MAX - d) / radix) {
      number.overflow = true;
      number.magnitude = UINT64_MAX;
    } else {
      number.magnitude = number.magnitude * radix + d;
    }
  }
  if (i == first) return {};
  number.used = i;
  return number;
}

// As std::stoi: throws std::invalid_argument when the text holds no number,
// std::out_of_range when the value does not fit 32 bits.
inline int32_t TextToInt32(std::string_view text, int base = 10) {
  const NumberText number = ReadNumberText(text, base);
  if (number.used == 0) throw std::invalid_argument("stoi");
  const uint64_t limit = number.negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (number.overflow || number.magnitude > limit) throw std::out_of_range("stoi");
  return number.negative ? static_cast<int32_t>(0 - number.magnitude)
                         : static_cast<int32_t>(number.magnitude);
}

// As std::stoul with a 64-bit unsigned long (a minus sign wraps the value, as
// in C): throws std::invalid_argument when the text holds no number,
// std::out_of_range when the digits need more than 64 bits.
inline uint64_t TextToUint64(std::string_view text, int base = 10) {
  const NumberText number = ReadNumberText(text, base);
  if (number.used == 0) throw std::invalid_argument("stoul");
  if (number.overflow) throw std::out_of_range("stoul");
  return number.negative ? 0 - number.magnitude : number.magnitude;
}

// As strtoll: the value at the start of the text, 0 when there is none,
// held at the nearest end of the 64-bit range when it does not fit.
// *used (optional) receives the characters read.
inline int64_t LeadingInt64(std::string_view text, int base = 10, size_t* used = nullptr) {
  const NumberText number = ReadNumberText(text, base);
  if (used != nullptr) *used = number.used;
  constexpr uint64_t kMax = uint64_t{INT64_MAX};
  if (number.negative)
    return number.magnitude > kMax ? INT64_MIN : -static_cast<int64_t>(number.magnitude);
  return number.magnitude > kMax ? INT64_MAX : static_cast<int64_t>(number.magnitude);
}

}  // namespace qz
