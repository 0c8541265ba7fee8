#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/number_text.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/FirmwareRequest.h"
#include "firmware/update/fw_update_lib/usb3/InfoPartition.h"
#include "firmware/update/fw_update_lib/usb3/InfoPartitionJournal.h"
#include "firmware/update/fw_update_lib/usb3/InfoPartitionRecovery.h"
#include "firmware/update/fw_update_lib/usb3/SerialFlash.h"
#include "firmware/update/fw_update_lib/usb3/Usb3MemoryMap.h"
#include "firmware/update/fw_update_lib/usb3/Usb3Targets.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kDeviceInfoBufferSize = 65536;
constexpr int32_t kMinVersionBuffer = 10;
constexpr uint32_t kCpu2RestartWaits = 20;
constexpr uint32_t kCpu2SettleWaits = 21;
constexpr uint32_t kCpu5StartMs = 2000;
constexpr int kCpu5OpenAttempts = 21;
constexpr int kConnectWaits = 40;
constexpr uint64_t kReopenTimeMs = 40000;

// Closes the camera on every way out of an operation.
class CloseOnExit {
 public:
  explicit CloseOnExit(CameraFW& camera) : camera_(camera) {}
  ~CloseOnExit() { camera_.CloseCamera(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  CameraFW& camera_;
};

bool IsGiven(const char* file_name) {
  return file_name != nullptr && *file_name != '\0';
}

// The decimal number a device flag's value text holds, as strtoul reads it
// with a 64-bit unsigned long on every system; 0 when it holds none.
uint32_t FlagValue(const char* text) {
  if (text == nullptr) return 0;
  const qz::NumberText number = qz::ReadNumberText(text, 10);
  if (number.overflow) return UINT32_MAX;
  return static_cast<uint32_t>(number.negative ? 0 - number.magnitude : number.magnitude);
}

// The information partition's address from the MMDESC record in the camera.
std::vector<uint8_t> ReadInfoPartition(CameraFW& camera, uint32_t length) {
  uint8_t record[kMmdescRecordSize];
  camera.ReadDeviceInfo(kMmdescAddress, record, sizeof record, CameraFW::kTargetFlash);
  std::vector<uint8_t> bytes(length);
  camera.ReadDeviceInfo(ReadLe32(&record[kMmdescInfoPartitionOffset]), bytes.data(), length,
                        CameraFW::kTargetFlash);
  return bytes;
}

// A camera whose partition rewrite was cut short has lost its serial numbers:
// it is put right before its serial is read, so that the selection finds it. A
// camera another process works on is left to that process.
void RestoreBeforeSelection(CameraFW& camera) {
  const Usb3Device* device = camera.GetDevice();
  if (device == nullptr || info_partition_journal::FindPending().empty()) return;
  std::unique_ptr<CameraOperationLock> lock;
  try {
    lock = std::make_unique<CameraOperationLock>(device->device_path);
  } catch (const TextException&) {
    return;
  }
  RestorePendingInfoPartition(camera);
}

}  // namespace

// Takes the operation lock of the selected camera before the first request of
// an operation, and pins the camera, so that every open of the operation (also
// after the camera restarted) reaches this camera and no other. A camera that
// is not there takes no lock; opening it fails with its own error.
class FW_Updater_USB30::OperationScope {
 public:
  explicit OperationScope(FW_Updater_USB30& updater) : updater_(updater) {
    if (updater_.operation_depth_ == 0) {
      updater_.camera_.PinCamera();
      if (updater_.camera_.IsCameraPinned()) {
        try {
          updater_.operation_lock_ =
              std::make_unique<CameraOperationLock>(updater_.camera_.PinnedPath());
        } catch (...) {
          updater_.camera_.UnpinCamera();
          throw;
        }
      }
    }
    ++updater_.operation_depth_;
  }
  ~OperationScope() {
    if (--updater_.operation_depth_ != 0) return;
    updater_.operation_lock_.reset();
    updater_.camera_.UnpinCamera();
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  FW_Updater_USB30& updater_;
};

// --- Selection

void FW_Updater_USB30::SelectCameraOnBus(int32_t camera_index) {
  camera_.SetCameraIndex(camera_index);
  camera_id = camera_index;
}

void FW_Updater_USB30::SelectCameraByText(const char* wanted, bool by_location) {
  const std::string name = by_location ? "SelectCameraByLocation" : "SelectCameraByPath";
  if (camera_.GetDriver() != USB3_DRV_ZELVIX_USB)
    throw TextException(name + " - Selected driver is not USB3_DRV_ZELVIX_USB");
  const int32_t count = GetCameraOnBusCount();
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<Usb3Device> device = OpenDeviceUSB30(i);
    if (!device) throw TextException(name + " - open device USB3 error");
    char text[261];
    const int copied = by_location ? GetDeviceLocationUSB30(device.get(), text, sizeof text)
                                   : GetDevicePathUSB30(device.get(), text, sizeof text);
    CloseDeviceUSB30(device);
    if (copied != 0) throw TextException(name + " - error on getting USB3 path");
    if (wanted != nullptr && std::strstr(text, wanted) != nullptr) {
      camera_.SetCameraIndex(i);
      if (by_location)
        StoreCameraLocation(wanted);
      else
        StoreCameraPath(wanted);
      return;
    }
    std::printf("%s - not-selected:%s\n", name.c_str(), text);
  }
  throw TextException(name + " - Camera not found");
}

void FW_Updater_USB30::SelectCameraByPath(const char* path) {
  SelectCameraByText(path, false);
}

void FW_Updater_USB30::SelectCameraByLocation(const char* location) {
  SelectCameraByText(location, true);
}

void FW_Updater_USB30::SelectCameraBySN(const char* serial) {
  if (camera_.GetDriver() != USB3_DRV_ZELVIX_USB)
    throw TextException("SelectCameraBySN - Selected driver is not USB3_DRV_ZELVIX_USB");
  const int32_t count = GetCameraOnBusCount();
  for (int32_t i = 0; i < count; ++i) {
    camera_.SetCameraIndex(i);
    camera_.OpenCamera();
    std::string text;
    {
      const CloseOnExit close(camera_);
      RestoreBeforeSelection(camera_);
      text = InfoPartition(ReadInfoPartition(camera_, InfoPartition::kSerialReadSize))
                 .SelectionSerial();
    }
    if (serial != nullptr && text.find(serial) != std::string::npos) {
      StoreCameraSn(serial);
      return;
    }
    std::printf("SelectCameraBySN - not-selected:%s\n", text.c_str());
  }
  throw TextException("SelectCameraBySN - Camera not found");
}

FW_Updater::CameraIdentity FW_Updater_USB30::ReadCameraIdentity() {
  CameraIdentity identity;
  camera_.OpenCamera();
  const CloseOnExit close(camera_);
  char path[261] = {};
  if (GetDevicePathUSB30(camera_.GetDevice(), path, sizeof path) == 0) identity.device_path = path;
  identity.serial =
      InfoPartition(ReadInfoPartition(camera_, InfoPartition::kSerialReadSize)).Serial();
  return identity;
}

int32_t FW_Updater_USB30::GetCameraOnBusCount() {
  return camera_.GetCameraOnBusCount();
}

// --- Reports

void FW_Updater_USB30::GetU3VFlag(uint8_t& flag) {
  const OperationScope operation(*this);
  const bool opened_here = !camera_.IsCameraOpen();
  if (opened_here) OpenCameraForOperation();
  try {
    const InfoPartition partition(ReadInfoPartition(camera_, InfoPartition::kFlagReadSize));
    flag = (partition.DeviceFlags() & InfoPartition::kFlagU3V) != 0 ? 1 : 0;
  } catch (...) {
    if (opened_here) camera_.CloseCamera();
    throw;
  }
  if (opened_here) camera_.CloseCamera();
}

void FW_Updater_USB30::GetCurrentFirmwareVersion(char* buffer, int32_t size) {
  if (buffer == nullptr || size < kMinVersionBuffer)
    throw TextException("Version buffer is too small");
  const OperationScope operation(*this);
  OpenCameraForOperation();
  const CloseOnExit close(camera_);
  const Usb3Target* target = FindUsb3Target(firmware_type);
  if (target == nullptr || target->read_version == nullptr)
    throw TextException("GetCurrentFirmwareVersion: Unsupported firmware type");
  const std::string text = target->read_version(camera_, usb3_camera_kind, size);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
}

// --- The operation flow

FirmwareFile& FW_Updater_USB30::LoadFirmwareFile(uint32_t target_size) {
  if (!IsGiven(file_name)) throw TextException("Invalid filename");
  FirmwareRequest& request = Firmware();
  request.hex_capacity = target_size;
  // A value given in place of the file name still names a file here.
  FirmwareRequest::Loaded& loaded = request.Load(FirmwareRequest::Reading::kFile);
  FirmwareFile& file = loaded.file;
  if (!loaded.loaded) throw TextException("Error loading file");
  if (!loaded.checksum_ok) throw TextException("Error file checksum");
  if (file.GetData() == nullptr) throw TextException("Error getting fw data");
  if (file.GetPayloadSize() == 0) throw TextException("Error zero size of file");
  if (file.GetPayloadSize() > target_size)
    throw TextException("Error invalid file size for selected firmware");
  return file;
}

void FW_Updater_USB30::SetFirmwareTarget() {
  const Usb3Target* target = FindUsb3Target(firmware_type);
  if (target == nullptr) return;
  try {
    Firmware().hex_capacity = target->Locate(MemoryMapOfKind(usb3_camera_kind)).size;
  } catch (const TextException&) {
    // A kind without a memory map: the operation itself says so.
  }
}

std::vector<uint8_t> FW_Updater_USB30::DeviceFlagData(const Usb3Target& target,
                                                      FlashRegion partition,
                                                      std::vector<uint8_t>& before) {
  const uint32_t value = target.flag_always_set ? 1 : FlagValue(file_name);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(std::max(kDeviceInfoBufferSize, partition.size));
  } catch (const std::bad_alloc&) {
    throw TextException("Error allocating space for device_info");
  }
  camera_.ReadDeviceInfo(partition.start, bytes.data(), partition.size, CameraFW::kTargetFlash);
  before = bytes;
  InfoPartition info(std::move(bytes));
  info.PrepareFlagRewrite();
  info.SetDeviceFlag(target.flag_mask, value);
  return info.bytes();
}

