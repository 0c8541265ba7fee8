/*
 * Chooses which API camera to open and owns the qzAPIplus_Camera used to reach it. A Select call
 * records one way of finding the camera. Open applies library settings, then opens by that way
 * unless a live handle is already held, and prints the camera's serial, name and FPGA1 version. A
 * handle attached from outside is detached, never closed, by every release path except CloseAny.
 * ForceModelSne makes OpenByKind overwrite the device's reported serial before opening and keep
 * the real one in opened_serial_. FindSelectedIndex maps the selection onto an enumeration index
 * without opening anything.
 */
#include "firmware/update/fw_update_lib/api/CameraSelector.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/text_exception.h"

namespace {

constexpr size_t kSelectorTextMax = 259;
constexpr size_t kForcedSneMax = 19;
constexpr size_t kSerialSize = 260;
// Device information texts (paths and locations are the longest).
constexpr size_t kDeviceInfoTextSize = 300;

// Copies at most max characters and stops at a terminator, so a 300-character path keeps its first
// 259.
void AssignCut(std::string& field, const char* text, size_t max) {
  field.assign(text, strnlen(text, max));
}

}  // namespace

CameraSelector::~CameraSelector() {
  // An external handle is detached before the camera object goes away, and an owned one is not
  // closed here.
  if (external_handle_) camera_.DetachHandle();
}

void CameraSelector::SelectById(uint32_t device_id) {
  // Each Select call sets only its own field. kind_ decides which field OpenByKind and
  // FindSelectedIndex use.
  kind_ = ById;
  device_id_ = device_id;
}

void CameraSelector::SelectByPath(const char* path) {
  kind_ = ByPath;
  AssignCut(path_, path, kSelectorTextMax);
}

void CameraSelector::SelectBySerial(const char* serial) {
  kind_ = BySerial;
  AssignCut(serial_, serial, kSelectorTextMax);
}

void CameraSelector::SelectByLocation(const char* location) {
  kind_ = ByLocation;
  AssignCut(location_, location, kSelectorTextMax);
}

void CameraSelector::ForceModelSne(const char* sne) {
  forced_sne_ = true;
  // The forced SNE is cut to 19 characters.
  AssignCut(forced_sne_text_, sne, kForcedSneMax);
}

void CameraSelector::AttachExternal(qzHANDLE handle) {
  // A previous external handle is detached, not closed, before the new one replaces it.
  if (external_handle_) camera_.DetachHandle();
  camera_.AttachHandle(handle);
  external_handle_ = true;
}

void CameraSelector::CloseUnlessExternal() {
  // Unlike the quiet form, this lets any error from Close reach the caller.
  if (!external_handle_) camera_.Close();
}

void CameraSelector::CloseQuietlyUnlessExternal() {
  // This does nothing when the handle belongs to someone else or nothing is open.
  if (external_handle_ || !camera_.IsOpen()) return;
  try {
    camera_.Close();
  } catch (...) {
    // Cleaning up after a failure must not raise a second error over the first.
  }
}

void CameraSelector::CloseAny() {
  // This closes even a handle handed in from outside and clears the flag, so no later call
  // detaches it.
  camera_.Close();
  external_handle_ = false;
}

void CameraSelector::LetGo() {
  // The ordinary release: give back an external handle, close an owned one.
  if (external_handle_) {
    camera_.DetachHandle();
    external_handle_ = false;
  } else {
    camera_.Close();
  }
}

void CameraSelector::Open() {
  // A handle is reused only while it is open and its device still exists. OpenByKind is then
  // skipped, and the settings below are applied to the same handle.
  const bool reused = camera_.IsOpen() && camera_.IsExist();
  // A handle that has gone stale is let go first: the settings below would
  // fail on it. One handed in from outside is its owner's to close.
  if (!reused && camera_.IsOpen()) {
    if (external_handle_) {
      camera_.DetachHandle();
      external_handle_ = false;
    } else {
      try {
        camera_.Close();
      } catch (...) {
        // The handle is released whatever the library answers.
      }
    }
  }
  // These settings are applied on every Open, before OpenByKind when a new handle is made.
  qzAPIplus_Camera::EnableCamEnumGoldenEnabled();
  camera_.EnableCameraSensorInitDisabled();
  camera_.DisableAutoBandwidthCalculation();
  if (!reused) OpenByKind();

  char serial[30] = {};
  char name[100] = {};
  char fpga1[100] = {};
  // The 30-byte buffer gets a terminator forced into its last byte before it is used as text.
  camera_.GetQZAPIParamStr("device_sn", serial, sizeof serial);
  serial[sizeof serial - 1] = '\0';
  // With a forced SNE the camera answers that; its own serial was read before.
  if (!forced_sne_) opened_serial_ = serial;
  camera_.GetCameraName(name, sizeof name);
  camera_.GetVersionFPGA1(fpga1, sizeof fpga1);
  std::printf("Camera SN:%s, Model:%s, FPGA1:V%s\n", serial, name, fpga1);
  // A failed device-id query is ignored, so the camera still counts as opened.
  try {
    char device_id[100] = {};
    camera_.GetDeviceId(device_id, sizeof device_id);
    std::printf("Device ID:%s\n", device_id);
  } catch (const qzAPIplus_Exception&) {
    // Older cameras have no device id; it is shown for information only.
  }
}

