#pragma once
// A file of an API camera's flash file system and the rules its transfers
// follow.

#include <cstdint>

// The fixed key under which the camera takes writes of its EEPROM file;
// every other file is written under the updater's access key.
constexpr uint32_t kEepromAccessKey = 0x3C5A96E1;

// How much of a file a dump reads.
enum class FfsDumpSize {
  kStored,           // the file's stored size
  kFamilyCpu1Image,  // the CPU1 image size of the camera's model family, where it has one
};

// One file of the camera's flash file system and the rules of its transfers.
struct FfsFile {
  const char* name = nullptr;
  // Written under kEepromAccessKey instead of the updater's access key.
  bool eeprom_key = false;
  // Always written whole: no file offset is set, whatever the start address.
  bool written_whole = false;
  // The CPU whose firmware the file holds, where that CPU boots the cameras
  // of some model family (1 or 2): on those cameras the firmware carries the
  // firmware-ok mark. 0 for any other file.
  int32_t boot_cpu = 0;
  FfsDumpSize dump_size = FfsDumpSize::kStored;
};

// The camera's EEPROM calibration data, which the EEPROM operations name
// themselves.
inline constexpr FfsFile kFfsEepromFile{.name = "File_EEPROM1", .eeprom_key = true};
