// The upgrade of a camera's EEPROM calibration data before a new CPU firmware is
// written (and for `upgrade`): backup, update-in-progress flag, upgrade, write,
// read-back, flag cleared. A run that finds an earlier update unfinished puts
// the backup back into the camera before anything else.
//
// The data lives in one flash file whose partition record, with the flag, sits
// near its end. Writing the file from its start replaces it, so while the
// upgraded image is written the record, and the flag with it, are gone; a power
// cut then leaves a short file without a record. Such a camera is recognised
// by its file as long as its backup is at hand, and restored from it.

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "CalibDataStructureConverter.h"
#include "CalibError.h"
#include "api/EepromOperations.h"
#include "api/FW_Updater_FAPI.h"
#include "api/FfsFileMap.h"
#include "common/text_exception.h"
#include "platform/files.h"

namespace {

constexpr int32_t kTextSize = 260;
constexpr uint32_t kWholeImageSize = CalibDataStructureConverter::kCacheSize;
constexpr uint32_t kPartitionOffset = CalibDataStructureConverter::kPartitionOffset;
constexpr uint32_t kPartitionAreaSize = 0x100;

// What the partition record of a camera's image says of an update.
struct RecordState {
  bool valid = false;
  bool in_progress = false;
};

RecordState ReadRecordState(const std::vector<uint8_t>& image) {
  CalibDataStructureConverter probe;
  probe.AllocateCacheIfNeeded();
  if (image.size() > kPartitionOffset) {
    const size_t length = std::min<size_t>(image.size() - kPartitionOffset, kPartitionAreaSize);
    probe.SetRawData(image.data() + kPartitionOffset, static_cast<uint32_t>(length),
                     CALIB_DATA_PARTITION_TABLE);
  }
  const bool valid = probe.IsPartitionValid();
  return {valid, valid && probe.GetUpdateInProgressFlag() == 1};
}

bool FileExists(const std::string& name) {
  return platform::IsRegularFile(name);
}

// The backup is the only good copy of the data while an update runs: it takes
// its name only once it is written whole, so a host that fails half-way leaves
// the earlier backup, not a broken one.
void WriteBackupFile(const std::string& name, const std::vector<uint8_t>& image) {
  const std::string partial = name + ".partial";
  bool written = false;
  {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(partial, "wb"),
                                                               std::fclose);
    written = file && std::fwrite(image.data(), 1, image.size(), file.get()) == image.size() &&
              std::fflush(file.get()) == 0;
  }
  if (!written || !platform::RenameFile(partial, name)) {
    platform::RemoveFile(partial);
    throw TextException("Failed to create file for EEPROM backup!");
  }
}

// Two version texts name the same version: "2.5" is "02.05".
bool SameVersion(const std::string& a, const std::string& b) {
  return CalibDataStructureConverter::IsVersionInRange(a.c_str(), b.c_str(), b.c_str());
}

}  // namespace

std::vector<uint8_t> FW_Updater_FAPI::ReadWholeEeprom(uint32_t size, const char* message) {
  std::vector<uint8_t> image;
  try {
    image.assign(size, 0);
  } catch (const std::bad_alloc&) {
    throw TextException(message);
  }
  ReadFfsFile(image.data(), kFfsFileEeprom, size, 0);
  return image;
}

void FW_Updater_FAPI::WriteEepromRecord(CalibDataStructureConverter& converter) {
  uint8_t record[CalibDataStructureConverter::kPartitionRecordSize] = {};
  converter.GetRawData(record, sizeof record, CALIB_DATA_PARTITION_TABLE);
  WriteFfsFile(record, kFfsFileEeprom, sizeof record, kPartitionOffset);
}

void FW_Updater_FAPI::VerifyEepromImage(const std::vector<uint8_t>& expected, const char* message) {
  const std::vector<uint8_t> stored =
      ReadWholeEeprom(static_cast<uint32_t>(expected.size()), message);
  if (stored != expected)
    throw TextException("EEPROM verification failed, data stored in camera is not valid");
}

void FW_Updater_FAPI::RestoreEepromFromBackup(CalibDataStructureConverter& converter,
                                              const std::string& backup_file,
                                              std::vector<uint8_t>& image) {
  std::printf("Restoring EEPROM data from previous update session...\n");
  // Only a whole image can stand for the camera's data; anything else would
  // leave the camera with less than it had.
  const std::optional<uint64_t> size = platform::RegularFileSize(backup_file);
  if (size && *size != kWholeImageSize)
    throw TextException(StringPrintf("EEPROM backup %s holds %llu bytes, not a whole EEPROM image",
                                     backup_file.c_str(), static_cast<unsigned long long>(*size)));
  converter.CreatePartition();
  converter.ReadRawData(backup_file.c_str(), CALIB_DATA_WHOLE_EEPROM);
  image.assign(kWholeImageSize, 0);
  converter.GetRawData(image.data(), kWholeImageSize, CALIB_DATA_WHOLE_EEPROM);
  WriteFfsFile(image.data(), kFfsFileEeprom, kWholeImageSize, 0);
  VerifyEepromImage(image, "Failed to allocate buffer for EEPROM data verification");
}

