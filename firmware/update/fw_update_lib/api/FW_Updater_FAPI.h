#pragma once
// The updater of cameras reached through the maker's camera API, which keep
// their firmware as files of an on-camera flash file system: programming a type
// writes its file, verifying reads it back and compares, dumping copies it out.

#include <cstdint>
#include <string>
#include <vector>

#include "FW_Updater.h"
#include "FirmwareFile.h"
#include "api/ModelSteps.h"
#include "api/qzAPIplus_Camera.h"

class CalibDataStructureConverter;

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
  // Forgets a handle handed in from outside without closing it; the camera
  // object closes any other.
  ~FW_Updater_FAPI() override;                                  // 23
  virtual int32_t GetNumberOfCameras();                         // 24
  virtual void SetCurrentFirmwareVersion(const char* version);  // 25
  // From the camera API's list of devices, without opening the camera.
  CameraIdentity ReadCameraIdentity() override;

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
  // The same as a text; fails with `unknown_model` when the converter does not
  // know the camera's model.
  std::string AssociatedCpuVersion(const char* unknown_model);
  // The name of the open camera (at most 259 characters).
  std::string ReadCameraName();
  // The version stored in a user-set XML file of the camera.
  void GetVersionFactorySet(const char* ffs_name, char* buffer, int32_t size);

  // The steps around programming of the models whose calibration data the
  // converter knows: the EEPROM upgrade and the bootloader versions before the
  // write, the CPU reset (and for TR cameras the reopening) after it.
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
  // Where the new version handed to EepromDataUpdate comes from, for the error
  // that names a --new_fw_ver differing from it.
  enum class NewVersionSource { kFirmwareFile, kCamera };
  // Upgrades the camera's calibration data from the structure of CPU firmware
  // current_version to that of the new firmware version, with a backup in the
  // working directory and the update-in-progress flag in the camera; an update
  // that an earlier run left unfinished is restored from its backup first.
  void EepromDataUpdate(const char* current_version, const char* new_version,
                        NewVersionSource source);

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
  // The camera's "File_EEPROM1" as first read (its size, then 1024 spare zero
  // bytes); absent until an EEPROM operation allocates it.
  std::vector<uint8_t> eeprom_cache_;
  uint32_t eeprom_cache_size_ = 0;
  bool has_eeprom_cache_ = false;

 private:
  void OpenByKind();
  // Loads the firmware of the request into firmware_file_ and returns the end of
  // the range to write or compare.
  uint32_t LoadFirmware(const char* ffs_name);
  void DumpFfsFile(const char* ffs_name);
  // Unregisters the progress function and closes a camera the updater opened.
  void EndFfsOperation();
  void BlinkLeds();

  // The EEPROM operations' shared steps.
  // The stored size of "File_EEPROM1"; a size no flash file has fails with
  // `message`, as an allocation would.
  uint32_t EepromFileSize(const char* message);
  // Allocates the EEPROM cache for `size` bytes when it is absent; true when
  // this call allocated it.
  bool AllocateEepromCacheIfNeeded(uint32_t size, const char* message);
  // Reads the whole "File_EEPROM1" into the cache (allocated for its size).
  void ReadEepromIntoCache(uint32_t size, const char* message);
  // IsUpdatePossible (possible) or IsDataUpgradeNeeded of the camera's data.
  bool EepromVerdict(bool possible);
  // Model, current and prepared CPU firmware versions of a new converter.
  static void PrepareConverter(CalibDataStructureConverter& converter, const char* model,
                               const char* current_version, const char* prepared_version);
  // The first `size` bytes of "File_EEPROM1"; `message` when they cannot be held.
  std::vector<uint8_t> ReadWholeEeprom(uint32_t size, const char* message);
  // Writes the converter's partition record into "File_EEPROM1".
  void WriteEepromRecord(CalibDataStructureConverter& converter);
  // Reads "File_EEPROM1" back and fails unless it holds `expected`.
  void VerifyEepromImage(const std::vector<uint8_t>& expected, const char* message);
  // Writes the backup `backup_file` into the camera and checks it there; `image`
  // becomes the backup's bytes.
  void RestoreEepromFromBackup(CalibDataStructureConverter& converter,
                               const std::string& backup_file, std::vector<uint8_t>& image);
};
