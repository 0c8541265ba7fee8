#pragma once
// The updater of cameras reached directly over the USB3 camera drivers: it
// selects a camera, programs, verifies and dumps the regions of its serial
// flash and the flash of its microcontrollers, rewrites the device flags of
// its information partition, reports versions and chip ids, restarts it, and
// boots an image from memory in an emergency. Every operation opens the
// camera and closes it again, also on error.

#include <cstdint>
#include <memory>
#include <vector>

#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "firmware/update/fw_update_lib/usb3/CameraFW.h"
#include "firmware/update/fw_update_lib/usb3/CameraOperationLock.h"
#include "firmware/update/fw_update_lib/usb3/Usb3MemoryMap.h"

class FirmwareFile;
struct Usb3Target;

class FW_Updater_USB30 : public FW_Updater {
 public:
  FW_Updater_USB30() = default;
  ~FW_Updater_USB30() override = default;

  void SelectCameraOnBus(int32_t camera_index) override;
  void SelectCameraByPath(const char* path) override;
  void SelectCameraBySN(const char* serial) override;
  void SelectCameraByLocation(const char* location) override;
  void GetU3VFlag(uint8_t& flag) override;
  void GetCurrentFirmwareVersion(char* buffer, int32_t size) override;
  bool UpdateFirmware() override;
  void VerifyFirmware() override;
  void EmergencyBoot() override;
  void ResetCamera() override;
  void DumpFlash() override;
  bool IsUpdatePossible() override { return true; }
  bool IsDataUpgradeNeeded() override { return false; }
  void UpgradeFirmware() override;
  // Serial number and device path; the model is the camera kind's, which the
  // front end names.
  CameraIdentity ReadCameraIdentity() override;

  // Driver selector: 0, or 1 for USB3_DRV_ZELVIX_USB.
  void SetUsb3Driver(int32_t driver) { camera_.SetDriver(driver); }
  void SetBulkRequests(uint8_t bulk) {
    bulk_requests_ = bulk;
    camera_.SetBulkRequests(bulk);
  }
  void SetCcdMode() { camera_.SetCcdMode(1); }

  // Number of cameras on the selected driver. Virtual so that the all-cameras
  // loop can be exercised on a fake.
  virtual int32_t GetCameraOnBusCount();

  int32_t GetUsb3Driver() const { return camera_.GetDriver(); }
  uint8_t GetBulkRequests() const { return bulk_requests_; }
  bool IsCcdMode() const { return camera_.GetCcdMode() != 0; }
  int32_t GetCameraIndex() const { return camera_.GetCameraIndex(); }
  bool IsCameraOpen() const { return camera_.IsCameraOpen(); }

  // The steps of an update that differ by target (rows of Usb3Targets).
  // A CPU2 update first sets the CPU2 flag of the information partition and
  // restarts the camera; after programming it waits for the camera's restart.
  void PrepareCpu2Update();
  void WaitAfterCpu2Update();
  // A CPU5 update waits until the restarted camera can be opened again.
  void WaitForCpu5Restart();

 protected:
  CameraFW camera_;

 private:
  enum class FlowOperation { kProgram, kVerify, kEmergencyBoot, kDump };

  // Opens the camera, finds the type's target in the kind's memory map,
  // prepares its data and runs the operation; closes the camera on every way
  // out.
  bool RunOperationFlow(FlowOperation operation);
  // The information partition with the type's device flag set as asked;
  // `before` receives it as it was read.
  std::vector<uint8_t> DeviceFlagData(const Usb3Target& target, FlashRegion partition,
                                      std::vector<uint8_t>& before);
  // Opens the camera of the operation and first puts back its information
  // partition when an earlier rewrite of it was cut short.
  void OpenCameraForOperation();
  // The firmware file of the request, loaded once per operation; checked
  // against the target's size.
  FirmwareFile& LoadFirmwareFile(uint32_t target_size);
  // Gives the request the size of the type's target, which bounds a HEX file.
  void SetFirmwareTarget();
  void BootFromMemory(const uint8_t* image, uint32_t length);

  // The selection by device path or location: each camera on the bus is
  // opened in turn and its text compared.
  void SelectCameraByText(const char* wanted, bool by_location);

  uint8_t bulk_requests_ = 0;

  // Every operation holds the camera's operation lock from its start to its
  // end, so that no other process works on the camera meanwhile; nested
  // operations (the reset of a CPU2 update) share the outer one's.
  class OperationScope;
  std::unique_ptr<CameraOperationLock> operation_lock_;
  int operation_depth_ = 0;
};
