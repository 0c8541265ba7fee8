#pragma once
// What each firmware type means on an API camera: one row per type with the
// file of the camera's flash file system that holds it, where the data of a
// program or verify comes from, and what the type offers besides. No code
// switches on the type; it looks up the row. A type without a row is not
// offered by API cameras.

#include <cstdint>
#include <span>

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

// Files the updater names itself.
inline constexpr FfsFile kFfsCpu1File{
    .name = "File_FW_CPU1", .boot_cpu = 1, .dump_size = FfsDumpSize::kFamilyCpu1Image};
inline constexpr FfsFile kFfsEepromFile{.name = "File_EEPROM1", .eeprom_key = true};

// Where the data of a program or verify comes from.
enum class ApiSource {
  // The firmware file, or a hex or SN/SNE text given in place of its name.
  kFirmwareFile,
  // The same, except that an SN/SNE text names a sensor serial number.
  kSensorSerial,
  // No file: program writes the EEPROM version record of the options, and
  // verify checks the options alone, without a camera.
  kVersionRecord,
};

struct ApiTarget {
  int32_t type = 0;
  // The type's file; null for a type that is only reported (program, verify,
  // dump and upgrade refuse it).
  const FfsFile* file = nullptr;
  ApiSource source = ApiSource::kFirmwareFile;
  // The camera's calibration data: extract, insert, diff and the upgrade
  // queries work on it, a dump of it is also written as text, and writing it
  // from its start ends a pending update of it.
  bool calibration_data = false;
};

// The row of `type`; null when API cameras do not offer it.
const ApiTarget* FindApiTarget(int32_t type);
// The rows, in the order of the firmware types.
std::span<const ApiTarget> GetApiTargets();
