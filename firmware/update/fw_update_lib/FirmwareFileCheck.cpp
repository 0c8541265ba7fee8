// The firmware file pre-check of prog and verify.
#include "FW_Updater.h"
#include "FirmwareRequest.h"
#include "common/text_exception.h"

bool FW_Updater::CheckFileChecksum() {
  // A type that takes no file has none to check (EEPROM1_VER, the device flags,
  // the user sets): its value, if any, comes from the command line.
  if (!FindFirmwareTypeById(firmware_type).takes_file) return true;
  if (file_name == nullptr) throw TextException("Invalid filename");
  // Always read as binary: an enciphered HEX file does not exist. The record
  // stays loaded for the log and the back-end of the same operation.
  const FirmwareRequest::Loaded& file = Firmware().Load(FirmwareRequest::Reading::kBinaryFile);
  if (!file.loaded) throw TextException("Error loading file");
  if (!file.checksum_ok) throw TextException("Error checksum file");
  return true;
}
