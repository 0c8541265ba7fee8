#pragma once
// The camera's EEPROM calibration data file ("File_EEPROM1") as the EEPROM
// operations read and write it through a flash file system transfer.

#include <cstdint>
#include <vector>

#include "firmware/update/fw_update_lib/api/FfsTransfer.h"

class CalibDataStructureConverter;

// The file's stored size; a size no flash file has fails with `message`, as an
// allocation would.
uint32_t EepromFileSize(FfsTransfer& ffs, const char* message);
// The first `size` bytes of the file; `message` when they cannot be held.
std::vector<uint8_t> ReadWholeEeprom(FfsTransfer& ffs, uint32_t size, const char* message);
// Writes the converter's partition record into the file, at its place.
void WriteEepromRecord(FfsTransfer& ffs, CalibDataStructureConverter& converter);
