// The camera-API updater: camera selection and opening, the operations of the
// firmware types through their flash file system files, versions and listing.

#include "api/FW_Updater_FAPI.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CalibDataStructureConverter.h"
#include "api/FfsFileMap.h"
#include "api/FfsTransfer.h"
#include "common/text_exception.h"
#include "platform/clock.h"

namespace {

constexpr size_t kSelectorTextMax = 259;
constexpr size_t kVersionTextMax = 199;
constexpr size_t kEepromVersionMax = 9;
constexpr size_t kForcedSneMax = 19;
constexpr int32_t kCameraNameSize = 260;
constexpr int32_t kVersionBufferMin = 10;
constexpr uint32_t kLocationSize = 300;

// A dump of a file that holds nothing reads this much, to show what is there.
constexpr uint32_t kEmptyFileDumpSize = 65536;
// The CPU1 file of these cameras keeps its image in the first 63 KiB.
constexpr uint32_t kCpu1ImageSize = 0xFC00;
constexpr const char* kCpu1ImageModels[] = {"TV450", "TV620", "TV730"};
constexpr uint32_t kSpareBytes = 1024;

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

std::vector<uint8_t> AllocateZeroed(size_t size, const char* message) {
  try {
    return std::vector<uint8_t>(size, 0);
  } catch (const std::bad_alloc&) {
    throw TextException(message);
  } catch (const std::length_error&) {
    throw TextException(message);
  }
}

}  // namespace

FW_Updater_FAPI::~FW_Updater_FAPI() {
  if (external_handle_) camera_.camera.DetachHandle();
}

void FW_Updater_FAPI::SelectCameraOnBus(int32_t camera_index) {
  camera_.kind = ById;
  camera_.device_id = static_cast<uint32_t>(camera_index);
  camera_id = camera_index;
}

void FW_Updater_FAPI::SelectCameraByPath(const char* path) {
  camera_.kind = ByPath;
  AssignCut(camera_.path, path, kSelectorTextMax);
  StoreCameraPath(path);
}

void FW_Updater_FAPI::SelectCameraBySN(const char* serial) {
  camera_.kind = BySerial;
  AssignCut(camera_.serial, serial, kSelectorTextMax);
  StoreCameraSn(serial);
}

void FW_Updater_FAPI::SelectCameraByLocation(const char* location) {
  camera_.kind = ByLocation;
  AssignCut(camera_.location, location, kSelectorTextMax);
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
  camera_.forced_sne = true;
  AssignCut(camera_.forced_sne_text, sne, kForcedSneMax);
}

void FW_Updater_FAPI::SetLedBlinkCumberAfterInfo(int32_t count) {
  led_blinks_ = count;
}

void FW_Updater_FAPI::SetCameraHandle(qzHANDLE handle) {
  // A handle handed in earlier is forgotten; one this updater opened itself is
  // closed, not lost.
  if (external_handle_) camera_.camera.DetachHandle();
  camera_.camera.AttachHandle(handle);
  external_handle_ = true;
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
  const auto text = [](uint32_t index, const char* key) {
    char buffer[kLocationSize] = {};
    if (qzGetDeviceInfoString(index, key, buffer, sizeof buffer) != 0) return std::string();
    buffer[sizeof buffer - 1] = '\0';
    return std::string(buffer);
  };
  // The device the open would take: by index, or the first whose text equals
  // the selector's.
  const int32_t count = GetNumberOfCameras();
  int32_t index = -1;
  for (int32_t i = 0; i < count && index < 0; ++i) {
    const auto at = static_cast<uint32_t>(i);
    switch (camera_.kind) {
      case FirstCamera:
        index = 0;
        break;
      case ById:
        index = static_cast<int32_t>(camera_.device_id);
        break;
      case ByPath:
        if (text(at, "device_inst_path") == camera_.path) index = i;
        break;
      case BySerial:
        if (text(at, "device_sn") == camera_.serial) index = i;
        break;
      case ByLocation:
        if (text(at, "device_loc_path") == camera_.location) index = i;
        break;
    }
  }
  if (index < 0 || index >= count) return {};
  const auto at = static_cast<uint32_t>(index);
  return {text(at, "device_sn"), text(at, "device_name"), text(at, "device_inst_path")};
}

void FW_Updater_FAPI::EmergencyBoot() {
  throw TextException("Emergency boot is not implemented for this camera type");
}

// ---- Opening

