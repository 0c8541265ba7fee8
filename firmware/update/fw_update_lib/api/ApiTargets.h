#pragma once
// What each firmware type means on an API camera: one row per type with the
// file of the camera's flash file system that holds it, where the data of a
// program or verify comes from, how `info` reads its version, and whether it
// is the calibration data. No code switches on the type; it looks up the row.
// A type without a row is not offered by API cameras.

#include <cstdint>
#include <span>

#include "firmware/update/fw_update_lib/api/FfsFile.h"

class EepromSession;
class FfsTransfer;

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

struct ApiTarget;

// What a version query works with.
struct ApiVersionJob {
  FfsTransfer& ffs;       // the open camera's transfers
  EepromSession& eeprom;  // for the calibration data's version
  const ApiTarget& target;
};
// Writes the type's version text into `buffer` of `size` bytes.
using ApiVersionFn = void (*)(ApiVersionJob& job, char* buffer, int32_t size);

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
  // How `info` reads the type's version; null: info refuses the type.
  ApiVersionFn read_version = nullptr;
};

// The row of `type`; null when API cameras do not offer it.
const ApiTarget* FindApiTarget(int32_t type);
// The rows, in the order of the firmware types.
std::span<const ApiTarget> GetApiTargets();
