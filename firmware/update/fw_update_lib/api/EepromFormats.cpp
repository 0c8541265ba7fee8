#include "api/EepromFormats.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "CalibDataStructureConverter.h"
#include "CalibError.h"
#include "common/file_name_text.h"
#include "common/text_exception.h"

namespace {

constexpr size_t kReportColumnWidth = 20;
constexpr uint32_t kHexadecimalType = 5;

constexpr uint64_t kModesTableSize = 0x4000;
constexpr uint64_t kModesAndPartitionSize = 0xFF00;
constexpr uint64_t kWholeImageSize = 0x10000;

}  // namespace

uint32_t EepromImageDataType(uint64_t size) {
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
  const size_t point = text.find('.');
  if (point == std::string::npos) return {true, 0, 0};
  // Decimal numbers as atoi reads them; a number past a byte is no version.
  auto number = [](const std::string& part, bool& fits) {
    const long value = std::strtol(part.c_str(), nullptr, 10);
    fits = fits && value >= 0 && value <= std::numeric_limits<uint8_t>::max();
    return static_cast<uint8_t>(value);
  };
  EepromVersion version;
  bool fits = true;
  version.structure = number(text.substr(0, point), fits);
  version.defaults = number(text.substr(point + 1), fits);
  version.valid = fits;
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
    if (column->size() < kReportColumnWidth) line.append(kReportColumnWidth - column->size(), ' ');
  }
  return line;
}

std::string EepromBackupFileName(const std::string& camera_name, const std::string& serial) {
  return "eeprom_backup_" + qz::SafeFileNameComponent(camera_name) + "_" +
         qz::SafeFileNameComponent(serial) + ".bin";
}

std::string EepromUpdatePendingFileName(const std::string& backup_file) {
  return backup_file + ".pending";
}

void PrepareConverter(CalibDataStructureConverter& converter, const char* model,
                      const char* current_version, const char* prepared_version) {
  converter.SetCameraModel(model);
  converter.SetCurrentCpuFirmwareVersion(current_version);
  converter.SetPreparedCpuFirmwareVersion(prepared_version);
}
