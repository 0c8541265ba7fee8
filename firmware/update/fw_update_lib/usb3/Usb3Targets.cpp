#include "usb3/Usb3Targets.h"

#include <cstdio>
#include <iterator>

#include "common/little_endian.h"
#include "common/text_exception.h"
#include "usb3/FW_Updater_USB30.h"
#include "usb3/InfoPartition.h"
#include "usb3/SerialFlash.h"

namespace {

// --- The serial flash

ProgressFn ProgressOf(const Usb3Job& job) {
  return [&job](int32_t percent) { job.Progress(percent); };
}

void ProgramSerialFlash(Usb3Job& job) {
  SerialFlash(job.camera, ProgressOf(job)).Program(job.target, job.data, job.length, false);
}

// The controller's boot image: its first two bytes go last.
void ProgramBootImage(Usb3Job& job) {
  SerialFlash(job.camera, ProgressOf(job)).Program(job.target, job.data, job.length, true);
}

// Device flag types compare the partition as just changed in memory.
void VerifySerialFlash(Usb3Job& job) {
  SerialFlash(job.camera, ProgressOf(job)).Verify(job.target.start, job.data, job.length);
}

// --- Versions

std::string Format(const char* format, unsigned a, unsigned b) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string ControllerVersion(CameraFW& camera, int32_t, int32_t) {
  const uint16_t v = camera.GetCpuVersion();
  return Format("%02X.%02X", v / 256u, v % 256u);
}

std::string Stm32Version(CameraFW& camera, int32_t, int32_t) {
  const uint16_t v = camera.GetStm32FirmwareVersion();
  return Format("%02X.%02X", v / 256u, v % 256u);
}

std::string C51FlashVersion(CameraFW& camera, int32_t, int32_t) {
  const uint32_t v = camera.GetC51FlashVersion();
  return Format("%02x.%02x", (v >> 8) & 0xFF, v & 0xFF);
}

std::string C51EepromVersion(CameraFW& camera, int32_t, int32_t) {
  const uint32_t v = camera.GetC51EepromVersion();
  return Format("%02x.%02x", (v >> 8) & 0xFF, v & 0xFF);
}

// The FPGA's version register of each camera kind.
struct FpgaVersionRegister {
  uint32_t number;
  uint32_t bytes;
};
constexpr FpgaVersionRegister kFpgaVersionRegisters[] = {{1, 2}, {11, 4}, {1, 2}, {1, 4}};

std::string FpgaVersion(CameraFW& camera, int32_t kind, int32_t) {
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kFpgaVersionRegisters)))
    throw TextException("GetCurrentFirmwareVersion: Unsupported camera type");
  const FpgaVersionRegister& r = kFpgaVersionRegisters[kind];
  uint8_t bytes[4] = {};
  camera.ReadDeviceInfo(r.number, bytes, r.bytes, CameraFW::kTargetFpga);
  const uint32_t v = ReadLe32(bytes);
  return Format("%02X.%02X", v >> 8, v % 256);
}

// The manifest's version lies in its header: minor and major at bytes 10 and
// 11, the build at 8. It is read from the kind's XMLMAN region, where the
// manifest was programmed.
std::string XmlManifestVersion(CameraFW& camera, int32_t kind, int32_t) {
  uint8_t header[72];
  camera.ReadDeviceInfo(MemoryMapOfKind(kind).xmlman.start, header, sizeof header,
                        CameraFW::kTargetFlash);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", header[11], header[10], ReadLe16(&header[8]));
  return text;
}

// The FPGA's chip id: unlocked by three register writes, then read from
// registers 31, 30 and 29.
std::string FpgaChipId(CameraFW& camera, int32_t, int32_t size) {
  if (size < 20) throw TextException("Small buffer for id");
  constexpr uint16_t kUnlock[3] = {0x0000, 0x47A9, 0x0001};
  for (uint32_t i = 0; i < 3; ++i) {
    uint8_t value[2];
    WriteLe16(value, kUnlock[i]);
    camera.WriteSPI(29 + i, value, 2, CameraFW::kTargetFpga);
  }
  std::string text;
  for (uint32_t r = 31; r >= 29; --r) {
    uint8_t value[2] = {};
    camera.ReadDeviceInfo(r, value, 2, CameraFW::kTargetFpga);
    char word[8];
    std::snprintf(word, sizeof word, "%04x", ReadLe16(value));
    text += word;
  }
  return text;
}

