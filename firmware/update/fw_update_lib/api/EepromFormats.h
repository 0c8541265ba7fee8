#pragma once
// The host-side forms of the EEPROM calibration data operations, which need no
// camera: the data area an image file's size names, EEPROM version texts, the
// lines of the diff report, the names of a camera's backup and its pending
// mark, and the set-up of a converter.

#include <cstdint>
#include <string>

class CalibDataStructureConverter;

// The converter's data type of an EEPROM image file of `size` bytes: the camera
// modes table (16384 bytes), the modes and partition tables (65280) or the whole
// image (65536); 0 for any other size.
uint32_t EepromImageDataType(uint64_t size);

// An EEPROM version option "S.D" (the version record's update and check), read
// by the rule qz::VersionRule::kSplitAtFirstPoint: the decimal number before
// the first "." is the structure version, the one after it the mode-defaults
// version; without a "." both stay 0. A number that does not fit a version
// byte makes the text name no version.
struct EepromVersion {
  bool valid = false;  // both numbers fit a byte
  uint8_t structure = 0;
  uint8_t defaults = 0;
};
EepromVersion ParseEepromVersion(const std::string& text);

// A field's value in the diff report: "0x" and lower-case hexadecimal digits for
// hexadecimal fields (public type 5), the unsigned decimal of the 32-bit value
// for all others.
std::string DiffValueText(int32_t value, uint32_t type);
// One line of the diff report, without its line end: three columns, each
// left-justified and padded to at least 20 characters (longer texts stay whole).
std::string DiffReportLine(const std::string& first, const std::string& second,
                           const std::string& third);

// The file in the working directory that keeps a camera's EEPROM image while
// its calibration data is upgraded: "eeprom_backup_<name>_<serial>.bin", name
// and serial made safe for a file name (qz::SafeFileNameComponent).
std::string EepromBackupFileName(const std::string& camera_name, const std::string& serial);
// The mark beside the backup that says an update of the camera's data has
// begun and not yet been seen to end: while it is there (or the camera's own
// update-in-progress flag is set) the next update restores the backup first.
std::string EepromUpdatePendingFileName(const std::string& backup_file);

// Model, current and prepared CPU firmware versions of a new converter.
void PrepareConverter(CalibDataStructureConverter& converter, const char* model,
                      const char* current_version, const char* prepared_version);
