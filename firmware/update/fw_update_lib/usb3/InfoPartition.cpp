/*
 * Holds a copy of the partition's bytes and reads and writes its little-endian fields at fixed
 * offsets. The constructor's padding keeps every offset up to the packed serial in range, so the
 * accessors do no bounds checks. PrepareFlagRewrite and SetDeviceFlag change only this copy, and
 * bytes() hands back the result to be written to flash.
 */
#include "usb3/InfoPartition.h"

#include <algorithm>
#include <cstdio>

#include "common/little_endian.h"
#include "common/text_exception.h"

namespace {

constexpr uint32_t kFormatOffset = 0;
constexpr uint32_t kUsedSizeOffset = 4;
constexpr uint32_t kLegacySerialOffset = 12;
constexpr uint32_t kDeviceFlagsOffset = 288;
constexpr uint32_t kSerialOffset = 292;
constexpr uint32_t kFormat2UsedSize = 304;

}  // namespace

InfoPartition::InfoPartition(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
  // A short read is padded as erased flash, so every field can be read.
  if (bytes_.size() < kSerialOffset + 8) bytes_.resize(kSerialOffset + 8, 0xFF);
}

uint32_t InfoPartition::Format() const {
  return ReadLe32(&bytes_[kFormatOffset]);
}

uint32_t InfoPartition::DeviceFlags() const {
  return ReadLe32(&bytes_[kDeviceFlagsOffset]);
}

std::string InfoPartition::SelectionSerial() const {
  PackedSerialNumber packed;
  std::copy_n(&bytes_[kSerialOffset], packed.size(), packed.begin());
  std::string text = SerialNumberToText(packed);
  std::printf("\n Decoded SN: %s\n", text.c_str());
  // Any result other than kSerialNumberValid falls back to the older number, even when the packed
  // text was printed above.
  if (IsSerialNumberValid(packed) != kSerialNumberValid) {
    std::printf("Camera uses older serial number format\n");
    char legacy[9];
    // Eight upper-case hex digits plus the terminator fill the buffer: 0x1234ABCD gives
    // "1234ABCD".
    std::snprintf(legacy, sizeof legacy, "%08X", ReadLe32(&bytes_[kLegacySerialOffset]));
    text = legacy;
    std::printf("Actual camera serial: %s\n", text.c_str());
  } else {
    std::printf("Valid serial\n");
  }
  return text;
}

std::string InfoPartition::Serial() const {
  PackedSerialNumber packed;
  std::copy_n(&bytes_[kSerialOffset], packed.size(), packed.begin());
  if (IsSerialNumberValid(packed) == kSerialNumberValid) return SerialNumberToText(packed);
  char legacy[9];
  std::snprintf(legacy, sizeof legacy, "%08X", ReadLe32(&bytes_[kLegacySerialOffset]));
  return legacy;
}

void InfoPartition::PrepareFlagRewrite() {
  const uint32_t format = Format();
  std::printf("InfoPartition format version %d\n", static_cast<int>(format));
  switch (format) {
    case 1:
      std::printf("InfoPartition format auto upgrade to version 2\n");
      // In format 1 the word at 288 is zeroed before it is ever read as flags.
      WriteLe32(&bytes_[kDeviceFlagsOffset], 0);
      WriteLe32(&bytes_[kFormatOffset], 2);
      WriteLe32(&bytes_[kUsedSizeOffset], kFormat2UsedSize);
      break;
    case 2:
      WriteLe32(&bytes_[kUsedSizeOffset], kFormat2UsedSize);
      break;
    case 3:
      break;
    // The default case throws before the copy is changed, so the bytes stay as read.
    default:
      throw TextException("Format of current partition is not supported");
  }
}

void InfoPartition::SetDeviceFlag(uint32_t mask, uint32_t value) {
  // Only the bits in mask change, and any nonzero value sets all of them. With flags 0b101 and
  // mask 4, a value of 0 gives 0b001 and a value of 7 gives 0b101.
  uint32_t flags = DeviceFlags() & ~mask;
  if (value != 0) {
    flags |= mask;
    std::printf("Setting device flag to 1\n");
  } else {
    std::printf("Setting device flag to 0\n");
  }
  WriteLe32(&bytes_[kDeviceFlagsOffset], flags);
}