void FW_Updater_FAPI::OpenSelectedCamera() {
  qzAPIplus_Camera& camera = camera_.camera;
  const bool reused = camera.IsOpen() && camera.IsExist();
  // A handle that has gone stale is let go first: the settings below would
  // fail on it. One handed in from outside is its owner's to close.
  if (!reused && camera.IsOpen()) {
    if (external_handle_) {
      camera.DetachHandle();
      external_handle_ = false;
    } else {
      Quietly([&] { camera.Close(); });
    }
  }
  qzAPIplus_Camera::EnableCamEnumGoldenEnabled();
  camera.EnableCameraSensorInitDisabled();
  camera.DisableAutoBandwidthCalculation();
  if (!reused) OpenByKind();

  char serial[30] = {};
  char name[100] = {};
  char fpga1[100] = {};
  camera.GetQZAPIParamStr("device_sn", serial, sizeof serial);
  serial[sizeof serial - 1] = '\0';
  camera.GetCameraName(name, sizeof name);
  camera.GetVersionFPGA1(fpga1, sizeof fpga1);
  std::printf("Camera SN:%s, Model:%s, FPGA1:V%s\n", serial, name, fpga1);
  try {
    char device_id[100] = {};
    camera.GetDeviceId(device_id, sizeof device_id);
    std::printf("Device ID:%s\n", device_id);
  } catch (const qzAPIplus_Exception&) {
    // Older cameras have no device id; it is shown for information only.
  }
}

void FW_Updater_FAPI::OpenByKind() {
  qzAPIplus_Camera& camera = camera_.camera;
  if (camera_.forced_sne) {
    if (camera_.kind != FirstCamera && camera_.kind != ById)
      throw TextException(
          "Model force is not supported for other, than first camera or --camid selector.");
    const std::string& sne = camera_.forced_sne_text;
    std::printf("qzSetDeviceInfoString model_forced_sne %s\n", sne.c_str());
    if (qzSetDeviceInfoString(camera_.device_id, "device_sn", sne.c_str(),
                              static_cast<uint32_t>(sne.size())) != 0)
      throw TextException(
          "Error on setting forced SNE after qzSetDeviceInfoString. E.g. incorrect SNE entered on "
          "--forced_model_sne");
  }
  switch (camera_.kind) {
    case FirstCamera:
      camera.OpenByID(0);
      break;
    case ById:
      camera.OpenByID(camera_.device_id);
      break;
    case ByPath:
      camera.OpenByPath(camera_.path.c_str());
      break;
    case BySerial:
      camera.OpenBySN(camera_.serial.c_str());
      break;
    case ByLocation:
      camera.OpenByLocation(camera_.location.c_str());
      break;
  }
}

// ---- Operations on the type's flash file