void FW_Updater_USB30::OpenCameraForOperation() {
  camera_.OpenCamera();
  try {
    RestorePendingInfoPartition(camera_);
  } catch (...) {
    camera_.CloseCamera();
    throw;
  }
}

bool FW_Updater_USB30::RunOperationFlow(FlowOperation operation) {
  // A camera that needs an emergency boot runs no firmware that could read its
  // flash; a dry run writes nothing, not even a pending partition copy.
  if (operation == FlowOperation::kEmergencyBoot || dry_run)
    camera_.OpenCamera();
  else
    OpenCameraForOperation();
  const CloseOnExit close(camera_);
  const Usb3MemoryMap& map = MemoryMapOfKind(usb3_camera_kind);
  const Usb3Target* target = FindUsb3Target(firmware_type);
  if (target == nullptr || target->source == Usb3DataSource::kNone)
    throw TextException("Unsupported firmware type");
  const FlashRegion region = target->Locate(map);

  std::vector<uint8_t> built;  // data made here rather than loaded
  std::vector<uint8_t> before;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (target->source == Usb3DataSource::kDeviceFlag) {
    built = DeviceFlagData(*target, region, before);
  } else if (operation == FlowOperation::kDump) {
    if (!IsGiven(file_name)) throw TextException("Invalid filename");
    length = region.size;
  } else if (target->source == Usb3DataSource::kMemoryMapRecord) {
    built = MemoryMapRecord(map);
  } else {
    FirmwareFile& file = LoadFirmwareFile(region.size);
    data = file.GetData();
    length = file.GetPayloadSize();
  }
  if (!built.empty()) {
    data = built.data();
    length = static_cast<uint32_t>(built.size());
  }

  Usb3Job job{camera_, *this, region, data, length, start_address, stop_address};
  if (!before.empty()) job.before = &before;
  job.skip_unchanged = skip_unchanged;
  SetTransferCounts({});
  switch (operation) {
    case FlowOperation::kProgram:
      (dry_run ? target->plan : target->program)(job);
      break;
    case FlowOperation::kVerify:
      target->verify(job);
      break;
    case FlowOperation::kEmergencyBoot:
      BootFromMemory(data, length);
      break;
    case FlowOperation::kDump:
      if (!target->can_dump) throw TextException("Invalid file type");
      SerialFlash(camera_, [this](int32_t percent) {
        ReportProgress(percent);
      }).Dump(region, file_name);
      break;
  }
  // Targets without a sector plan move the whole image.
  TransferCounts counts = GetTransferCounts();
  if (operation == FlowOperation::kProgram && !dry_run && counts.bytes_written < 0)
    counts.bytes_written = length;
  if (operation == FlowOperation::kVerify && counts.bytes_verified < 0)
    counts.bytes_verified = length;
  SetTransferCounts(counts);
  ReportProgress(100);
  return true;
}

