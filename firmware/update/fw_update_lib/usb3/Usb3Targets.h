#pragma once
// What each firmware type means on a USB3 camera: one row per type with the
// memory it lives in, where its data comes from, how it is programmed,
// verified and its version read, and the steps around an update. No code
// switches on the type; it looks up the row.

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "firmware/update/fw_update_lib/usb3/CameraFW.h"
#include "firmware/update/fw_update_lib/usb3/Usb3MemoryMap.h"

class FW_Updater_USB30;

// One program, verify or dump of a target, as the rows' functions see it.
struct Usb3Job {
  CameraFW& camera;
  FW_Updater& updater;  // receives the progress
  FlashRegion target;   // start and size of the type's memory
  uint8_t* data;
  uint32_t length;
  uint32_t start_address;  // the command line's address range (CPU4)
  uint32_t stop_address;
  // Device flag types: the information partition as it was read, before the
  // flag was changed in `data`.
  const std::vector<uint8_t>* before = nullptr;
  bool skip_unchanged = false;  // serial flash: change only the sectors that differ

  void Progress(int32_t percent) const { updater.ReportProgress(percent); }
};

// Where a type's data comes from before it is programmed or verified.
enum class Usb3DataSource {
  kNone,             // the type has no memory: it is only reported
  kFile,             // the firmware file
  kMemoryMapRecord,  // the MMDESC record of the camera kind
  kDeviceFlag,       // the information partition with one device flag changed
};

struct Usb3Target {
  int32_t type;
  Usb3DataSource source = Usb3DataSource::kFile;
  // The type's region of the serial flash map, or null for the memory of a
  // microcontroller, given in `memory`.
  FlashRegion Usb3MemoryMap::*region = nullptr;
  FlashRegion memory{};
  uint32_t flag_mask = 0;        // device flag types: the bit they change
  bool flag_always_set = false;  // the CPU2 preparation's flag takes no value
  bool can_dump = false;
  void (*program)(Usb3Job& job) = nullptr;
  void (*verify)(Usb3Job& job) = nullptr;
  // A dry run of program: prints what it would do and cost; writes nothing.
  void (*plan)(Usb3Job& job) = nullptr;
  // The version text of the type; the buffer holds `size` bytes.
  std::string (*read_version)(CameraFW& camera, int32_t kind, int32_t size) = nullptr;
  // Steps of UpdateFirmware around the programming (and before a verify).
  void (FW_Updater_USB30::*prepare)() = nullptr;
  void (FW_Updater_USB30::*settle)() = nullptr;

  FlashRegion Locate(const Usb3MemoryMap& map) const { return region ? map.*region : memory; }
};

// The row of a type, or null when the type means nothing on a USB3 camera.
const Usb3Target* FindUsb3Target(int32_t type);

// The program, verify and dry-run paths of the microcontrollers
// (FW_Updater_USB30_Mcu.cpp). They keep their documented flows whatever the
// options; a dry run names what the flow would erase, write and verify.
void ProgramC2Flash(Usb3Job& job);
void VerifyC2Flash(Usb3Job& job);
void PlanC2Flash(Usb3Job& job);
void ProgramStm32(Usb3Job& job);
void ProgramStm32WithResetLine(Usb3Job& job);
void VerifyStm32(Usb3Job& job);
void PlanStm32(Usb3Job& job);
void ProgramC51Flash(Usb3Job& job);
void VerifyC51Flash(Usb3Job& job);
void PlanC51Flash(Usb3Job& job);
void ProgramC51Eeprom(Usb3Job& job);
void VerifyC51Eeprom(Usb3Job& job);
void PlanC51Eeprom(Usb3Job& job);
