#pragma once
// The updater of cameras reached through the maker's camera API, which keep
// their firmware as files of an on-camera flash file system: programming a type
// writes its file, verifying reads it back and compares, dumping copies it out.

#include <cstdint>
#include <string>

#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "firmware/update/fw_update_lib/FirmwareFile.h"
#include "firmware/update/fw_update_lib/api/ApiTargets.h"
#include "firmware/update/fw_update_lib/api/CameraSelector.h"
#include "firmware/update/fw_update_lib/api/EepromSession.h"
#include "firmware/update/fw_update_lib/api/FfsTransfer.h"
#include "firmware/update/fw_update_lib/api/ModelSteps.h"
#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"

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

  // The LED blinks after `info` are cut to this many rounds.
  static constexpr int32_t kLedBlinksMax = 100;
  // Refuses a binary firmware file (`encrypted`: with its checksum trailer) that
  // holds more than a flash file can take, before anything reads it.
  static void CheckFirmwareFileSize(const char* file_name, bool encrypted);

  void SelectCameraOnBus(int32_t camera_index) override;                          // 0
  void SelectCameraByPath(const char* path) override;                             // 1
  void SelectCameraBySN(const char* serial) override;                             // 2
  void SelectCameraByLocation(const char* location) override;                     // 3
  void ListOfCamerasLocations() override;                                         // 4
  void DiffFirmwareContent() override;                                            // 5
  void GetCurrentFirmwareVersion(char* buffer, int32_t size) override;            // 7
  bool UpdateFirmware() override;                                                 // 8
  void VerifyFirmware() override;                                                 // 9
  void EmergencyBoot() override;                                                  // 10
  void DumpFlash() override;                                                      // 12
  void ExtractData() override;                                                    // 13
  void InsertData() override;                                                     // 14
  bool IsUpdatePossible() override;                                               // 15
  bool IsDataUpgradeNeeded() override;                                            // 16
  void UpgradeFirmware() override;                                                // 17
  void SetNewFirmwareVersion(const char* version) override;                       // 18
  void GetCameraModel(char* buffer, int32_t size) override;                       // 19
  void SetLedBlinkCumberAfterInfo(int32_t count) override;                        // 20
  void SetCameraHandle(qzHANDLE handle) override;                                 // 21
  void GetLatestAvailableEEPROMDataVersion(char* buffer, int32_t size) override;  // 22
  // The camera selector forgets a handle handed in from outside without
  // closing it, and closes any other.
  ~FW_Updater_FAPI() override = default;                        // 23
  virtual int32_t GetNumberOfCameras();                         // 24
  virtual void SetCurrentFirmwareVersion(const char* version);  // 25
  // From the camera API's list of devices, without opening the camera.
  CameraIdentity ReadCameraIdentity() override;

  void SetCameraModelName(const char* name);
  void SetEepromVersion(const char* version);
  void SetSkipEepromUpgrade() { eeprom_.options().skip_upgrade = true; }
  void SetEepromVersionFromCpuVersion() { eeprom_.options().version_from_cpu_version = true; }
  void SetForcedModelSne(const char* sne);

  // Read access for tests.
  CameraSelectionKind GetSelectionKind() const { return camera_.kind(); }
  uint32_t GetSelectedDeviceId() const { return camera_.device_id(); }
  const std::string& GetSelectedPath() const { return camera_.path(); }
  const std::string& GetSelectedSerial() const { return camera_.serial(); }
  const std::string& GetSelectedLocation() const { return camera_.location(); }
  bool IsModelSneForced() const { return camera_.forced_sne(); }
  const std::string& GetForcedModelSne() const { return camera_.forced_sne_text(); }
  const std::string& GetNewFirmwareVersion() const {
    return eeprom_.options().new_firmware_version;
  }
  const std::string& GetCurrentFirmwareVersionText() const {
    return eeprom_.options().current_firmware_version;
  }
  const std::string& GetCameraModelName() const { return eeprom_.options().model; }
  const std::string& GetEepromVersion() const { return eeprom_.options().eeprom_version; }
  bool IsSkipEepromUpgrade() const { return eeprom_.options().skip_upgrade; }
  bool IsEepromVersionFromCpuVersion() const { return eeprom_.options().version_from_cpu_version; }
  int32_t GetLedBlinks() const { return led_blinks_; }
  qzHANDLE GetCameraHandle() const { return camera_.handle(); }
  bool IsExternalHandle() const { return camera_.external_handle(); }

 protected:
  // The documented internal operations. Each forwards to the object that does
  // the work: the camera selector, the flash file system transfer, the EEPROM
  // session or the model steps.

  // Opens the selected camera, or keeps the one held while it is there, and
  // prints what it is.
  void OpenSelectedCamera();
  bool RunFirmwareOperation(FfsOperation operation);

  // Flash file system transfers of `length` bytes at `offset` of `file`.
  void WriteFfsFile(const uint8_t* data, const FfsFile& file, uint32_t length, uint32_t offset);
  void ReadFfsFile(uint8_t* buffer, const FfsFile& file, uint32_t length, uint32_t offset);
  // Compares the file with `expected`, taking the boot CPU's firmware-ok mark as
  // the camera holds it; fails when they differ.
  void VerifyFfsFile(uint8_t* expected, const FfsFile& file, uint32_t length, uint32_t offset);

  // The version of the CPU that carries the camera's calibration data; false
  // when the converter does not know the camera's model.
  bool GetAssociatedCpuFirmwareVersion(char* buffer, int32_t size);
  // The version stored in a user-set XML file of the camera.
  void GetVersionFactorySet(const char* ffs_name, char* buffer, int32_t size);

  // The steps around programming of the models whose calibration data the
  // converter knows.
  void HandleModelSpecificOperation_BeforeProgramming();
  void HandleModelSpecificOperation_AfterProgramming();
  // A register of a device unit; 0 when it cannot be read.
  uint32_t ReadDeviceUnitRegister(int unit, int register_index);
  bool IsBootloaderUpdateNeeded(const BootloaderInfo& info);

  // The EEPROM calibration data operations.
  void GetEEPROMDataVersion(char* buffer, int32_t size);
  void OperationEEPROMVersionUpdate();
  void OperationVerifyEEPROMVersions();
  // Writes the text and CSV forms of a dumped EEPROM image beside the dump.
  void ConvertEEPROMDumpData(uint8_t* buffer, uint32_t length);
  void EepromDataUpdate(const char* current_version, const char* new_version,
                        NewVersionSource source);

 private:
  // The transfers of the selected camera under the request's access key.
  FfsTransfer Ffs() { return FfsTransfer(camera_.camera(), access_key); }
  // The row of the requested type; null when API cameras do not offer it.
  const ApiTarget* Target() const { return FindApiTarget(firmware_type); }
  // Whether the requested type is the camera's calibration data.
  bool IsCalibrationData() const;
  // Loads the firmware of the request into firmware_file_ and returns the end of
  // the range to write or compare.
  uint32_t LoadFirmware(const ApiTarget& target);
  // The model steps' view of this run.
  ModelStepContext StepContext(FfsTransfer& ffs);
  // Takes the selection the reopening after a reset made into the record the
  // operation log reopens the camera by.
  void KeepReselection(const ModelStepContext& context);
  void BlinkLeds();

  CameraSelector camera_;
  EepromSession eeprom_;
  int32_t led_blinks_ = 0;
  FirmwareFile firmware_file_;
};
