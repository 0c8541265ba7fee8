#pragma once
// The steps around programming that depend on the camera's model: before the
// write, the EEPROM calibration data is upgraded for the new firmware and the
// bootloader versions are read; after it, the CPU is reset so that the new
// firmware confirms itself, and cameras that leave the bus meanwhile are
// opened again. Also the bootloader images the updater carries, and their
// checksum self-check.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "firmware/update/fw_update_lib/api/CameraSelector.h"
#include "firmware/update/fw_update_lib/api/EepromSession.h"
#include "firmware/update/fw_update_lib/api/FfsTransfer.h"

// What the steps work on: the open camera, the request and its options.
struct ModelStepContext {
  CameraSelector& camera;  // open; reopened after the reset
  FfsTransfer& ffs;        // the open camera's transfers
  EepromSession& eeprom;   // upgrades the calibration data before the write
  int32_t firmware_type = 0;
  // The firmware about to be written (its header names its version); null
  // when there is none.
  const uint8_t* firmware = nullptr;
  uint32_t firmware_size = 0;
  bool skip_eeprom_upgrade = false;      // --skip_eeprom_upgrade
  std::string current_firmware_version;  // --cur_fw_ver
  std::string model_option;              // --model: it asks for the reopening

  // What the reopening selected: the camera's serial number, or under a forced
  // SNE its index. The updater keeps its own record of the selection by them.
  std::optional<std::string> reselected_serial = std::nullopt;
  std::optional<int32_t> reselected_index = std::nullopt;
};

// HandleModelSpecificOperation_BeforeProgramming and _AfterProgramming.
void RunStepsBeforeProgramming(ModelStepContext& context);
void RunStepsAfterProgramming(ModelStepContext& context);

// What the camera's device unit tells of its bootloaders.
struct BootloaderInfo {
  uint32_t main_version = 0;
  uint32_t aux_version = 0;  // 0 when not read
  int32_t bootloader_type = 0;
  int32_t model_id = 0;
};

// One bootloader image the updater carries: where it lies in its CPU firmware
// file, and the checksum its bytes must have.
struct FirmwareBinary {
  int32_t bootloader_type;
  uint32_t version;
  uint16_t checksum;
  uint32_t ffs_offset;
  const uint8_t* image;
  uint32_t size;
};

// The carried images, in their table's order.
std::span<const FirmwareBinary> GetFirmwareBinaries();
// Installs `rows` for the code under test and returns the ones replaced; an
// empty span restores the built-in table. The rows must outlive their use.
std::span<const FirmwareBinary> SetFirmwareBinaries(std::span<const FirmwareBinary> rows);

// A register of a device unit; 0 when it cannot be read.
uint32_t ReadDeviceUnitRegister(qzAPIplus_Camera& camera, int unit, int register_index);
// Whether the camera's bootloader is to be replaced: bootloader updating is
// disabled, so never (it says so).
bool IsBootloaderUpdateNeeded(const BootloaderInfo& info);

// c = ((c << 1) ^ byte) over the image, truncated to 16 bits: only the last 16
// bytes count.
uint16_t BootloaderChecksum(const uint8_t* image, uint32_t size);

// Checks every carried image against the checksum of its row; prints what it
// found and fails on the first mismatch.
void CheckFirmwareBinaries();
