/*
 * Supplies the base FW_Updater behaviour shared by the camera back-ends. Each operation defined
 * here throws a TextException naming the function. A few helpers do real work: an empty camera
 * identity, progress forwarding to an optional callback, bounded copies of the selection texts,
 * assembly of the firmware request from the updater's current settings, and lookup by name or id
 * in kFirmwareTypes. Lookups that find nothing return one shared default-constructed entry instead
 * of failing.
 */
#include "FW_Updater.h"

#include <cstring>

#include "common/text_exception.h"

// Default bodies: a back-end that does not offer an operation refuses it.

void FW_Updater::SelectCameraOnBus(int32_t) {
  // Throwing stops the caller from going on as if the call had worked; even the bool-returning
  // bodies, such as UpdateFirmware and IsUpdatePossible, never return a value here.
  throw TextException("Function SelectCameraOnBus is not implemented for this camera.");
}
void FW_Updater::SelectCameraByPath(const char*) {
  throw TextException("Function SelectCameraByPath is not implemented for this camera.");
}
void FW_Updater::SelectCameraBySN(const char*) {
  throw TextException("Function SelectCameraBySN is not implemented for this camera.");
}
void FW_Updater::SelectCameraByLocation(const char*) {
  throw TextException("Function SelectCameraByLocation is not implemented for this camera.");
}
void FW_Updater::ListOfCamerasLocations() {
  // These two messages suggest --qzapi instead of naming the camera.
  throw TextException("Function ListOfCamerasLocations is not implemented. Try --qzapi");
}
void FW_Updater::DiffFirmwareContent() {
  throw TextException("Function DiffFirmwareContent is not implemented. Try --qzapi");
}
void FW_Updater::GetU3VFlag(uint8_t&) {
  throw TextException("Function GetU3VFlag is not implemented for this camera.");
}
void FW_Updater::GetCurrentFirmwareVersion(char*, int32_t) {
  throw TextException("Function GetCurrentFirmwareVersion is not implemented for this camera.");
}
bool FW_Updater::UpdateFirmware() {
  throw TextException("Function UpdateFirmware is not implemented for this camera.");
}
void FW_Updater::VerifyFirmware() {
  throw TextException("Function VerifyFirmware is not implemented for this camera.");
}
void FW_Updater::EmergencyBoot() {
  throw TextException("Function EmergencyBoot is not implemented for this camera.");
}
void FW_Updater::ResetCamera() {
  throw TextException("Function ResetCamera is not implemented for this camera.");
}
void FW_Updater::DumpFlash() {
  throw TextException("Function DumpFlash is not implemented for this camera.");
}
void FW_Updater::ExtractData() {
  throw TextException("Function ExtractData is not implemented for this camera.");
}
void FW_Updater::InsertData() {
  throw TextException("Function InsertData is not implemented for this camera.");
}
bool FW_Updater::IsUpdatePossible() {
  throw TextException("Function IsUpdatePossible is not implemented for this camera.");
}
bool FW_Updater::IsDataUpgradeNeeded() {
  throw TextException("Function IsDataUpgradeNeeded is not implemented for this camera.");
}
void FW_Updater::UpgradeFirmware() {
  throw TextException("Function UpgradeFirmware is not implemented for this camera.");
}
void FW_Updater::SetNewFirmwareVersion(const char*) {
  throw TextException("Function SetNewFirmwareVersion is not implemented for this camera.");
}
void FW_Updater::GetCameraModel(char*, int32_t) {
  throw TextException("Function GetCameraModel is not implemented for this camera.");
}
void FW_Updater::SetLedBlinkCumberAfterInfo(int32_t) {
  throw TextException("Function SetLedBlinkCumberAfterInfo is not implemented for this camera.");
}
void FW_Updater::SetCameraHandle(qzHANDLE) {
  throw TextException("Function SetCameraHandle is not implemented for this camera.");
}
void FW_Updater::GetLatestAvailableEEPROMDataVersion(char*, int32_t) {
  throw TextException(
      "Function GetLatestAvailableEEPROMDataVersion is not implemented for this camera.");
}

// Unlike the operations above, this returns a value-initialized identity instead of throwing.
FW_Updater::CameraIdentity FW_Updater::ReadCameraIdentity() {
  return {};
}

void FW_Updater::ReportProgress(int32_t percent) {
  // Does nothing when no callback is set; the stored context is passed back unchanged with each
  // percentage.
  if (progress_callback != nullptr) progress_callback(percent, progress_context);
}

void FW_Updater::StoreCameraSn(const char* text) {
  // strnlen reads at most kSelectionTextMax characters, so a longer text is cut to that length
  // rather than refused, unlike in the option parser.
  camera_sn.assign(text, strnlen(text, kSelectionTextMax));
}
void FW_Updater::StoreCameraPath(const char* text) {
  camera_path.assign(text, strnlen(text, kSelectionTextMax));
}
void FW_Updater::StoreCameraLocation(const char* text) {
  camera_location.assign(text, strnlen(text, kSelectionTextMax));
}

// Copies the current file and address settings into the member request on every call, so changes
// made since the last call are picked up. The returned reference points to that one member, so a
// later call overwrites what an earlier caller holds.
FirmwareRequest& FW_Updater::Firmware() {
  firmware_.source = file_name;
  firmware_.encrypted = encrypted_file;
  firmware_.hex_format = hex_file_format;
  firmware_.value_is_hex = file_name_is_hex;
  firmware_.value_is_sn_sne = file_name_is_sn_sne;
  firmware_.start_address = start_address;
  firmware_.stop_address = stop_address;
  return firmware_;
}

namespace {
// Shared not-found result; returning a reference to it keeps both lookups free of null returns.
const FirmwareTypeEntry kNoFirmwareType{};
}

// The first entry with an exactly equal, case-sensitive name wins.
const FirmwareTypeEntry& FW_Updater::FindFirmwareTypeByName(const char* name) {
  for (const FirmwareTypeEntry& entry : kFirmwareTypes)
    if (std::strcmp(entry.name, name) == 0) return entry;
  return kNoFirmwareType;
}

const FirmwareTypeEntry& FW_Updater::FindFirmwareTypeById(int32_t id) {
  for (const FirmwareTypeEntry& entry : kFirmwareTypes)
    if (entry.id == id) return entry;
  return kNoFirmwareType;
}

// For an unknown id this gives the name of the shared empty entry and reports no error.
const char* FW_Updater::GetFirmwareTypeName(int32_t id) {
  return FindFirmwareTypeById(id).name;
}
