#include "firmware/update/fw_update_lib/api/ModelSteps.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/text_exception.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "firmware/update/fw_update_lib/api/CameraQueries.h"
#include "firmware/update/fw_update_lib/api/ModelFamilies.h"
#include "firmware/update/fw_update_lib/api/bootloaders/BootloaderImages.h"
#include "platform/clock.h"

namespace {

constexpr int32_t kCameraNameSize = 260;

constexpr FirmwareBinary kBuiltInFirmwareBinaries[] = {
    {1, 0x30101, 0x52EF, 0xFA00, kBootloaderT1V30101, sizeof kBootloaderT1V30101},
    {2, 0x30101, 0x37C4, 0xEE00, kBootloaderT2V30101, sizeof kBootloaderT2V30101},
    {3, 0x30161, 0x51EF, 0xFA00, kBootloaderT3V30161A, sizeof kBootloaderT3V30161A},
    {4, 0x30161, 0x3704, 0xEE00, kBootloaderT4V30161A, sizeof kBootloaderT4V30161A},
    {3, 0x30161, 0x51EF, 0xFA00, kBootloaderT3V30161B, sizeof kBootloaderT3V30161B},
    {4, 0x30161, 0x3704, 0xEE00, kBootloaderT4V30161B, sizeof kBootloaderT4V30161B},
    {6, 0x30161, 0x51EF, 0xF980, kBootloaderT5T6V30161, sizeof kBootloaderT5T6V30161},
    {5, 0x30161, 0x51EF, 0xF980, kBootloaderT5T6V30161, sizeof kBootloaderT5T6V30161},
};

std::span<const FirmwareBinary> g_firmware_binaries = kBuiltInFirmwareBinaries;

// The register of the device unit that holds a bootloader's version.
constexpr int kMainBootloaderRegister = 0;
constexpr int kAuxBootloaderRegister = 1;

// The new firmware confirms itself (its firmware-ok mark) while the CPU restarts.
constexpr uint32_t kResetWaitMs = 2000;
// A TR camera leaves the bus while it restarts; it is looked for this often.
constexpr int kReopenAttempts = 20;
constexpr uint32_t kReopenWaitMs = 1000;

// A CPU image carries its version in bytes 6 (major) and 5 (minor).
constexpr uint32_t kVersionMajorAt = 6;
constexpr uint32_t kVersionMinorAt = 5;

}  // namespace

std::span<const FirmwareBinary> GetFirmwareBinaries() {
  return g_firmware_binaries;
}

std::span<const FirmwareBinary> SetFirmwareBinaries(std::span<const FirmwareBinary> rows) {
  const std::span<const FirmwareBinary> previous = g_firmware_binaries;
  g_firmware_binaries =
      rows.empty() ? std::span<const FirmwareBinary>(kBuiltInFirmwareBinaries) : rows;
  return previous;
}

uint16_t BootloaderChecksum(const uint8_t* image, uint32_t size) {
  uint16_t c = 0;
  for (uint32_t i = 0; i < size; ++i) c = static_cast<uint16_t>((c << 1) ^ image[i]);
  return c;
}

void CheckFirmwareBinaries() {
  for (const FirmwareBinary& row : g_firmware_binaries) {
    const uint16_t computed = BootloaderChecksum(row.image, row.size);
    if (computed != row.checksum) {
      std::printf(
          "Checksum of firmware type %d, version 0x%04x calculated 0x%04x is different than real "
          "binary\n",
          row.bootloader_type, row.version, computed);
      throw TextException(
          "Firmware checksum error. Please update version and cheksum in structure "
          "firmware_binaries");
    }
  }
  std::printf("Checksum of all %d firmwares are OK\n",
              static_cast<int>(g_firmware_binaries.size()));
}

uint32_t ReadDeviceUnitRegister(qzAPIplus_Camera& camera, int unit, int register_index) {
  try {
    camera.SetDeviceUnitSelector(unit);
    camera.SetDeviceUnitRegisterSelector(register_index);
    return static_cast<uint32_t>(camera.GetDeviceUnitRegister());
  } catch (const qzAPIplus_Exception&) {
    return 0;  // a camera without the register has no version to show
  }
}

bool IsBootloaderUpdateNeeded(const BootloaderInfo&) {
  std::printf("Bootloader updating is disabled. Not needed.\n");
  return false;
}

