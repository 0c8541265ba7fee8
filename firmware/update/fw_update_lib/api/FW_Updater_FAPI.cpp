// The camera-API updater: the run of a firmware operation on its type's row,
// the version query, the listing, and the slots and documented operations as
// forwards to the camera selector, the flash file system transfer, the EEPROM
// session and the model steps.

#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "data_updaters/CalibError.h"
#include "firmware/update/fw_update_lib/api/CameraQueries.h"
#include "firmware/update/fw_update_lib/api/UserSetVersion.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr int32_t kVersionBufferMin = 10;
constexpr uint32_t kLocationSize = 300;

// LED modes of the blinking after info, and the pause after each round.
constexpr int kLedModeEvenRound = 7;
constexpr int kLedModeOddRound = 8;
constexpr uint32_t kLedRoundMs = 50;

// Cleaning up after a failure must not raise a second error over the first.
template <typename F>
void Quietly(F step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

void FW_Updater_FAPI::SelectCameraOnBus(int32_t camera_index) {
  camera_.SelectById(static_cast<uint32_t>(camera_index));
  camera_id = camera_index;
}

void FW_Updater_FAPI::SelectCameraByPath(const char* path) {
  camera_.SelectByPath(path);
  StoreCameraPath(path);
}

void FW_Updater_FAPI::SelectCameraBySN(const char* serial) {
  camera_.SelectBySerial(serial);
  StoreCameraSn(serial);
}

void FW_Updater_FAPI::SelectCameraByLocation(const char* location) {
  camera_.SelectByLocation(location);
  StoreCameraLocation(location);
}

void FW_Updater_FAPI::SetNewFirmwareVersion(const char* version) {
  eeprom_.options().SetNewFirmwareVersion(version);
}

void FW_Updater_FAPI::SetCurrentFirmwareVersion(const char* version) {
  eeprom_.options().SetCurrentFirmwareVersion(version);
}

void FW_Updater_FAPI::SetCameraModelName(const char* name) {
  eeprom_.options().SetModel(name);
}

void FW_Updater_FAPI::SetEepromVersion(const char* version) {
  eeprom_.options().SetEepromVersion(version);
}

void FW_Updater_FAPI::SetForcedModelSne(const char* sne) {
  camera_.ForceModelSne(sne);
}

void FW_Updater_FAPI::SetLedBlinkCumberAfterInfo(int32_t count) {
  // Each round takes the camera's LEDs and 50 ms: a count in the millions
  // would keep the run (and the camera) busy for days.
  led_blinks_ = std::min(count, kLedBlinksMax);
}

void FW_Updater_FAPI::SetCameraHandle(qzHANDLE handle) {
  camera_.AttachExternal(handle);
}

int32_t FW_Updater_FAPI::GetNumberOfCameras() {
  try {
    // Cameras running their golden (recovery) firmware count too.
    qzAPIplus_Camera::EnableCamEnumGoldenEnabled();
    return qzAPIplus_Camera::GetNumberOfConnectedCameras();
  } catch (const qzAPIplus_Exception& e) {
    throw TextException(e.GetDescription());
  }
}

FW_Updater::CameraIdentity FW_Updater_FAPI::ReadCameraIdentity() {
  const int index = camera_.FindSelectedIndex(GetNumberOfCameras());
  if (index < 0) return {};
  const auto at = static_cast<uint32_t>(index);
  return {CameraSelector::DeviceInfoText(at, "device_sn"),
          CameraSelector::DeviceInfoText(at, "device_name"),
          CameraSelector::DeviceInfoText(at, "device_inst_path")};
}

void FW_Updater_FAPI::EmergencyBoot() {
  throw TextException("Emergency boot is not implemented for this camera type");
}

// ---- Opening

void FW_Updater_FAPI::OpenSelectedCamera() {
  camera_.Open();
}

// ---- Operations on the type's flash file

bool FW_Updater_FAPI::UpdateFirmware() {
  // The log reads the file for its digest: an oversized one is refused first.
  if (!file_name_is_hex && !file_name_is_sn_sne && !hex_file_format)
    CheckFirmwareFileSize(file_name, encrypted_file);
  LogFirmwareOperation(firmware_type, "started");
  bool done = false;
  try {
    done = RunFirmwareOperation(Program);
  } catch (...) {
    // The camera's log says how the write it announced ended; its own failure
    // must not hide the operation's error.
    Quietly([&] { LogFirmwareOperation(firmware_type, "failed"); });
    throw;
  }
  LogFirmwareOperation(firmware_type, done ? "finished" : "failed");
  return done;
}

void FW_Updater_FAPI::VerifyFirmware() {
  RunFirmwareOperation(Verify);
}

void FW_Updater_FAPI::DumpFlash() {
  RunFirmwareOperation(Dump);
}

void FW_Updater_FAPI::UpgradeFirmware() {
  RunFirmwareOperation(Upgrade);
}

bool FW_Updater_FAPI::RunFirmwareOperation(FfsOperation operation) {
  const ApiTarget* target = Target();
  const bool version_record = target != nullptr && target->source == ApiSource::kVersionRecord;
  if (version_record && operation == Verify) {
    OperationVerifyEEPROMVersions();  // a check of the options: no camera needed
    return true;
  }
  FfsTransfer ffs = Ffs();
  try {
    if (GetNumberOfCameras() == 0) throw TextException("No camera connected");
    OpenSelectedCamera();
    if (target == nullptr || target->file == nullptr)
      throw TextException("Unsupported file-type selection for this camera.");
    const FfsFile& file = *target->file;
    // The range written or compared: from start_address to the end of the data,
    // at the same offset of the camera's file.
    const bool needs_file =
        operation != Dump && operation != Upgrade && !(version_record && operation == Program);
    uint32_t size = 0;
    uint8_t* range = nullptr;
    uint32_t length = 0;
    if (needs_file) {
      size = LoadFirmware(*target);
      range = firmware_file_.GetData() + start_address;
      length = size - start_address;
    }

    SetTransferCounts({});
    ffs.StartProgress(*this);
    switch (operation) {
      case Verify:
        VerifyFfsFile(range, file, length, start_address);
        SetTransferCounts({.bytes_verified = length});
        break;
      case Program: {
        if (version_record) {
          OperationEEPROMVersionUpdate();
          break;
        }
        HandleModelSpecificOperation_BeforeProgramming();
        // A file that holds the image already is not worn by writing it again.
        // The comparison holds the progress where the write starts from.
        ffs.RouteProgress(*this, 20.0f, 0.0f);
        const bool holds = skip_unchanged && ffs.Holds(range, file, length, start_address);
        ffs.RouteProgress(*this, 20.0f, 0.4f);
        const int64_t written = holds ? 0 : length;
        if (holds) {
          std::printf("FFS file %s holds the image already: nothing written\n", file.name);
        } else {
          std::printf("Writing FW\n");
          WriteFfsFile(range, file, length, start_address);
        }
        SetTransferCounts({.bytes_written = written, .bytes_skipped = length - written});
        if (size == 0) break;
        ffs.RouteProgress(*this, 60.0f, 0.4f);
        VerifyFfsFile(range, file, length, start_address);
        SetTransferCounts({.bytes_written = written,
                           .bytes_skipped = length - written,
                           .bytes_verified = length});
        // New calibration data replaces whatever an interrupted update left:
        // its backup must not come back over them.
        if (target->calibration_data && start_address == 0)
          eeprom_.ForgetPendingUpdate(camera_.camera());
        HandleModelSpecificOperation_AfterProgramming();
        break;
      }
      case Dump: {
        uint32_t dumped = 0;
        std::vector<uint8_t> buffer = ffs.Dump(file, file_name, dumped);
        if (target->calibration_data) {
          std::printf("Converting EEPROM data\n");
          ConvertEEPROMDumpData(buffer.data(), dumped);
        }
        break;
      }
      case Upgrade: {
        const std::string version = AssociatedCpuVersion(
            camera_.camera(), "EEPROM Data Update ERROR: operation not supported for camera model");
        EepromDataUpdate(version.c_str(), version.c_str(), NewVersionSource::kCamera);
        break;
      }
      default:
        throw TextException("Unsupported firmware operation");
    }

    ReportProgress(100);
    std::printf("Operation done OK  \n");
    ffs.EndProgress();
    camera_.CloseUnlessExternal();
    return true;
  } catch (const qzAPIplus_Exception& e) {
    char description[200] = {};
    e.GetDescription(description, sizeof description);
    ffs.AbandonProgress();
    camera_.CloseQuietlyUnlessExternal();
    throw TextException(description);
  } catch (...) {
    ffs.AbandonProgress();
    camera_.CloseQuietlyUnlessExternal();
    throw;
  }
}

void FW_Updater_FAPI::CheckFirmwareFileSize(const char* file_name, bool encrypted) {
  if (file_name == nullptr) return;
  // Anything but a regular file is refused when it is read.
  const std::optional<uint64_t> stored = platform::RegularFileSize(file_name);
  if (!stored) return;
  const uintmax_t size = *stored;
  const uintmax_t limit =
      uintmax_t{qzAPIplus_Camera::kFfsFileSizeMax} + (encrypted ? FirmwareFile::kTrailerSize : 0);
  if (size > limit)
    throw TextException(
        StringPrintf("LoadFile - File is too large (%llu bytes; a flash file holds at most %u)",
                     static_cast<unsigned long long>(size), qzAPIplus_Camera::kFfsFileSizeMax));
}

uint32_t FW_Updater_FAPI::LoadFirmware(const ApiTarget& target) {
  if (file_name == nullptr) throw TextException("Invalid filename");
  const bool sensor_info = target.source == ApiSource::kSensorSerial;
  const bool value = file_name_is_hex || file_name_is_sn_sne;
  // No flash file takes more: a larger file is refused before it is read.
  if (!value && !hex_file_format) CheckFirmwareFileSize(file_name, encrypted_file);
  // The record the pre-check and the log read, when they read the same.
  FirmwareRequest& request = Firmware();
  const FirmwareRequest::Loaded& loaded = request.Load(
      sensor_info ? FirmwareRequest::Reading::kSensorValue : FirmwareRequest::Reading::kValue);
  if (!loaded.loaded) {
    if (file_name_is_hex) throw TextException("Error parsing hex");
    if (file_name_is_sn_sne)
      throw TextException(sensor_info ? "Error getting SSN value" : "Error parsing SN/SNE value");
    throw TextException("Error loading file");
  }
  if (!loaded.checksum_ok) throw TextException("Error file checksum");
  firmware_file_ = loaded.file;
  if (firmware_file_.GetData() == nullptr) throw TextException("Error getting fw data");
  uint32_t size = firmware_file_.GetPayloadSize();
  if (request.stop_address != 0 && request.stop_address <= size) size = request.stop_address;
  // A start at or past the end would leave a range of negative length, also
  // when the end is 0.
  if (request.start_address != 0 && request.start_address >= size)
    throw TextException("fw_start is out of file range");
  return size;
}

void FW_Updater_FAPI::WriteFfsFile(const uint8_t* data, const FfsFile& file, uint32_t length,
                                   uint32_t offset) {
  Ffs().Write(data, file, length, offset);
}

void FW_Updater_FAPI::ReadFfsFile(uint8_t* buffer, const FfsFile& file, uint32_t length,
                                  uint32_t offset) {
  Ffs().Read(buffer, file, length, offset);
}

void FW_Updater_FAPI::VerifyFfsFile(uint8_t* expected, const FfsFile& file, uint32_t length,
                                    uint32_t offset) {
  Ffs().Verify(expected, file, length, offset);
}

// ---- Versions and cameras

bool FW_Updater_FAPI::GetAssociatedCpuFirmwareVersion(char* buffer, int32_t size) {
  return ::GetAssociatedCpuFirmwareVersion(camera_.camera(), buffer, size);
}

void FW_Updater_FAPI::GetCurrentFirmwareVersion(char* buffer, int32_t size) {
  if (size < kVersionBufferMin) throw TextException("Version buffer is too small");
  try {
    OpenSelectedCamera();
    const ApiTarget* target = Target();
    if (target == nullptr || target->read_version == nullptr)
      throw TextException("FW_Updater_FAPI:GetCurrentFirmwareVersion: Unsupported firmware type");
    FfsTransfer ffs = Ffs();
    ApiVersionJob job{ffs, eeprom_, *target};
    target->read_version(job, buffer, size);
    BlinkLeds();
  } catch (const qzAPIplus_Exception& e) {
    throw TextException(e.GetDescription());
  }
}

void FW_Updater_FAPI::GetVersionFactorySet(const char* ffs_name, char* buffer, int32_t size) {
  ReadUserSetVersion(camera_.camera(), ffs_name, buffer, size);
}

void FW_Updater_FAPI::BlinkLeds() {
  qzAPIplus_Camera& camera = camera_.camera();
  try {
    for (int32_t round = 0; round < led_blinks_; ++round) {
      const int first = camera.GetLEDSelector_Minimum();
      const int end = camera.GetLEDSelector_Maximum();
      for (int led = first; led < end; ++led) {
        camera.SetLEDSelector(led);
        camera.SetLEDMode(round % 2 == 1 ? kLedModeOddRound : kLedModeEvenRound);
      }
      platform::SleepMs(kLedRoundMs);
    }
  } catch (const qzAPIplus_Exception&) {
    // The blinking only shows which camera answered; the version stands.
  }
}

void FW_Updater_FAPI::ListOfCamerasLocations() {
  const int count = qzAPIplus_Camera::GetNumberOfConnectedCameras();
  for (int index = 0; index < count; ++index) {
    char location[kLocationSize] = {};
    if (qzGetDeviceInfoString(static_cast<uint32_t>(index), "device_loc_path", location,
                              sizeof location) != 0)
      continue;
    location[sizeof location - 1] = '\0';
    std::printf("Device id:%d location: %s\n", index, location);
  }
}

void FW_Updater_FAPI::GetCameraModel(char* buffer, int32_t size) {
  OpenSelectedCamera();
  camera_.camera().GetCameraName(buffer, size);
  // Also a handle handed in is closed now: the next one is the updater's own,
  // and must be closed in its turn.
  camera_.CloseAny();
}

// ---- The EEPROM calibration data

bool FW_Updater_FAPI::IsCalibrationData() const {
  const ApiTarget* target = Target();
  return target != nullptr && target->calibration_data;
}

void FW_Updater_FAPI::ExtractData() {
  if (!IsCalibrationData())
    throw TextException("FW_Updater_FAPI:ExtractData: Unsupported firmware type");
  eeprom_.Extract(file_name);
}

void FW_Updater_FAPI::InsertData() {
  if (!IsCalibrationData())
    throw TextException("FW_Updater_FAPI:InsertData: Unsupported firmware type");
  eeprom_.Insert(file_name, patch_file_name, output_file_name);
}

void FW_Updater_FAPI::DiffFirmwareContent() {
  if (!IsCalibrationData())
    throw TextException(
        "DiffFirmwareContent ERROR: Operation supported only for EEEPROM1 firmware type");
  const bool camera_attached = GetNumberOfCameras() > 0;
  if (camera_attached) OpenSelectedCamera();
  FfsTransfer ffs = Ffs();
  eeprom_.Diff(camera_attached ? &ffs : nullptr, file_name);
}

bool FW_Updater_FAPI::IsUpdatePossible() {
  // Only the calibration data can stand in the way of an update.
  if (!IsCalibrationData()) return true;
  OpenSelectedCamera();
  FfsTransfer ffs = Ffs();
  return eeprom_.Verdict(ffs, true);
}

bool FW_Updater_FAPI::IsDataUpgradeNeeded() {
  if (!IsCalibrationData()) return false;
  OpenSelectedCamera();
  FfsTransfer ffs = Ffs();
  return eeprom_.Verdict(ffs, false);
}

void FW_Updater_FAPI::GetEEPROMDataVersion(char* buffer, int32_t size) {
  FfsTransfer ffs = Ffs();
  eeprom_.DataVersion(ffs, buffer, size);
}

void FW_Updater_FAPI::GetLatestAvailableEEPROMDataVersion(char* buffer, int32_t size) {
  eeprom_.LatestDataVersion(camera_.camera(), buffer, size);
}

void FW_Updater_FAPI::OperationEEPROMVersionUpdate() {
  FfsTransfer ffs = Ffs();
  eeprom_.UpdateVersionRecord(ffs);
}

void FW_Updater_FAPI::OperationVerifyEEPROMVersions() {
  eeprom_.VerifyVersions();
}

void FW_Updater_FAPI::ConvertEEPROMDumpData(uint8_t* buffer, uint32_t length) {
  eeprom_.ConvertDump(camera_.camera(), buffer, length, file_name);
}

void FW_Updater_FAPI::EepromDataUpdate(const char* current_version, const char* new_version,
                                       NewVersionSource source) {
  FfsTransfer ffs = Ffs();
  eeprom_.DataUpdate(ffs, current_version, new_version, source);
}

// ---- The model steps

ModelStepContext FW_Updater_FAPI::StepContext(FfsTransfer& ffs) {
  const EepromOptions& options = eeprom_.options();
  return {.camera = camera_,
          .ffs = ffs,
          .eeprom = eeprom_,
          .firmware_type = firmware_type,
          .firmware = firmware_file_.GetData(),
          .firmware_size = firmware_file_.GetPayloadSize(),
          .skip_eeprom_upgrade = options.skip_upgrade,
          .current_firmware_version = options.current_firmware_version,
          .model_option = options.model};
}

void FW_Updater_FAPI::KeepReselection(const ModelStepContext& context) {
  if (context.reselected_serial) {
    StoreCameraSn(context.reselected_serial->c_str());
    camera_id = -1;
  }
  if (context.reselected_index) camera_id = *context.reselected_index;
}

void FW_Updater_FAPI::HandleModelSpecificOperation_BeforeProgramming() {
  FfsTransfer ffs = Ffs();
  ModelStepContext context = StepContext(ffs);
  RunStepsBeforeProgramming(context);
}

void FW_Updater_FAPI::HandleModelSpecificOperation_AfterProgramming() {
  FfsTransfer ffs = Ffs();
  ModelStepContext context = StepContext(ffs);
  try {
    RunStepsAfterProgramming(context);
  } catch (...) {
    KeepReselection(context);
    throw;
  }
  KeepReselection(context);
}

uint32_t FW_Updater_FAPI::ReadDeviceUnitRegister(int unit, int register_index) {
  return ::ReadDeviceUnitRegister(camera_.camera(), unit, register_index);
}

bool FW_Updater_FAPI::IsBootloaderUpdateNeeded(const BootloaderInfo& info) {
  return ::IsBootloaderUpdateNeeded(info);
}
