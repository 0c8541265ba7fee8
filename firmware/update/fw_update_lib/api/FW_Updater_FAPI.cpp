// The camera-API updater: camera selection and opening, the operations of the
// firmware types through their flash file system files, versions and listing.

#include "api/FW_Updater_FAPI.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "CalibDataStructureConverter.h"
#include "CalibError.h"
#include "api/CameraQueries.h"
#include "common/text_exception.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr size_t kVersionTextMax = 199;
constexpr size_t kEepromVersionMax = 9;
constexpr int32_t kVersionBufferMin = 10;
constexpr uint32_t kLocationSize = 300;

// LED modes of the blinking after info, and the pause after each round.
constexpr int kLedModeEvenRound = 7;
constexpr int kLedModeOddRound = 8;
constexpr uint32_t kLedRoundMs = 50;

void AssignCut(std::string& field, const char* text, size_t max) {
  field.assign(text, strnlen(text, max));
}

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
  if (version != nullptr) AssignCut(new_firmware_version_, version, kVersionTextMax);
}

void FW_Updater_FAPI::SetCurrentFirmwareVersion(const char* version) {
  if (version != nullptr) AssignCut(current_firmware_version_, version, kVersionTextMax);
}

void FW_Updater_FAPI::SetCameraModelName(const char* name) {
  if (name != nullptr) AssignCut(model_name_, name, kVersionTextMax);
}

void FW_Updater_FAPI::SetEepromVersion(const char* version) {
  if (version != nullptr) AssignCut(eeprom_version_, version, kEepromVersionMax);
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
  const ApiTarget* target = FindApiTarget(firmware_type);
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

    ffs.StartProgress(*this);
    switch (operation) {
      case Verify:
        VerifyFfsFile(range, file, length, start_address);
        break;
      case Program:
        if (version_record) {
          OperationEEPROMVersionUpdate();
          break;
        }
        HandleModelSpecificOperation_BeforeProgramming();
        ffs.RouteProgress(*this, 20.0f, 0.4f);
        std::printf("Writing FW\n");
        WriteFfsFile(range, file, length, start_address);
        if (size == 0) break;
        ffs.RouteProgress(*this, 60.0f, 0.4f);
        VerifyFfsFile(range, file, length, start_address);
        // New calibration data replaces whatever an interrupted update left:
        // its backup must not come back over them.
        if (target->calibration_data && start_address == 0) ForgetPendingEepromUpdate();
        HandleModelSpecificOperation_AfterProgramming();
        break;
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
            "EEPROM Data Update ERROR: operation not supported for camera model");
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
  firmware_file_.Reset();
  if (!encrypted_file) firmware_file_.SetPlainFile();
  if (file_name_is_hex) {
    if (!ParseHexFromStringToBuffer(firmware_file_, file_name))
      throw TextException("Error parsing hex");
  } else if (file_name_is_sn_sne) {
    if (target.source == ApiSource::kSensorSerial) {
      if (!SSnFromNameToBuffer(firmware_file_, file_name))
        throw TextException("Error getting SSN value");
    } else if (!ParseSnSneFromStringToBuffer(firmware_file_, file_name)) {
      throw TextException("Error parsing SN/SNE value");
    }
  } else {
    // No flash file takes more: a larger file is refused before it is read.
    if (!hex_file_format) CheckFirmwareFileSize(file_name, encrypted_file);
    if (hex_file_format) firmware_file_.SetHexFormat();
    if (!firmware_file_.LoadFile(file_name)) throw TextException("Error loading file");
    if (!firmware_file_.VerifyChecksum()) throw TextException("Error file checksum");
  }
  if (firmware_file_.GetData() == nullptr) throw TextException("Error getting fw data");
  uint32_t size = firmware_file_.GetPayloadSize();
  if (stop_address != 0 && stop_address <= size) size = stop_address;
  // A start at or past the end would leave a range of negative length, also
  // when the end is 0.
  if (start_address != 0 && start_address >= size)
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
    qzAPIplus_Camera& camera = camera_.camera();
    switch (firmware_type) {
      case FW_TYPE_CPU1:
        camera.GetVersionMCU1(buffer, size);
        break;
      case FW_TYPE_CPU2:
        camera.GetVersionMCU2(buffer, size);
        break;
      case FW_TYPE_CPU3:
        camera.GetVersionMCU3(buffer, size);
        break;
      case FW_TYPE_FPGA1:
      case FW_TYPE_FPGA2:
        camera.GetVersionFPGA1(buffer, size);
        break;
      case FW_TYPE_EEPROM1:
        GetEEPROMDataVersion(buffer, size);
        break;
      case FW_TYPE_XMLMAN:
        camera.GetVersionXMLMAN(buffer, size);
        break;
      case FW_TYPE_SID1:
        throw TextException("Not implemented yet");
      case FW_TYPE_FACTORYSETS:
        GetVersionFactorySet("UserSetFactory", buffer, size);
        break;
      case FW_TYPE_USETS:
        GetVersionFactorySet("UserSets", buffer, size);
        break;
      default:
        throw TextException("FW_Updater_FAPI:GetCurrentFirmwareVersion: Unsupported firmware type");
    }
    BlinkLeds();
  } catch (const qzAPIplus_Exception& e) {
    throw TextException(e.GetDescription());
  }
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
