// The firmware file pre-check of prog and verify.
#include "FW_Updater.h"
#include "FirmwareFile.h"
#include "common/text_exception.h"

bool FW_Updater::CheckFileChecksum() {
  // A type that takes no file has none to check (EEPROM1_VER, the device flags,
  // the user sets): its value, if any, comes from the command line.
  if (!FindFirmwareTypeById(firmware_type).takes_file) return true;
  FirmwareFile file;
  if (!encrypted_file) file.SetPlainFile();
  // Always read as binary: an enciphered HEX file does not exist.
  if (file_name == nullptr) throw TextException("Invalid filename");
  if (!file.LoadFile(file_name)) throw TextException("Error loading file");
  if (!file.VerifyChecksum()) throw TextException("Error checksum file");
  file.Release();
  return true;
}
