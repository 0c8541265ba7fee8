#pragma once
// Which API camera an updater works on, and its opening: the selection by
// index, path, serial number or location (with a model forced by its SNE),
// the camera object with its handle, and whose that handle is to close.

#include <cstdint>
#include <string>

#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"
#include "firmware/update/fw_update_lib/api/qzapi.h"

enum CameraSelectionKind : int32_t {
  FirstCamera = 0,
  ById = 1,
  ByPath = 2,
  BySerial = 3,
  ByLocation = 4,
};

class CameraSelector {
 public:
  CameraSelector() = default;
  // Forgets a handle handed in from outside without closing it; the camera
  // object closes any other.
  ~CameraSelector();
  CameraSelector(const CameraSelector&) = delete;
  CameraSelector& operator=(const CameraSelector&) = delete;

  // Texts are cut to 259 characters, a forced SNE to 19.
  void SelectById(uint32_t device_id);
  void SelectByPath(const char* path);
  void SelectBySerial(const char* serial);
  void SelectByLocation(const char* location);
  void ForceModelSne(const char* sne);

  // Opens the selected camera, or keeps the one held while it is there, and
  // prints what it is.
  void Open();
  // Takes a handle opened elsewhere: its owner closes it. A handle handed in
  // earlier is forgotten; one opened here is closed, not lost.
  void AttachExternal(qzHANDLE handle);
  // Closes the camera at the end of an operation, unless its handle was
  // handed in; the second form raises nothing.
  void CloseUnlessExternal();
  void CloseQuietlyUnlessExternal();
  // Closes the camera whoever opened it; a handle opened after this is ours.
  void CloseAny();
  // Lets go of a camera that has left the bus: a handle handed in died with
  // it (the next one is ours), one opened here is closed.
  void LetGo();

  qzAPIplus_Camera& camera() { return camera_; }
  qzHANDLE handle() const { return camera_.GetHandle(); }
  CameraSelectionKind kind() const { return kind_; }
  uint32_t device_id() const { return device_id_; }
  const std::string& path() const { return path_; }
  const std::string& serial() const { return serial_; }
  const std::string& location() const { return location_; }
  bool forced_sne() const { return forced_sne_; }
  const std::string& forced_sne_text() const { return forced_sne_text_; }
  bool external_handle() const { return external_handle_; }
  // The serial number of the camera as it was opened last (its own, also
  // under a forced SNE); empty until then.
  const std::string& opened_serial() const { return opened_serial_; }

  // The index of the attached camera whose serial number is `serial`; -1 when
  // there is none.
  static int FindIndexBySerial(const std::string& serial);
  // The index of the camera, of the `count` attached, that an open of the
  // selection would take, found without opening it; -1 when there is none.
  int FindSelectedIndex(int32_t count) const;
  // A device information text of the attached camera `index` (at most 299
  // characters); empty when it cannot be read.
  static std::string DeviceInfoText(uint32_t index, const char* key);

 private:
  void OpenByKind();

  qzAPIplus_Camera camera_;
  CameraSelectionKind kind_ = FirstCamera;
  uint32_t device_id_ = 0;
  std::string path_;
  std::string serial_;
  std::string location_;
  bool forced_sne_ = false;
  std::string forced_sne_text_;
  bool external_handle_ = false;
  std::string opened_serial_;
};