void CameraSelector::OpenByKind() {
  if (forced_sne_) {
    // The forced SNE is written by device_id_, so only selections that open by index may use it.
    if (kind_ != FirstCamera && kind_ != ById)
      throw TextException(
          "Model force is not supported for other, than first camera or --camid selector.");
    // The camera's own serial, which the forced SNE hides once it is open.
    char serial[kSelectorTextMax + 1] = {};
    opened_serial_.clear();
    // The real serial is read before it is overwritten. If the read fails, opened_serial_ stays
    // empty.
    if (qzGetDeviceInfoString(device_id_, "device_sn", serial, sizeof serial) == 0)
      opened_serial_.assign(serial, strnlen(serial, kSelectorTextMax));
    std::printf("qzSetDeviceInfoString model_forced_sne %s\n", forced_sne_text_.c_str());
    // A rejected SNE stops the open before any camera is opened.
    if (qzSetDeviceInfoString(device_id_, "device_sn", forced_sne_text_.c_str(),
                              static_cast<uint32_t>(forced_sne_text_.size())) != 0)
      throw TextException(
          "Error on setting forced SNE after qzSetDeviceInfoString. E.g. incorrect SNE entered on "
          "--forced_model_sne");
  }
  switch (kind_) {
    case FirstCamera:
      camera_.OpenByID(0);
      break;
    case ById:
      camera_.OpenByID(device_id_);
      break;
    case ByPath:
      camera_.OpenByPath(path_.c_str());
      break;
    case BySerial:
      camera_.OpenBySN(serial_.c_str());
      break;
    case ByLocation:
      camera_.OpenByLocation(location_.c_str());
      break;
  }
}

int CameraSelector::FindIndexBySerial(const std::string& serial) {
  // Devices whose serial cannot be read are skipped. The first exact match wins, and -1 means
  // none.
  const int count = qzAPIplus_Camera::GetNumberOfConnectedCameras();
  for (int index = 0; index < count; ++index) {
    char text[kSerialSize] = {};
    if (qzGetDeviceInfoString(static_cast<uint32_t>(index), "device_sn", text, sizeof text) == 0 &&
        serial == std::string(text, strnlen(text, sizeof text - 1)))
      return index;
  }
  return -1;
}

// Counts against the given enumeration count. With ById, id 3 and count 3 give -1, because indices
// run from 0 to 2.
int CameraSelector::FindSelectedIndex(int32_t count) const {
  const char* key = nullptr;
  const std::string* wanted = nullptr;
  switch (kind_) {
    case FirstCamera:
      return count > 0 ? 0 : -1;
    case ById:
      return device_id_ < static_cast<uint32_t>(count) ? static_cast<int>(device_id_) : -1;
    case ByPath:
      key = "device_inst_path";
      wanted = &path_;
      break;
    case BySerial:
      key = "device_sn";
      wanted = &serial_;
      break;
    case ByLocation:
      key = "device_loc_path";
      wanted = &location_;
      break;
  }
  // A null key means kind_ held none of the listed kinds.
  if (key == nullptr) return -1;
  // The stored text must equal the device's text exactly, and the first such device is returned.
  for (int32_t index = 0; index < count; ++index)
    if (DeviceInfoText(static_cast<uint32_t>(index), key) == *wanted) return index;
  return -1;
}

std::string CameraSelector::DeviceInfoText(uint32_t index, const char* key) {
  char text[kDeviceInfoTextSize] = {};
  // A failed query gives an empty text. A successful one keeps at most 299 characters.
  if (qzGetDeviceInfoString(index, key, text, sizeof text) != 0) return {};
  return std::string(text, strnlen(text, sizeof text - 1));
}
