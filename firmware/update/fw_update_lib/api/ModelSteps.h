#pragma once
// The steps around programming that depend on the camera's model: which
// bootloaders a camera has, the bootloader images the updater carries, and
// their checksum self-check.

#include <cstdint>
#include <span>

// What the camera's device unit tells of its bootloaders.
struct BootloaderInfo {
  uint32_t main_version = 0;
  uint32_t aux_version = 0;  // 0 when not read
  int32_t bootloader_type = 0;
  int32_t model_id = 0;
};

// One bootloader image the updater carries: where it lies in its CPU firmware
// file, and the checksum its bytes must have.
struct FirmwareBinary {
  int32_t bootloader_type;
  uint32_t version;
  uint16_t checksum;
  uint32_t ffs_offset;
  const uint8_t* image;
  uint32_t size;
};

// The carried images, in their table's order.
std::span<const FirmwareBinary> GetFirmwareBinaries();
// Installs `rows` for the code under test and returns the ones replaced; an
// empty span restores the built-in table. The rows must outlive their use.
std::span<const FirmwareBinary> SetFirmwareBinaries(std::span<const FirmwareBinary> rows);

// c = ((c << 1) ^ byte) over the image, truncated to 16 bits: only the last 16
// bytes count.
uint16_t BootloaderChecksum(const uint8_t* image, uint32_t size);

// Checks every carried image against the checksum of its row; prints what it
// found and fails on the first mismatch.
void CheckFirmwareBinaries();
