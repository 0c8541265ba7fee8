// The upgrade of a camera's EEPROM calibration data before a new CPU firmware is
// written (and for `upgrade`): backup, update-in-progress flag, upgrade, write,
// read-back, flag cleared. A run that finds an earlier update unfinished puts
// the backup back into the camera before anything else.
//
// The data lives in one flash file whose partition record, with the flag, sits
// near its end. Writing the file from its start replaces it, so while the
// upgraded image is written the record, and the flag with it, are gone; a power
// cut then leaves a short file without a record. The host therefore keeps its
// own mark that an update of the camera has begun, beside the backup: written
// before the first write of the update, removed once the cleared flag has been
// read back. Only while that mark is there (or the camera's flag is set) is the
// backup put back; a backup left by a finished update never is, so data
// written to the camera since then is safe from it.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibError.h"
#include "firmware/update/fw_update_lib/HostJournal.h"
#include "firmware/update/fw_update_lib/api/CameraQueries.h"
#include "firmware/update/fw_update_lib/api/EepromFile.h"
#include "firmware/update/fw_update_lib/api/EepromFormats.h"
#include "firmware/update/fw_update_lib/api/EepromSession.h"
#include "firmware/update/fw_update_lib/api/FfsFile.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kWholeImageSize = CalibDataStructureConverter::kCacheSize;
constexpr uint32_t kPartitionOffset = CalibDataStructureConverter::kPartitionOffset;
constexpr uint32_t kPartitionAreaSize = 0x100;
constexpr uint32_t kSpareBytes = 1024;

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

// Two version texts name the same version: "2.5" is "02.05".
bool SameVersion(const std::string& a, const std::string& b) {
  return CalibDataStructureConverter::IsVersionInRange(a.c_str(), b.c_str(), b.c_str());
}

// Reads the file once more and fails, before anything is changed, unless it
// holds `first` again.
void ConfirmEepromRead(FfsTransfer& ffs, const std::vector<uint8_t>& first) {
  // Data taken from one reading would carry a misread byte into the backup and
  // the upgrade, and a misread record would have the data relabelled.
  std::vector<uint8_t> second(first.size() + kSpareBytes, 0);
  ffs.ReadQuietly(second.data(), kFfsEepromFile, static_cast<uint32_t>(first.size()), 0);
  const auto differ = std::mismatch(first.begin(), first.end(), second.begin());
  if (differ.first != first.end())
    throw TextException(StringPrintf(
        "EEPROM data read twice from the camera differs at offset 0x%04X: nothing was changed in "
        "the camera, run the operation again",
        static_cast<unsigned>(differ.first - first.begin())));
}

// Reads the file back and fails unless it holds `expected`.
void VerifyEepromImage(FfsTransfer& ffs, const std::vector<uint8_t>& expected,
                       const char* message) {
  const std::vector<uint8_t> stored =
      ReadWholeEeprom(ffs, static_cast<uint32_t>(expected.size()), message);
  if (stored != expected)
    throw TextException("EEPROM verification failed, data stored in camera is not valid");
}

// The host's mark of a pending update of the camera's data, beside its backup.
void WriteUpdatePending(const std::string& pending_file, const std::string& backup_file) {
  const std::string text =
      "EEPROM data update pending; the camera's data is in " + backup_file + "\n";
  if (!host_journal::WriteFileWhole(pending_file, std::vector<uint8_t>(text.begin(), text.end())))
    throw TextException(
        StringPrintf("Failed to create file %s, the mark of a pending EEPROM data update",
                     pending_file.c_str()));
}

void RemoveUpdatePending(const std::string& pending_file) {
  // A mark left behind would have a later update put this backup over whatever
  // the camera is given until then.
  if (!host_journal::RemoveFile(pending_file))
    throw TextException(
        StringPrintf("Failed to remove file %s: remove it before the next update of this camera",
                     pending_file.c_str()));
}

// Writes the backup `backup_file` into the camera and checks it there; `image`
// becomes the backup's bytes. The pending mark covers the writes and is gone
// once the camera holds the backup again.
void RestoreFromBackup(FfsTransfer& ffs, CalibDataStructureConverter& converter,
                       const std::string& backup_file, std::vector<uint8_t>& image) {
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
  // The camera is about to be written: from here on a cut must find the mark.
  const std::string pending_file = EepromUpdatePendingFileName(backup_file);
  if (!host_journal::FileExists(pending_file)) WriteUpdatePending(pending_file, backup_file);
  ffs.Write(image.data(), kFfsEepromFile, kWholeImageSize, 0);
  VerifyEepromImage(ffs, image, "Failed to allocate buffer for EEPROM data verification");
  // The camera holds the backup again, read back equal: nothing is pending.
  RemoveUpdatePending(pending_file);
}