void FW_Updater_FAPI::EepromDataUpdate(const char* current_version, const char* new_version,
                                       NewVersionSource source) {
  const std::string name = ReadCameraName();
  char serial[kTextSize] = {};
  camera_.camera.GetSerialNumber(serial, sizeof serial);
  serial[sizeof serial - 1] = '\0';
  CalibDataStructureConverter converter;
  try {
    converter.SetCameraModel(name.c_str());
    converter.SetCurrentCpuFirmwareVersion(current_version);
  } catch (const TextException&) {
    throw TextException(" (CPU).\r\nContact ZELVIX-Customer-Support by creating new Issue/Ticket");
  }

  const std::string wanted = new_version != nullptr ? new_version : "";
  if (new_firmware_version_.empty()) {
    if (wanted.empty())
      throw TextException(
          "New CPU firmware version is not set, please use command line parameter '--new_fw_ver'");
    SetNewFirmwareVersion(wanted.c_str());
  } else if (!wanted.empty() && !SameVersion(new_firmware_version_, wanted)) {
    throw TextException(StringPrintf(
        source == NewVersionSource::kFirmwareFile
            ? "New CPU firmware version %s (--new_fw_ver) differs from the firmware file version %s"
            : "New CPU firmware version %s (--new_fw_ver) differs from the CPU firmware version %s "
              "in the camera",
        new_firmware_version_.c_str(), wanted.c_str()));
  }
  converter.SetPreparedCpuFirmwareVersion(new_firmware_version_.c_str());

  std::printf("Reading EEPROM data...\n");
  constexpr const char* kAllocation = "Failed to allocate buffer for EEPROM data update";
  std::vector<uint8_t> image = ReadWholeEeprom(EepromFileSize(kAllocation), kAllocation);
  const std::string backup_file = EepromBackupFileName(name, serial);

  // An update left unfinished shows as the flag set in a valid record, or, when
  // the cut came while the image itself was written, as a file too short for
  // the image or without a valid record. Either way the backup goes back first,
  // and the upgrade starts again from the camera's own data.
  const RecordState record = ReadRecordState(image);
  const bool short_file = image.size() < kWholeImageSize;
  bool restored = false;
  if (record.in_progress || ((short_file || !record.valid) && FileExists(backup_file))) {
    RestoreEepromFromBackup(converter, backup_file, image);
    restored = true;
  } else if (short_file && !record.valid) {
    // A record built over a cut image would declare a layout its pages do not
    // have; the upgrade would then spoil them.
    throw TextException(StringPrintf(
        "EEPROM data in camera is incomplete (%u bytes, no partition record): an interrupted "
        "update is restored from its backup %s, which is not in the working directory",
        static_cast<unsigned>(image.size()), backup_file.c_str()));
  }
  const uint32_t size = static_cast<uint32_t>(image.size());
  try {
    converter.SetRawData(image.data(), size, CALIB_DATA_WHOLE_EEPROM);
  } catch (const TextException&) {
    throw TextException(
        " (EERPOM).\r\nContact ZELVIX-Customer-Support by creating new Issue/Ticket");
  }

  if (!converter.IsPartitionValid()) {
    converter.CreatePartition();
    const uint8_t structure = converter.GetEepromDataStructVersionForCurrentCpu();
    const uint8_t defaults = converter.GetCameraModeDefaultsVersionForCurrentCpu();
    converter.SetCalibrationDataStructureVersion(structure);
    converter.SetCameraModeDefaultsVersion(defaults);
    WriteEepromRecord(converter);
    std::printf("New EEPROM descriptor v %02X.%02X was added/restored...\n", structure, defaults);
  }
  if (!converter.IsDataUpgradeNeeded()) return;
  if (!converter.IsDataUpgradePossible())
    throw TextException("CPU firmware update is not possible due to EEPROM data incompatibility!");

  // A backup just put back already holds this data; writing it again would only
  // risk the one good copy.
  if (!restored) {
    std::printf("Creating EEPROM data backup before update...\n");
    // What the camera holds now, with a record rebuilt above.
    std::vector<uint8_t> current(size);
    converter.GetRawData(current.data(), size, CALIB_DATA_WHOLE_EEPROM);
    WriteBackupFile(backup_file, current);
  }
  converter.SetUpdateInProgressFlag(1);
  WriteEepromRecord(converter);

  std::printf("Starting EEPROM data update...\n");
  converter.UnpackSensorModesData();
  converter.UpgradeData();
  converter.PackSensorModesData();
  std::vector<uint8_t> upgraded(size);
  converter.GetRawData(upgraded.data(), size, CALIB_DATA_WHOLE_EEPROM);
  WriteFfsFile(upgraded.data(), kFfsFileEeprom, size, 0);

  std::printf("EEPROM data update verification...\n");
  VerifyEepromImage(upgraded, "Failed to allocate buffer for EEPROM data verification");
  converter.SetUpdateInProgressFlag(0);
  WriteEepromRecord(converter);
  std::printf("EEPROM data update finished...\n");
}
