/*
 * Reads and writes the camera's EEPROM calibration file through an FfsTransfer. The stored size is
 * checked against the flash file limit before any buffer is sized from it. A whole read turns a
 * failed allocation into the caller's message. A record write changes only the partition record at
 * its offset and leaves the rest of the file untouched.
 */
#include "firmware/update/fw_update_lib/api/EepromFile.h"

#include <new>

#include "common/text_exception.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibError.h"

uint32_t EepromFileSize(FfsTransfer& ffs, const char* message) {
  qzAPIplus_Camera& camera = ffs.camera();
  // The name is set before the size is asked for, so the size returned is that of the EEPROM file.
  camera.SetFFSFileName(kFfsEepromFile.name);
  const int stored = camera.GetFFSFileSize();
  // A size no flash file can have is the camera's fault, not a reason to
  // allocate gigabytes.
  if (stored < 0 || static_cast<uint32_t>(stored) > qzAPIplus_Camera::kFfsFileSizeMax)
    throw TextException(message);
  return static_cast<uint32_t>(stored);
}

std::vector<uint8_t> ReadWholeEeprom(FfsTransfer& ffs, uint32_t size, const char* message) {
  std::vector<uint8_t> image;
  try {
    image.assign(size, 0);
  } catch (const std::bad_alloc&) {
    throw TextException(message);
  }
  ffs.Read(image.data(), kFfsEepromFile, size, 0);
  return image;
}

void WriteEepromRecord(FfsTransfer& ffs, CalibDataStructureConverter& converter) {
  uint8_t record[CalibDataStructureConverter::kPartitionRecordSize] = {};
  converter.GetRawData(record, sizeof record, CALIB_DATA_PARTITION_TABLE);
  ffs.Write(record, kFfsEepromFile, sizeof record, CalibDataStructureConverter::kPartitionOffset);
}