std::string Stm32UniqueId(CameraFW& camera, int32_t, int32_t) {
  uint8_t sid[12];
  camera.GetSID_From_STM32F4XX(sid, sizeof sid);
  std::string text;
  for (uint8_t byte : sid) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// --- The table

using M = Usb3MemoryMap;
using S = Usb3DataSource;
using U = FW_Updater_USB30;
constexpr FlashRegion kStm32Flash{0x8000000, 0x80000};
constexpr FlashRegion kC51Memory{0, 0x10000};
constexpr FlashRegion kC2Flash{0, 0x2000};

const Usb3Target kTargets[] = {
    {FW_TYPE_CPU1,
     S::kFile,
     &M::cpu1,
     {},
     0,
     false,
     false,
     ProgramBootImage,
     VerifySerialFlash,
     ControllerVersion,
     nullptr,
     nullptr},
    {FW_TYPE_CPU2, S::kFile, nullptr, kStm32Flash, 0, false, false, ProgramStm32, VerifyStm32,
     Stm32Version, &U::PrepareCpu2Update, &U::WaitAfterCpu2Update},
    {FW_TYPE_CPU3, S::kFile, nullptr, kC51Memory, 0, false, false, ProgramC51Flash, VerifyC51Flash,
     C51FlashVersion, nullptr, nullptr},
    {FW_TYPE_CPU4, S::kFile, nullptr, kC51Memory, 0, false, false, ProgramC51Eeprom,
     VerifyC51Eeprom, C51EepromVersion, nullptr, nullptr},
    {FW_TYPE_CPU5, S::kFile, nullptr, kStm32Flash, 0, false, false, ProgramStm32WithResetLine,
     VerifyStm32, Stm32Version, nullptr, &U::WaitForCpu5Restart},
    {FW_TYPE_MCU1, S::kFile, nullptr, kC2Flash, 0, false, false, ProgramC2Flash, VerifyC2Flash,
     nullptr, nullptr, nullptr},
    {FW_TYPE_FPGA1,
     S::kFile,
     &M::fpga1,
     {},
     0,
     false,
     false,
     ProgramSerialFlash,
     VerifySerialFlash,
     FpgaVersion,
     nullptr,
     nullptr},
    {FW_TYPE_FPGA2,
     S::kFile,
     &M::fpga2,
     {},
     0,
     false,
     false,
     ProgramSerialFlash,
     VerifySerialFlash,
     FpgaVersion,
     nullptr,
     nullptr},
    {FW_TYPE_XMLMAN,
     S::kFile,
     &M::xmlman,
     {},
     0,
     false,
     false,
     ProgramSerialFlash,
     VerifySerialFlash,
     XmlManifestVersion,
     nullptr,
     nullptr},
    {FW_TYPE_MMDESC,
     S::kMemoryMapRecord,
     &M::mmdesc,
     {},
     0,
     false,
     true,
     ProgramSerialFlash,
     VerifySerialFlash,
     nullptr,
     nullptr,
     nullptr},
    {FW_TYPE_FLAG_U3V,
     S::kDeviceFlag,
     &M::info_partition,
     {},
     InfoPartition::kFlagU3V,
     false,
     false,
     ProgramSerialFlash,
     VerifySerialFlash,
     nullptr,
     nullptr,
     nullptr},
    {FW_TYPE_FLAG_U2F,
     S::kDeviceFlag,
     &M::info_partition,
     {},
     InfoPartition::kFlagU2F,
     false,
     false,
     ProgramSerialFlash,
     VerifySerialFlash,
     nullptr,
     nullptr,
     nullptr},
    {FW_TYPE_FLAG_CPU2_PREPARE,
     S::kDeviceFlag,
     &M::info_partition,
     {},
     InfoPartition::kFlagCpu2Update,
     true,
     false,
     ProgramSerialFlash,
     VerifySerialFlash,
     nullptr,
     nullptr,
     nullptr},
    {FW_TYPE_REST_INFO,
     S::kDeviceFlag,
     &M::info_partition,
     {},
     0,
     false,
     false,
     ProgramSerialFlash,
     VerifySerialFlash,
     nullptr,
     nullptr,
     nullptr},
    {FW_TYPE_SID1,
     S::kNone,
     nullptr,
     {},
     0,
     false,
     false,
     nullptr,
     nullptr,
     FpgaChipId,
     nullptr,
     nullptr},
    {FW_TYPE_SID2,
     S::kNone,
     nullptr,
     {},
     0,
     false,
     false,
     nullptr,
     nullptr,
     Stm32UniqueId,
     nullptr,
     nullptr},
};

}  // namespace

const Usb3Target* FindUsb3Target(int32_t type) {
  for (const Usb3Target& target : kTargets)
    if (target.type == type) return &target;
  return nullptr;
}
