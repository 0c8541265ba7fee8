#pragma once
// The updater of cameras reached through the maker's camera API, which keep
// their firmware as files of an on-camera flash file system: programming a type
// writes its file, verifying reads it back and compares, dumping copies it out.

#include <cstdint>
#include <string>

#include "FW_Updater.h"
#include "FirmwareFile.h"
#include "api/qzAPIplus_Camera.h"

// The fixed key under which the camera takes writes of its EEPROM file
// ("File_EEPROM1"); every other file is written under the updater's access key.
constexpr uint32_t kEepromAccessKey = 0x3C5A96E1;

enum CameraSelectionKind : int32_t {
  FirstCamera = 0,
  ById = 1,
  ByPath = 2,
  BySerial = 3,
  ByLocation = 4,
};

class FW_Updater_FAPI : public FW_Updater {
 public:
  // What RunFirmwareOperation does with the type's file.
  enum FfsOperation : int32_t {
    Verify = 1,
    Program = 2,
    Dump = 4,
    Upgrade = 5,
  };

  FW_Updater_FAPI() = default;

  void SelectCameraOnBus(int32_t camera_index) override;                // 0
  void SelectCameraByPath(const char* path) override;                   // 1
  void SelectCameraBySN(const char* serial) override;                   // 2
  void SelectCameraByLocation(const char* location) override;           // 3
  void ListOfCamerasLocations() override;                               // 4
  void GetCurrentFirmwareVersion(char* buffer, int32_t size) override;  // 7
  bool UpdateFirmware() override;                                       // 8
  void VerifyFirmware() override;                                       // 9
  void EmergencyBoot() override;                                        // 10
  void DumpFlash() override;                                            // 12
  void UpgradeFirmware() override;                                      // 17
  void SetNewFirmwareVersion(const char* version) override;             // 18
  void GetCameraModel(char* buffer, int32_t size) override;             // 19
  void SetLedBlinkCumberAfterInfo(int32_t count) override;              // 20
  void SetCameraHandle(qzHANDLE handle) override;                       // 21
  // Forgets a handle handed in from outside without closing it; the camera
  // object closes any other.
  ~FW_Updater_FAPI() override;                                  // 23
  virtual int32_t GetNumberOfCameras();                         // 24
  virtual void SetCurrentFirmwareVersion(const char* version);  // 25

  void SetCameraModelName(const char* name);
  void SetEepromVersion(const char* version);
  void SetSkipEepromUpgrade() { skip_eeprom_upgrade_ = true; }
  void SetEepromVersionFromCpuVersion() { eeprom_version_from_cpu_version_ = true; }
  void SetForcedModelSne(const char* sne);

  // Read access for tests.
  CameraSelectionKind GetSelectionKind() const { return camera_.kind; }
  uint32_t GetSelectedDeviceId() const { return camera_.device_id; }
  const std::string& GetSelectedPath() const { return camera_.path; }
  const std::string& GetSelectedSerial() const { return camera_.serial; }
  const std::string& GetSelectedLocation() const { return camera_.location; }
  bool IsModelSneForced() const { return camera_.forced_sne; }
  const std::string& GetForcedModelSne() const { return camera_.forced_sne_text; }
  const std::string& GetNewFirmwareVersion() const { return new_firmware_version_; }
  const std::string& GetCurrentFirmwareVersionText() const { return current_firmware_version_; }
  const std::string& GetCameraModelName() const { return model_name_; }
  const std::string& GetEepromVersion() const { return eeprom_version_; }
  bool IsSkipEepromUpgrade() const { return skip_eeprom_upgrade_; }
  bool IsEepromVersionFromCpuVersion() const { return eeprom_version_from_cpu_version_; }
  int32_t GetLedBlinks() const { return led_blinks_; }
  qzHANDLE GetCameraHandle() const { return camera_.camera.GetHandle(); }
  bool IsExternalHandle() const { return external_handle_; }

 protected:
  // Opens the selected camera, or keeps the one held while it is there, and
  // prints what it is.
  void OpenSelectedCamera();
  bool RunFirmwareOperation(FfsOperation operation);

  // Flash file system transfers of `length` bytes at `offset` of file `name`.
  void WriteFfsFile(const uint8_t* data, const char* name, uint32_t length, uint32_t offset);
  void ReadFfsFile(uint8_t* buffer, const char* name, uint32_t length, uint32_t offset);
  // Compares the file with `expected`, taking the boot CPU's firmware-ok mark as
  // the camera holds it; fails when they differ.
  void VerifyFfsFile(uint8_t* expected, const char* name, uint32_t length, uint32_t offset);

  // The version of the CPU that carries the camera's calibration data; false
  // when the converter does not know the camera's model.
  bool GetAssociatedCpuFirmwareVersion(char* buffer, int32_t size);
  // The version stored in a user-set XML file of the camera.
  void GetVersionFactorySet(const char* ffs_name, char* buffer, int32_t size);

  // The steps around programming and the EEPROM operations of the models whose
  // calibration data the converter knows.
  void HandleModelSpecificOperation_BeforeProgramming();
  void HandleModelSpecificOperation_AfterProgramming();
  void GetEEPROMDataVersion(char* buffer, int32_t size);
  void OperationEEPROMVersionUpdate();
  void OperationVerifyEEPROMVersions();
  void ConvertEEPROMDumpData(uint8_t* buffer, uint32_t length);
  void EepromDataUpdate(const char* current_version, const char* new_version);

  struct CameraSelector {
    qzAPIplus_Camera camera;
    CameraSelectionKind kind = FirstCamera;
    uint32_t device_id = 0;
    std::string path;      // at most 259 characters
    std::string serial;    // at most 259 characters
    std::string location;  // at most 259 characters
    bool forced_sne = false;
    std::string forced_sne_text;  // at most 19 characters
  };

  CameraSelector camera_;
  std::string new_firmware_version_;      // at most 199 characters
  std::string current_firmware_version_;  // at most 199 characters
  std::string model_name_;                // at most 199 characters
  std::string eeprom_version_;            // at most 9 characters
  bool skip_eeprom_upgrade_ = false;
  bool eeprom_version_from_cpu_version_ = false;
  int32_t led_blinks_ = 0;
  FirmwareFile firmware_file_;
  bool external_handle_ = false;

 private:
  void OpenByKind();
  // Loads the firmware of the request into firmware_file_ and returns the end of
  // the range to write or compare.
  uint32_t LoadFirmware(const char* ffs_name);
  void DumpFfsFile(const char* ffs_name);
  // Unregisters the progress function and closes a camera the updater opened.
  void EndFfsOperation();
  void BlinkLeds();
};