// --- Operations

bool FW_Updater_USB30::UpdateFirmware() {
  const OperationScope operation(*this);
  // A dry run writes nothing: no steps around the programming, no log lines.
  if (dry_run) return RunOperationFlow(FlowOperation::kProgram);
  const Usb3Target* target = FindUsb3Target(firmware_type);
  if (target != nullptr && target->prepare != nullptr) (this->*target->prepare)();
  // The log reads the firmware before the camera is opened, as the program
  // step will: for the size of its target.
  SetFirmwareTarget();
  LogFirmwareOperation(firmware_type, "started");
  bool programmed = false;
  try {
    programmed = RunOperationFlow(FlowOperation::kProgram);
    if (target != nullptr && target->settle != nullptr) (this->*target->settle)();
  } catch (...) {
    // The camera's log says the update failed before the error goes on; the
    // log never stops the operation, nor replaces its error.
    try {
      LogFirmwareOperation(firmware_type, "failed");
    } catch (...) {
    }
    throw;
  }
  LogFirmwareOperation(firmware_type, programmed ? "finished" : "failed");
  return programmed;
}

void FW_Updater_USB30::VerifyFirmware() {
  const OperationScope operation(*this);
  const Usb3Target* target = FindUsb3Target(firmware_type);
  if (target != nullptr && target->prepare != nullptr) (this->*target->prepare)();
  RunOperationFlow(FlowOperation::kVerify);
}

