#pragma once
// The camera's information partition in the serial flash: its format
// version, the serial number in the older and the packed form, and the device
// flags. Every field is little-endian:
//   0    format version (1, 2 or 3)
//   4    size of the used part (304 in format 2)
//   12   serial number in the older form (a 32-bit number)
//   288  device flags: bit 0 FLAG_U3V, bit 1 FLAG_U2F, bit 2 set to prepare a
//        CPU2 update
//   292  packed serial number (8 bytes)

#include <cstdint>
#include <string>
#include <vector>

#include "SerialNumber.h"

class InfoPartition {
 public:
  // Bytes read of the partition when a camera is selected by serial number,
  // and when its FLAG_U3V is asked for.
  static constexpr uint32_t kSerialReadSize = 432;
  static constexpr uint32_t kFlagReadSize = 1024;
  // Device flag masks.
  static constexpr uint32_t kFlagU3V = 1;
  static constexpr uint32_t kFlagU2F = 2;
  static constexpr uint32_t kFlagCpu2Update = 4;

  // Over the partition's bytes as read from flash; they must reach past the
  // packed serial number.
  explicit InfoPartition(std::vector<uint8_t> bytes);

  uint32_t Format() const;
  uint32_t DeviceFlags() const;

  // The serial number as the camera is known by: the packed serial's text,
  // or, when that is not valid, the older number as 8 hex digits. Prints
  // what it decoded.
  std::string SelectionSerial() const;
  // The same text, without printing anything.
  std::string Serial() const;

  // Brings the partition to a format whose device flags can be written:
  // format 1 becomes format 2 with its flags cleared, format 2 gets its size
  // field, format 3 stays. Other formats fail with "Format of current
  // partition is not supported".
  void PrepareFlagRewrite();

  // Clears `mask` in the device flags and sets it again when value is
  // nonzero.
  void SetDeviceFlag(uint32_t mask, uint32_t value);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};
