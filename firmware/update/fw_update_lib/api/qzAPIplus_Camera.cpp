/*
 * Wraps the C camera API for one camera: each operation maps to one named library parameter, read
 * or written through the helpers GetInt, SetInt and GetText. Non-zero statuses are thrown by Check
 * as a qzAPIplus_Exception naming the operation, except in IsExist, IsCameraSensorInitDisabled and
 * ReleaseHandle, which ignore theirs. The object owns its handle: each open call releases the one
 * held before, Open stores a new one only after both its status and the handle pass, and Close or
 * the destructor gives it back. Operations flagged as not needing a handle pass handle_ as it
 * stands, which is null while closed.
 */
#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"

#include <string>

namespace {

// Status 1 reads "Invalid handle" in the exception's table, so the wrapper's own refusals read
// like the library's.
constexpr int32_t kInvalidHandleCode = 1;

void Check(int status, const char* operation) {
  if (status != 0) throw qzAPIplus_Exception(status, operation);
}

// The text parameters name their key as well.
void CheckKey(int status, const char* operation, const char* key) {
  // For example, GetQZAPIParamStr failing on key version reports the operation as GetQZAPIParamStr
  // - version.
  if (status != 0)
    throw qzAPIplus_Exception(status, (std::string(operation) + " - " + key).c_str());
}

// A negative size hands over no buffer at all.
uint32_t BufferSize(int32_t size) {
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

}  // namespace

qzAPIplus_Camera::~qzAPIplus_Camera() {
  // Releases rather than closes, so a failing close status cannot throw out of the destructor; the
  // same release runs before every open.
  ReleaseHandle();
}

void qzAPIplus_Camera::ReleaseHandle() {
  if (handle_ != nullptr) qzCloseDevice(handle_);
  handle_ = nullptr;
}

void qzAPIplus_Camera::RequireHandle(const char* operation) const {
  if (handle_ == nullptr) throw qzAPIplus_Exception(kInvalidHandleCode, operation);
}

void qzAPIplus_Camera::Open(int status, qzHANDLE handle, const char* operation) {
  Check(status, operation);
  // A zero status with a null handle is refused too, so after a successful open handle_ is never
  // null and IsOpen reports the camera as open.
  if (handle == nullptr) throw qzAPIplus_Exception(kInvalidHandleCode, operation);
  handle_ = handle;
}

// Opening again releases the handle held so far, which would otherwise stay
// open in the library for the rest of the process.
void qzAPIplus_Camera::OpenByID(uint32_t index) {
  ReleaseHandle();
  qzHANDLE handle = nullptr;
  // handle_ is already null here, so if opening fails the object stays closed instead of keeping
  // the old handle.
  const int status = qzOpenDevice(index, &handle);
  Open(status, handle, "OpenByID");
}

void qzAPIplus_Camera::OpenByPath(const char* path) {
  ReleaseHandle();
  qzHANDLE handle = nullptr;
  const int status = qzOpenDeviceBy(QZ_OPEN_BY_INST_PATH, path, &handle);
  Open(status, handle, "OpenByPath");
}

void qzAPIplus_Camera::OpenBySN(const char* serial) {
  ReleaseHandle();
  qzHANDLE handle = nullptr;
  const int status = qzOpenDeviceBy(QZ_OPEN_BY_SN, serial, &handle);
  Open(status, handle, "OpenBySN");
}

void qzAPIplus_Camera::OpenByLocation(const char* location) {
  ReleaseHandle();
  qzHANDLE handle = nullptr;
  const int status = qzOpenDeviceBy(QZ_OPEN_BY_LOC_PATH, location, &handle);
  Open(status, handle, "OpenByLocation");
}

void qzAPIplus_Camera::AttachHandle(qzHANDLE handle) {
  // Attaching the handle already held must not release it, or the very handle being attached would
  // be closed.
  if (handle != handle_) ReleaseHandle();
  handle_ = handle;
}

void qzAPIplus_Camera::Close() {
  if (handle_ == nullptr) return;
  const int status = qzCloseDevice(handle_);
  // handle_ is cleared before the status is checked, so even after a failing close the object
  // counts as closed and a second Close returns at once.
  handle_ = nullptr;
  Check(status, "Close");
}

bool qzAPIplus_Camera::IsExist() {
  RequireHandle("IsExist");
  int value = 0;
  qzGetParamInt(handle_, "isexist", &value);
  return value != 0;
}

int qzAPIplus_Camera::GetNumberOfConnectedCameras() {
  uint32_t count = 0;
  Check(qzGetNumberDevices(&count), "GetNumberOfConnectedCameras");
  return static_cast<int>(count);
}

void qzAPIplus_Camera::EnableCamEnumGoldenEnabled() {
  // Static, so it passes a null handle directly, reaching the library-wide setting.
  Check(qzSetParamInt(nullptr, "cam_enum_golden_enabled", 1), "EnableCamEnumGoldenEnabled");
}

int qzAPIplus_Camera::GetInt(const char* operation, const char* key, bool needs_handle) {
  if (needs_handle) RequireHandle(operation);
  int value = 0;
  // With needs_handle false, a closed camera passes a null handle_, reaching the library's global
  // setting rather than a camera's.
  Check(qzGetParamInt(handle_, key, &value), operation);
  return value;
}

void qzAPIplus_Camera::SetInt(const char* operation, const char* key, int value,
                              bool needs_handle) {
  if (needs_handle) RequireHandle(operation);
  Check(qzSetParamInt(handle_, key, value), operation);
}

void qzAPIplus_Camera::GetText(const char* operation, const char* key, char* buffer, int32_t size) {
  RequireHandle(operation);
  Check(qzGetParamString(handle_, key, buffer, BufferSize(size)), operation);
  // The last byte is forced to a terminator so the result is a C string even when the library
  // filled the whole buffer; a size of 0 or less writes nothing.
  if (size > 0) buffer[size - 1] = '\0';
}

void qzAPIplus_Camera::EnableCameraSensorInitDisabled() {
  SetInt("EnableCameraSensorInitDisabled", "cam_sensor_init_disabled", 1, false);
}
void qzAPIplus_Camera::DisableCameraSensorInitDisabled() {
  SetInt("DisableCameraSensorInitDisabled", "cam_sensor_init_disabled", 0, false);
}
bool qzAPIplus_Camera::IsCameraSensorInitDisabled() {
  int value = 0;
  // Like the two setters above, this requires no handle; while the camera is closed, all three
  // reach the library-wide value.
  qzGetParamInt(handle_, "cam_sensor_init_disabled", &value);
  return value != 0;
}
void qzAPIplus_Camera::DisableAutoBandwidthCalculation() {
  SetInt("DisableAutoBandwidthCalculation", "auto_bandwidth_calculation", 0, false);
}

void qzAPIplus_Camera::GetCameraName(char* buffer, int32_t size) {
  GetText("GetCameraName", "device_name", buffer, size);
}
void qzAPIplus_Camera::GetSerialNumber(char* buffer, int32_t size) {
  GetText("GetSerialNumber", "device_sn", buffer, size);
}
void qzAPIplus_Camera::GetDeviceId(char* buffer, int32_t size) {
  GetText("GetDeviceId", "device_id", buffer, size);
}
int qzAPIplus_Camera::GetModelId() {
  return GetInt("GetModelId", "device_model_id", true);
}

void qzAPIplus_Camera::SetDeviceReset(int value) {
  SetInt("SetDeviceReset", "device_reset", value, true);
}

void qzAPIplus_Camera::SetVersionSelector(int value) {
  SetInt("SetVersionSelector", "version_selector", value, true);
}
void qzAPIplus_Camera::GetVersion(char* buffer, int32_t size) {
  GetText("GetVersion", "version", buffer, size);
}
void qzAPIplus_Camera::GetVersionMCU1(char* buffer, int32_t size) {
  GetText("GetVersionMCU1", "version_mcu1", buffer, size);
}
void qzAPIplus_Camera::GetVersionMCU2(char* buffer, int32_t size) {
  GetText("GetVersionMCU2", "version_mcu2", buffer, size);
}
void qzAPIplus_Camera::GetVersionMCU3(char* buffer, int32_t size) {
  GetText("GetVersionMCU3", "version_mcu3", buffer, size);
}
void qzAPIplus_Camera::GetVersionFPGA1(char* buffer, int32_t size) {
  GetText("GetVersionFPGA1", "version_fpga1", buffer, size);
}
void qzAPIplus_Camera::GetVersionXMLMAN(char* buffer, int32_t size) {
  GetText("GetVersionXMLMAN", "version_xmlman", buffer, size);
}

int qzAPIplus_Camera::GetLEDSelector_Minimum() {
  return GetInt("GetLEDSelector_Minimum", "led_selector:min", true);
}
int qzAPIplus_Camera::GetLEDSelector_Maximum() {
  return GetInt("GetLEDSelector_Maximum", "led_selector:max", true);
}
void qzAPIplus_Camera::SetLEDSelector(int value) {
  SetInt("SetLEDSelector", "led_selector", value, true);
}
void qzAPIplus_Camera::SetLEDMode(int value) {
  SetInt("SetLEDMode", "led_mode", value, true);
}

void qzAPIplus_Camera::SetDeviceUnitSelector(int value) {
  SetInt("SetDeviceUnitSelector", "device_unit_selector", value, true);
}
void qzAPIplus_Camera::SetDeviceUnitRegisterSelector(int value) {
  SetInt("SetDeviceUnitRegisterSelector", "device_unit_register_selector", value, true);
}
int qzAPIplus_Camera::GetDeviceUnitRegister() {
  return GetInt("GetDeviceUnitRegister", "device_unit_register_value", true);
}

void qzAPIplus_Camera::SetFFSAccessKey(uint32_t key) {
  // The key travels as the library's int, bit for bit.
  SetInt("SetFFSAccessKey", "ffs_access_key", static_cast<int>(key), true);
}
void qzAPIplus_Camera::SetFFSFileName(const char* name) {
  // A null name is sent as an empty string of length 0, never as a null pointer; the length passed
  // leaves out the terminator.
  const std::string text = name != nullptr ? name : "";
  Check(
      qzSetParamString(handle_, "ffs_file_name", text.c_str(), static_cast<uint32_t>(text.size())),
      "SetFFSFileName");
}
void qzAPIplus_Camera::SetFFSFileOffset(uint32_t offset) {
  // Offset, size and read run without the handle check, so while the camera is closed they reach
  // the library with a null handle.
  SetInt("SetFFSFileOffset", "ffs_file_offset", static_cast<int>(offset), false);
}
int qzAPIplus_Camera::GetFFSFileSize() {
  return GetInt("GetFFSFileSize", "ffs_file_size", false);
}
void qzAPIplus_Camera::GetReadFileFFS(void* buffer, uint32_t size) {
  // The buffer receives raw file bytes: unlike in GetText, no terminator is added, and the size
  // passes unchanged.
  Check(qzGetParamString(handle_, "read_file_ffs", buffer, size), "GetReadFileFFS");
}

void qzAPIplus_Camera::GetQZAPIParamStr(const char* key, void* buffer, uint32_t size) {
  // While the camera is closed, CheckKey with code 1 always throws, naming the key, so the library
  // call below runs only with an open camera.
  if (handle_ == nullptr) CheckKey(kInvalidHandleCode, "GetQZAPIParamStr", key);
  CheckKey(qzGetParamString(handle_, key, buffer, size), "GetQZAPIParamStr", key);
}

void qzAPIplus_Camera::SetQZAPIParamStr(const char* key, const void* data, uint32_t size) {
  if (handle_ == nullptr) CheckKey(kInvalidHandleCode, "SetQZAPIParamStr", key);
  CheckKey(qzSetParamString(handle_, key, data, size), "SetQZAPIParamStr", key);
}
