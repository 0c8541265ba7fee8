// The EEPROM calibration data operations of API cameras. Until they exist each
// refuses, as the operations an updater does not offer do.

#include "api/FW_Updater_FAPI.h"
#include "common/text_exception.h"

void FW_Updater_FAPI::GetEEPROMDataVersion(char*, int32_t) {
  throw TextException("Function GetEEPROMDataVersion is not implemented for this camera.");
}

void FW_Updater_FAPI::OperationEEPROMVersionUpdate() {
  throw TextException("Function OperationEEPROMVersionUpdate is not implemented for this camera.");
}

void FW_Updater_FAPI::OperationVerifyEEPROMVersions() {
  throw TextException("Function OperationVerifyEEPROMVersions is not implemented for this camera.");
}

void FW_Updater_FAPI::ConvertEEPROMDumpData(uint8_t*, uint32_t) {
  throw TextException("Function ConvertEEPROMDumpData is not implemented for this camera.");
}

void FW_Updater_FAPI::EepromDataUpdate(const char*, const char*) {
  throw TextException("Function EepromDataUpdate is not implemented for this camera.");
}