// Clears the update-in-progress flag in the camera and reads the record back.
void ClearUpdateInProgress(FfsTransfer& ffs, CalibDataStructureConverter& converter) {
  converter.SetUpdateInProgressFlag(0);
  WriteEepromRecord(ffs, converter);
  // The update has ended only when the camera is seen to hold the cleared flag.
  uint8_t expected[CalibDataStructureConverter::kPartitionRecordSize] = {};
  converter.GetRawData(expected, sizeof expected, CALIB_DATA_PARTITION_TABLE);
  std::vector<uint8_t> stored(sizeof expected + kSpareBytes, 0);
  ffs.ReadQuietly(stored.data(), kFfsEepromFile, sizeof expected, kPartitionOffset);
  if (!std::equal(std::begin(expected), std::end(expected), stored.begin()))
    throw TextException("EEPROM verification failed, data stored in camera is not valid");
}

}  // namespace

void EepromSession::ForgetPendingUpdate(qzAPIplus_Camera& camera) {
  const std::string serial = ReadSerialNumber(camera);
  const std::string pending_file =
      EepromUpdatePendingFileName(EepromBackupFileName(ReadCameraName(camera), serial));
  if (host_journal::FileExists(pending_file)) RemoveUpdatePending(pending_file);
}

void EepromSession::DataUpdate(FfsTransfer& ffs, const char* current_version,
                               const char* new_version, NewVersionSource source) {
  const std::string name = ReadCameraName(ffs.camera());
  const std::string serial = ReadSerialNumber(ffs.camera());
  CalibDataStructureConverter converter;
  // The converter's reason comes first: the documented text alone does not say
  // what it refused.
  try {
    converter.SetCameraModel(name.c_str());
    converter.SetCurrentCpuFirmwareVersion(current_version);
  } catch (const TextException& e) {
    throw TextException(std::string(e.what()) +
                        " (CPU).\r\nContact ZELVIX-Customer-Support by creating new Issue/Ticket");
  }

  const std::string wanted = new_version != nullptr ? new_version : "";
  if (options_.new_firmware_version.empty()) {
    if (wanted.empty())
      throw TextException(
          "New CPU firmware version is not set, please use command line parameter '--new_fw_ver'");
    options_.SetNewFirmwareVersion(wanted.c_str());
  } else if (!wanted.empty() && !SameVersion(options_.new_firmware_version, wanted)) {
    throw TextException(StringPrintf(
        source == NewVersionSource::kFirmwareFile
            ? "New CPU firmware version %s (--new_fw_ver) differs from the firmware file version %s"
            : "New CPU firmware version %s (--new_fw_ver) differs from the CPU firmware version %s "
              "in the camera",
        options_.new_firmware_version.c_str(), wanted.c_str()));
  }
  converter.SetPreparedCpuFirmwareVersion(options_.new_firmware_version.c_str());

  std::printf("Reading EEPROM data...\n");
  constexpr const char* kAllocation = "Failed to allocate buffer for EEPROM data update";
  std::vector<uint8_t> image = ReadWholeEeprom(ffs, EepromFileSize(ffs, kAllocation), kAllocation);
  const std::string backup_file = EepromBackupFileName(name, serial);
  const std::string pending_file = EepromUpdatePendingFileName(backup_file);

  // An update left unfinished shows as the flag set in a valid record, or as
  // the host's mark of it, which also covers a cut while the image itself was
  // written (a file too short for the image, or without a valid record).
  // Either way the backup goes back first, and the upgrade starts again from
  // the camera's own data.
  const RecordState record = ReadRecordState(image);
  const bool pending = host_journal::FileExists(pending_file);
  if (image.size() < kWholeImageSize && !record.valid &&
      !(pending && host_journal::FileExists(backup_file))) {
    // A record built over a cut image would declare a layout its pages do not
    // have; the upgrade would then spoil them.
    if (pending)
      throw TextException(StringPrintf(
          "EEPROM data in camera is incomplete (%u bytes, no partition record): an interrupted "
          "update is restored from its backup %s, which is not in the working directory",
          static_cast<unsigned>(image.size()), backup_file.c_str()));
    throw TextException(StringPrintf(
        "EEPROM data in camera is incomplete (%u bytes, no partition record) and no update of it "
        "was interrupted in this working directory: write the camera's calibration data again "
        "with 'prog EEPROM1'",
        static_cast<unsigned>(image.size())));
  }
  const bool restored = record.in_progress || pending;
  // A flag that only the camera shows must not be a misread one.
  if (record.in_progress && !pending) ConfirmEepromRead(ffs, image);
  if (restored) RestoreFromBackup(ffs, converter, backup_file, image);
  const uint32_t size = static_cast<uint32_t>(image.size());
  try {
    converter.SetRawData(image.data(), size, CALIB_DATA_WHOLE_EEPROM);
  } catch (const TextException& e) {
    throw TextException(
        std::string(e.what()) +
        " (EERPOM).\r\nContact ZELVIX-Customer-Support by creating new Issue/Ticket");
  }

  bool confirmed = restored;  // a restored image came from the backup file
  if (!converter.IsPartitionValid()) {
    if (!confirmed) ConfirmEepromRead(ffs, image);
    confirmed = true;
    // The record names the data's layout. Where the CPU firmware reads data of
    // one version only, that is the one; where it reads several, a guess would
    // label the data for good and have it "upgraded" from a layout it is not in.
    const auto versions = converter.GetEepromDataVersionsForCurrentCpu();
    if (versions.size() > 1) {
      std::string list;
      for (const auto& [structure, defaults] : versions)
        list += (list.empty() ? "" : ", ") + StringPrintf("%02d.%02d", structure, defaults);
      throw TextException(StringPrintf(
          "EEPROM data of %s has no valid partition record, and its CPU firmware %s reads EEPROM "
          "data versions %s: set the version of the camera's data with 'prog EEPROM1_VER "
          "--eeprom_ver S.D' (or with '--eeprom_ver_associate_from_cpu_ver' when the data is of "
          "the version that CPU firmware reads last), then run again",
          name.c_str(), current_version, list.c_str()));
    }
    converter.CreatePartition();
    const uint8_t structure = converter.GetEepromDataStructVersionForCurrentCpu();
    const uint8_t defaults = converter.GetCameraModeDefaultsVersionForCurrentCpu();
    converter.SetCalibrationDataStructureVersion(structure);
    converter.SetCameraModeDefaultsVersion(defaults);
    WriteEepromRecord(ffs, converter);
    std::printf("New EEPROM descriptor v %02X.%02X was added/restored...\n", structure, defaults);
  }
  if (!converter.IsDataUpgradeNeeded()) return;
  if (!converter.IsDataUpgradePossible())
    throw TextException("CPU firmware update is not possible due to EEPROM data incompatibility!");

  // A backup just put back already holds this data; writing it again would only
  // risk the one good copy.
  if (!restored) {
    if (!confirmed) ConfirmEepromRead(ffs, image);
    std::printf("Creating EEPROM data backup before update...\n");
    // What the camera holds now, with a record rebuilt above.
    std::vector<uint8_t> current(size);
    converter.GetRawData(current.data(), size, CALIB_DATA_WHOLE_EEPROM);
    if (!host_journal::WriteFileWhole(backup_file, current))
      throw TextException("Failed to create file for EEPROM backup!");
  }
  WriteUpdatePending(pending_file, backup_file);
  converter.SetUpdateInProgressFlag(1);
  WriteEepromRecord(ffs, converter);

  std::printf("Starting EEPROM data update...\n");
  converter.UnpackSensorModesData();
  converter.UpgradeData();
  converter.PackSensorModesData();
  std::vector<uint8_t> upgraded(size);
  converter.GetRawData(upgraded.data(), size, CALIB_DATA_WHOLE_EEPROM);
  ffs.Write(upgraded.data(), kFfsEepromFile, size, 0);

  std::printf("EEPROM data update verification...\n");
  VerifyEepromImage(ffs, upgraded, "Failed to allocate buffer for EEPROM data verification");
  ClearUpdateInProgress(ffs, converter);
  RemoveUpdatePending(pending_file);
  std::printf("EEPROM data update finished...\n");
}
