#include "firmware/update/fw_update_lib/usb3/InfoPartition.h"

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

bool InfoPartition::HasKnownFormat() const {
  const uint32_t format = Format();
  return format >= 1 && format <= 3;
}

namespace {

PackedSerialNumber PackedSerialOf(const std::vector<uint8_t>& bytes) {
  PackedSerialNumber packed;
  std::copy_n(&bytes[kSerialOffset], packed.size(), packed.begin());
  return packed;
}

std::string LegacySerialText(const std::vector<uint8_t>& bytes) {
  char legacy[9];
  std::snprintf(legacy, sizeof legacy, "%08X", ReadLe32(&bytes[kLegacySerialOffset]));
  return legacy;
}

// A field differs only when this side holds something and it is not the
// other side's.
bool FieldDiffers(const std::vector<uint8_t>& mine, const std::vector<uint8_t>& saved,
                  uint32_t offset, uint32_t length) {
  const auto begin = mine.begin() + offset;
  const auto end = begin + length;
  if (std::all_of(begin, end, [](uint8_t b) { return b == 0xFF; })) return false;
  return !std::equal(begin, end, saved.begin() + offset);
}

}  // namespace

std::string InfoPartition::Serial() const {
  const PackedSerialNumber packed = PackedSerialOf(bytes_);
  if (IsSerialNumberValid(packed) == kSerialNumberValid) return SerialNumberToText(packed);
  return LegacySerialText(bytes_);
}

bool InfoPartition::HasSerial() const {
  const auto erased = [this](uint32_t offset, uint32_t length) {
    return std::all_of(&bytes_[offset], &bytes_[offset] + length,
                       [](uint8_t b) { return b == 0xFF; });
  };
  return !erased(kLegacySerialOffset, 4) || !erased(kSerialOffset, 8);
}

bool InfoPartition::NamesAnotherCameraThan(const InfoPartition& saved) const {
  return FieldDiffers(bytes_, saved.bytes_, kLegacySerialOffset, 4) ||
         FieldDiffers(bytes_, saved.bytes_, kSerialOffset, 8);
}

std::string InfoPartition::SelectionSerial() const {
  const PackedSerialNumber packed = PackedSerialOf(bytes_);
  std::string text = SerialNumberToText(packed);
  std::printf("\n Decoded SN: %s\n", text.c_str());
  if (IsSerialNumberValid(packed) != kSerialNumberValid) {
    std::printf("Camera uses older serial number format\n");
    text = LegacySerialText(bytes_);
    std::printf("Actual camera serial: %s\n", text.c_str());
  } else {
    std::printf("Valid serial\n");
  }
  return text;
}

void InfoPartition::PrepareFlagRewrite() {
  const uint32_t format = Format();
  std::printf("InfoPartition format version %d\n", static_cast<int>(format));
  switch (format) {
    case 1:
      std::printf("InfoPartition format auto upgrade to version 2\n");
      WriteLe32(&bytes_[kDeviceFlagsOffset], 0);
      WriteLe32(&bytes_[kFormatOffset], 2);
      WriteLe32(&bytes_[kUsedSizeOffset], kFormat2UsedSize);
      break;
    case 2:
      WriteLe32(&bytes_[kUsedSizeOffset], kFormat2UsedSize);
      break;
    case 3:
      break;
    default:
      throw TextException("Format of current partition is not supported");
  }
}

void InfoPartition::SetDeviceFlag(uint32_t mask, uint32_t value) {
  uint32_t flags = DeviceFlags() & ~mask;
  if (value != 0) {
    flags |= mask;
    std::printf("Setting device flag to 1\n");
  } else {
    std::printf("Setting device flag to 0\n");
  }
  WriteLe32(&bytes_[kDeviceFlagsOffset], flags);
}
