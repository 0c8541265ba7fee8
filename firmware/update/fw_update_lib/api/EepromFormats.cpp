/*
 * Host-side helpers for EEPROM images that need no camera. An image file's exact size picks the
 * converter's data type, and a version text is split into structure and mode-defaults bytes. Diff
 * values and lines are formatted into fixed-width columns. The pending mark's name is derived from
 * the backup's, so the mark always sits beside its backup.
 */
#include "firmware/update/fw_update_lib/api/EepromFormats.h"

#include <string>

#include "common/file_name_text.h"
#include "common/text_exception.h"
#include "common/version_text.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibError.h"

namespace {

constexpr size_t kReportColumnWidth = 20;
constexpr uint32_t kHexadecimalType = 5;

constexpr uint64_t kModesTableSize = 0x4000;
constexpr uint64_t kModesAndPartitionSize = 0xFF00;
constexpr uint64_t kWholeImageSize = 0x10000;

}  // namespace

uint32_t EepromImageDataType(uint64_t size) {
  // Only the three exact sizes match; a 0x10001-byte file, or a whole image one byte short, gives
  // 0, which the operations reject as an unexpected size.
  switch (size) {
    case kModesTableSize:
      return CALIB_DATA_CAMERA_MODES;
    case kModesAndPartitionSize:
      return CALIB_DATA_MODES_AND_PARTITION;
    case kWholeImageSize:
      return CALIB_DATA_WHOLE_EEPROM;
    default:
      return 0;
  }
}

EepromVersion ParseEepromVersion(const std::string& text) {
  const qz::VersionText read = qz::ReadVersionText(text, qz::VersionRule::kSplitAtFirstPoint);
  // A number counts only in 0..255; "300.1" reads major 300, so valid is false, while structure
  // still holds 300 cast to a byte.
  const auto fits = [](int64_t number) { return number >= 0 && number <= UINT8_MAX; };
  EepromVersion version;
  version.valid = fits(read.major) && fits(read.minor);
  version.structure = static_cast<uint8_t>(read.major);
  version.defaults = static_cast<uint8_t>(read.minor);
  return version;
}

std::string DiffValueText(int32_t value, uint32_t type) {
  return StringPrintf(type == kHexadecimalType ? "0x%x" : "%u", static_cast<uint32_t>(value));
}

std::string DiffReportLine(const std::string& first, const std::string& second,
                           const std::string& third) {
  std::string line;
  for (const std::string* column : {&first, &second, &third}) {
    line += *column;
    // Padding happens only when a column is shorter, so a 25-character name is appended whole and
    // the next column starts right after it.
    if (column->size() < kReportColumnWidth) line.append(kReportColumnWidth - column->size(), ' ');
  }
  return line;
}

std::string EepromBackupFileName(const std::string& camera_name, const std::string& serial) {
  return "eeprom_backup_" + qz::SafeFileNameComponent(camera_name) + "_" +
         qz::SafeFileNameComponent(serial) + ".bin";
}

std::string EepromUpdatePendingFileName(const std::string& backup_file) {
  // Appending to the full backup name gives one mark per backup, found from the backup name alone.
  return backup_file + ".pending";
}

void PrepareConverter(CalibDataStructureConverter& converter, const char* model,
                      const char* current_version, const char* prepared_version) {
  converter.SetCameraModel(model);
  converter.SetCurrentCpuFirmwareVersion(current_version);
  converter.SetPreparedCpuFirmwareVersion(prepared_version);
}