bool FW_Updater_FAPI::UpdateFirmware() {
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
  if (firmware_type == FW_TYPE_EEPROM1_VER && operation == Verify) {
    OperationVerifyEEPROMVersions();  // a check of the options: no camera needed
    return true;
  }
  try {
    if (GetNumberOfCameras() == 0) throw TextException("No camera connected");
    OpenSelectedCamera();
    const char* ffs_name = FindFfsFileName(firmware_type);
    if (ffs_name == nullptr)
      throw TextException("Unsupported file-type selection for this camera.");
    // The range written or compared: from start_address to the end of the data,
    // at the same offset of the camera's file.
    const bool needs_file = operation != Dump && operation != Upgrade &&
                            !(firmware_type == FW_TYPE_EEPROM1_VER && operation == Program);
    uint32_t size = 0;
    uint8_t* range = nullptr;
    uint32_t length = 0;
    if (needs_file) {
      size = LoadFirmware(ffs_name);
      range = firmware_file_.GetData() + start_address;
      length = size - start_address;
    }

    SetTransferCounts({});
    SetProgressRouting({this, 0.0f, 1.0f});
    camera_.camera.SetQZAPIParamStr("api_progress_callback",
                                    reinterpret_cast<const void*>(&ApiProgressFunction), 0);

    switch (operation) {
      case Verify:
        VerifyFfsFile(range, ffs_name, length, start_address);
        SetTransferCounts({.bytes_verified = length});
        break;
      case Program:
        if (firmware_type == FW_TYPE_EEPROM1_VER) {
          OperationEEPROMVersionUpdate();
          break;
        }
        HandleModelSpecificOperation_BeforeProgramming();
        SetProgressRouting({this, 20.0f, 0.4f});
        std::printf("Writing FW\n");
        WriteFfsFile(range, ffs_name, length, start_address);
        SetTransferCounts({.bytes_written = length, .bytes_skipped = 0});
        if (size == 0) break;
        SetProgressRouting({this, 60.0f, 0.4f});
        VerifyFfsFile(range, ffs_name, length, start_address);
        SetTransferCounts({.bytes_written = length, .bytes_skipped = 0, .bytes_verified = length});
        HandleModelSpecificOperation_AfterProgramming();
        break;
      case Dump:
        DumpFfsFile(ffs_name);
        break;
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
    ClearProgressRouting();
    camera_.camera.SetQZAPIParamStr("api_progress_callback", nullptr, 0);
    if (!external_handle_) camera_.camera.Close();
    return true;
  } catch (const qzAPIplus_Exception& e) {
    char description[200] = {};
    e.GetDescription(description, sizeof description);
    EndFfsOperation();
    throw TextException(description);
  } catch (...) {
    EndFfsOperation();
    throw;
  }
}

void FW_Updater_FAPI::EndFfsOperation() {
  ClearProgressRouting();
  qzAPIplus_Camera& camera = camera_.camera;
  if (!camera.IsOpen()) return;
  Quietly([&] { camera.SetQZAPIParamStr("api_progress_callback", nullptr, 0); });
  if (!external_handle_) Quietly([&] { camera.Close(); });
}

uint32_t FW_Updater_FAPI::LoadFirmware(const char* ffs_name) {
  if (file_name == nullptr) throw TextException("Invalid filename");
  firmware_file_.Reset();
  if (!encrypted_file) firmware_file_.SetPlainFile();
  if (file_name_is_hex) {
    if (!ParseHexFromStringToBuffer(firmware_file_, file_name))
      throw TextException("Error parsing hex");
  } else if (file_name_is_sn_sne) {
    if (std::strcmp(ffs_name, kFfsFileSensorInfo) == 0) {
      if (!SSnFromNameToBuffer(firmware_file_, file_name))
        throw TextException("Error getting SSN value");
    } else if (!ParseSnSneFromStringToBuffer(firmware_file_, file_name)) {
      throw TextException("Error parsing SN/SNE value");
    }
  } else {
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

void FW_Updater_FAPI::DumpFfsFile(const char* ffs_name) {
  qzAPIplus_Camera& camera = camera_.camera;
  std::printf("Reading...\n");
  camera.SetFFSAccessKey(access_key);
  camera.SetFFSFileName(ffs_name);
  const int stored = camera.GetFFSFileSize();
  // A size no flash file can have is the camera's fault, not a reason to
  // allocate gigabytes.
  if (stored < 0 || static_cast<uint32_t>(stored) > qzAPIplus_Camera::kFfsFileSizeMax)
    throw TextException("Memory allocation error - dump buffer");
  uint32_t length = static_cast<uint32_t>(stored);
  if (length == 0) {
    std::printf("Required file size is zero. Using %u instead to get some data.",
                kEmptyFileDumpSize);
    length = kEmptyFileDumpSize;
  }
  if (std::strcmp(ffs_name, kFfsFileCpu1) == 0) {
    char name[kCameraNameSize] = {};
    camera.GetCameraName(name, sizeof name);
    for (const char* model : kCpu1ImageModels)
      if (std::strstr(name, model) != nullptr) length = kCpu1ImageSize;
  }
  std::vector<uint8_t> buffer =
      AllocateZeroed(size_t{length} + kSpareBytes, "Memory allocation error - dump buffer");
  camera.GetReadFileFFS(buffer.data(), length);

  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(
      file_name != nullptr ? std::fopen(file_name, "wb") : nullptr, std::fclose);
  if (!out) throw TextException("WriteFile - Can not open output file");
  // A short write (a full disk) must not pass for a dump.
  if (std::fwrite(buffer.data(), 1, length, out.get()) != length || std::fflush(out.get()) != 0)
    throw TextException("WriteFile - Can not write output file");
  std::printf("Read done OK\n");
  if (firmware_type == FW_TYPE_EEPROM1) {
    std::printf("Converting EEPROM data\n");
    ConvertEEPROMDumpData(buffer.data(), length);
  }
}

// ---- Versions and cameras

bool FW_Updater_FAPI::GetAssociatedCpuFirmwareVersion(char* buffer, int32_t size) {
  qzAPIplus_Camera& camera = camera_.camera;
  char name[kCameraNameSize] = {};
  camera.GetCameraName(name, sizeof name);
  uint32_t selector = 0;
  try {
    CalibDataStructureConverter::GetAssocQzFwType(name, &selector);
  } catch (const TextException& e) {
    std::printf("%s\n", e.what());
    return false;
  }
  camera.SetVersionSelector(static_cast<int>(selector));
  camera.GetVersion(buffer, size);
  return true;
}

void FW_Updater_FAPI::GetCurrentFirmwareVersion(char* buffer, int32_t size) {
  if (size < kVersionBufferMin) throw TextException("Version buffer is too small");
  try {
    OpenSelectedCamera();
    qzAPIplus_Camera& camera = camera_.camera;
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
        GetVersionFactorySet(kFfsFileUserSetFactory, buffer, size);
        break;
      case FW_TYPE_USETS:
        GetVersionFactorySet(kFfsFileUserSets, buffer, size);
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
  qzAPIplus_Camera& camera = camera_.camera;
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
  camera_.camera.GetCameraName(buffer, size);
  camera_.camera.Close();
}