void FW_Updater_USB30::EmergencyBoot() {
  const OperationScope operation(*this);
  RunOperationFlow(FlowOperation::kEmergencyBoot);
}

void FW_Updater_USB30::DumpFlash() {
  const OperationScope operation(*this);
  RunOperationFlow(FlowOperation::kDump);
}

void FW_Updater_USB30::ResetCamera() {
  std::printf("Resetting Camera\n");
  const OperationScope operation(*this);
  OpenCameraForOperation();
  const CloseOnExit close(camera_);
  // The second generation restarts its MCU with the camera.
  if (usb3_camera_kind == 1) camera_.cpu2SetToReset();
  camera_.ResetDevice();
}

void FW_Updater_USB30::UpgradeFirmware() {
  throw TextException("FW_Updater_USB30::UpgradeFirmware ERROR: Operation is not supported");
}

// --- Steps around an update

void FW_Updater_USB30::PrepareCpu2Update() {
  const int32_t type = firmware_type;
  firmware_type = FW_TYPE_FLAG_CPU2_PREPARE;
  try {
    RunOperationFlow(FlowOperation::kProgram);
  } catch (...) {
    firmware_type = type;
    throw;
  }
  firmware_type = type;
  ResetCamera();
  for (uint32_t i = 0; i < kCpu2RestartWaits; ++i) {
    ReportProgress(0);
    platform::SleepMs(1000);
  }
}

void FW_Updater_USB30::WaitAfterCpu2Update() {
  for (uint32_t i = 0; i < kCpu2SettleWaits; ++i) {
    ReportProgress(100);
    platform::SleepMs(1000);
  }
}

void FW_Updater_USB30::WaitForCpu5Restart() {
  platform::SleepMs(kCpu5StartMs);
  for (int attempt = 0; attempt < kCpu5OpenAttempts; ++attempt) {
    try {
      camera_.OpenCamera();
      camera_.CloseCamera();
      return;
    } catch (const std::exception&) {
      platform::SleepMs(1000);
    }
  }
}

// --- Emergency boot

void FW_Updater_USB30::BootFromMemory(const uint8_t* image, uint32_t length) {
  std::printf("Emergency booting of TK-CPU\n");
  camera_.LoadFW_From_Buffer(image, length);
  camera_.CloseCamera();

  // The controller starts the image and leaves the bus; wait for it to come
  // back. Other cameras on the bus do not count: only the booted one is
  // waited for and opened again.
  std::printf("Waiting for connect1\n");
  const auto absent = [this] {
    return camera_.IsCameraPinned() ? camera_.FindPinnedCamera() < 0
                                    : camera_.GetCameraOnBusCount() == 0;
  };
  for (int wait = 1; absent(); ++wait) {
    platform::SleepMs(1000);
    if (wait > kConnectWaits) {
      std::printf("Waiting for connect1 - TIMEOUT\n");
      throw TextException("Camera not connected");
    }
    ReportProgress(wait * 100 / kConnectWaits);
    std::printf("Waiting for connect1 retry %d\n", wait);
  }

  std::printf("Waiting for opendevice\n");
  platform::SleepMs(500);
  const uint64_t start = platform::GetTickCountMs();
  bool ready = false;
  for (uint64_t elapsed = 0; elapsed < kReopenTimeMs && !ready;
       elapsed = platform::GetTickCountMs() - start) {
    platform::SleepMs(100);
    std::printf("Waiting for opendevice - retry\n");
    // A camera open but not ready is closed before the next attempt.
    camera_.CloseCamera();
    try {
      camera_.OpenCamera();
      std::printf("Waiting for opendevice - open\n");
      ready = camera_.WaitOpenReady();
    } catch (const TextException&) {
    }
    ReportProgress(
        static_cast<int32_t>((platform::GetTickCountMs() - start) * 100 / kReopenTimeMs));
  }
  if (!camera_.IsCameraOpen()) throw TextException("Can not open OpenDeviceUSB30");
  if (!ready) throw TextException("Timeout re-opening device");
}