void RunStepsBeforeProgramming(ModelStepContext& context) {
  qzAPIplus_Camera& camera = context.camera.camera();
  const std::string name = ReadCameraName(camera);
  if (!CalibDataStructureConverter::IsCameraModelSupported(name.c_str())) {
    std::printf("HandleModelSpecificOperation_BeforeProgramming: No operation required.\n");
    return;
  }
  const std::optional<BootloaderTypes> types = FindModelTraits(name).bootloaders;
  if (!types) {
    char message[512];
    std::snprintf(message, sizeof message,
                  "No bootloader type is defined for this camera family (%.2s) or model (%s)",
                  name.c_str(), name.c_str());
    throw TextException(message);
  }

  // Only the CPU that carries the calibration data has these steps.
  uint32_t associated_type = 0;
  CalibDataStructureConverter::GetAssociatedFwType(name.c_str(), &associated_type);
  if (context.firmware_type != static_cast<int32_t>(associated_type)) return;
  uint32_t unit = 0;
  uint32_t version_selector = 0;
  CalibDataStructureConverter::GetAccocDevUnitSelector(name.c_str(), &unit);
  CalibDataStructureConverter::GetAssocQzFwType(name.c_str(), &version_selector);
  camera.SetVersionSelector(static_cast<int>(version_selector));
  char cpu_version[kCameraNameSize] = {};
  camera.GetVersion(cpu_version, sizeof cpu_version);
  cpu_version[sizeof cpu_version - 1] = '\0';

  // The version of the firmware about to be written, from its image's header
  // (an image too short to have one names none).
  char new_version[16] = {};
  if (context.firmware != nullptr && context.firmware_size > kVersionMajorAt)
    std::snprintf(new_version, sizeof new_version, "%02x.%02x", context.firmware[kVersionMajorAt],
                  context.firmware[kVersionMinorAt]);

  if (!context.skip_eeprom_upgrade) {
    const std::string current = context.current_firmware_version.empty()
                                    ? std::string(cpu_version)
                                    : context.current_firmware_version;
    if (!current.empty())
      context.eeprom.DataUpdate(context.ffs, current.c_str(), new_version,
                                NewVersionSource::kFirmwareFile);
  }

  BootloaderInfo info;
  info.model_id = camera.GetModelId();
  info.main_version =
      ReadDeviceUnitRegister(camera, static_cast<int>(unit), kMainBootloaderRegister);
  if (info.main_version == 0)
    info.aux_version =
        ReadDeviceUnitRegister(camera, static_cast<int>(unit), kAuxBootloaderRegister);
  std::printf("Current bootloader version in camera: %08X, aux: %08X\n", info.main_version,
              info.aux_version);
  info.bootloader_type = types->main_type;
  IsBootloaderUpdateNeeded(info);
}

void RunStepsAfterProgramming(ModelStepContext& context) {
  CameraSelector& selector = context.camera;
  qzAPIplus_Camera& camera = selector.camera();
  const std::string name = ReadCameraName(camera);
  if (!CalibDataStructureConverter::IsCameraModelSupported(name.c_str())) {
    std::printf("HandleModelSpecificOperation_AfterProgramming: No operation required.\n");
    return;
  }
  uint32_t associated_type = 0;
  CalibDataStructureConverter::GetAssociatedFwType(name.c_str(), &associated_type);
  if (context.firmware_type != static_cast<int32_t>(associated_type)) return;

  std::printf("Setting firmware magic by resetting CPU ...   \n");
  camera.SetDeviceReset(1);
  platform::SleepMs(kResetWaitMs);
  std::printf("Resetting CPU done   \n");

  // Some families' cameras leave the bus while their CPU restarts. The model
  // option, not the camera's name, asks for the reopening.
  if (!FindModelTraits(context.model_option).reopen_after_reset) return;
  std::printf("Reopening USB cameras...\n");
  // A handle handed in died with the restart; the reopened one is ours.
  selector.LetGo();
  // The camera comes back as itself, not necessarily at its old index: another
  // camera may stand there meanwhile. It is looked for by the serial number it
  // reported when it was opened, and so is the camera that the operation log
  // writes to from now on. (Without a serial the selection is all there is.)
  const std::string serial = selector.opened_serial();
  if (!serial.empty() && !selector.forced_sne()) {
    selector.SelectBySerial(serial.c_str());
    context.reselected_serial = serial;
  }
  for (int left = kReopenAttempts; left > 0; --left) {
    platform::SleepMs(kReopenWaitMs);
    std::printf("Trying to reopen...(%d)\n", left);
    // Any failure of an attempt is the camera not being back yet.
    try {
      // A forced SNE goes with an index: the camera's index is found by serial.
      if (!serial.empty() && selector.forced_sne()) {
        const int index = CameraSelector::FindIndexBySerial(serial);
        if (index < 0) continue;
        selector.SelectById(static_cast<uint32_t>(index));
        context.reselected_index = index;
      }
      selector.Open();
    } catch (const qzAPIplus_Exception&) {
      continue;
    } catch (const TextException&) {
      continue;
    }
    if (camera.IsOpen()) {
      std::printf("Reopened OK\n");
      return;
    }
  }
  throw TextException("Timeout of camera opening.");
}
