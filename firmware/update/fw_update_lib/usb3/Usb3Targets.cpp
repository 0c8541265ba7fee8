/*
 * Describes, for each firmware type code, how the USB3 updater programs, verifies and plans a
 * target and reads its version, in one constant table that FindUsb3Target searches. Serial-flash
 * targets find their place through a member pointer into the camera kind's memory map, and each
 * call builds its own SerialFlash with a progress callback that forwards to the job.
 * Microcontroller targets name their own functions and a fixed memory range, plus optional
 * FW_Updater_USB30 prepare and settle steps. Device flags rewrite the information partition, and
 * reported types carry only a version reader.
 */
#include "firmware/update/fw_update_lib/usb3/Usb3Targets.h"

#include <cstdio>
#include <iterator>

#include "common/little_endian.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "firmware/update/fw_update_lib/usb3/InfoPartition.h"
#include "firmware/update/fw_update_lib/usb3/InfoPartitionRecovery.h"
#include "firmware/update/fw_update_lib/usb3/SerialFlash.h"

namespace {

// --- The serial flash

ProgressFn ProgressOf(const Usb3Job& job) {
  // The lambda holds the job by reference, so it may be called only while the job lives. Each
  // SerialFlash here is local to a single call, so it never outlives the job.
  return [&job](int32_t percent) { job.Progress(percent); };
}

// What a programming of the region moved, by sectors, for the run's report.
FW_Updater::TransferCounts CountsOf(const SectorPlan& plan, const FlashImage& image) {
  FW_Updater::TransferCounts counts;
  if (plan.sectors() == 0) {  // a region smaller than a sector: written whole
    counts.bytes_written = image.length;
    counts.bytes_skipped = 0;
    counts.bytes_verified = image.length;
    return counts;
  }
  counts.bytes_written = 0;
  counts.sectors_written = 0;
  counts.sectors_verified = 0;
  // A kept sector adds nothing. Any other sector counts as written, but only one with a write adds
  // its bytes and a verified sector. Example: five sectors, two of them kept and one of the other
  // three without a write, give sectors_written 3, sectors_verified 2 and sectors_skipped 2.
  for (uint32_t k = 0; k < plan.sectors(); ++k) {
    const SectorStep& step = plan.step(k);
    if (step.Kept()) continue;
    ++counts.sectors_written;
    if (!step.write) continue;
    counts.bytes_written += image.WrittenEnd(k) - image.WrittenBegin(k);
    ++counts.sectors_verified;
  }
  // Bytes outside the written sectors count as skipped: a 10000-byte image whose written sectors
  // cover 6000 bytes reports 4000 skipped.
  counts.bytes_skipped = image.length - counts.bytes_written;
  counts.bytes_verified = counts.bytes_written;
  counts.sectors_skipped = plan.sectors() - counts.sectors_written;
  return counts;
}

void ProgramFlash(Usb3Job& job, bool first_bytes_last) {
  SerialFlash flash(job.camera, ProgressOf(job));
  const FlashImage image{job.target, job.data, job.length, first_bytes_last};
  // With skip_unchanged, ProgramChanged returns the plan it followed and the counts come from that
  // plan. Otherwise the whole image is programmed and counted as SectorPlan::Full.
  if (job.skip_unchanged) {
    const SectorPlan plan =
        flash.ProgramChanged(job.target, job.data, job.length, first_bytes_last);
    job.updater.SetTransferCounts(CountsOf(plan, image));
  } else {
    flash.Program(job.target, job.data, job.length, first_bytes_last);
    job.updater.SetTransferCounts(CountsOf(SectorPlan::Full(image), image));
  }
}

void ProgramSerialFlash(Usb3Job& job) {
  ProgramFlash(job, false);
}

// The controller's boot image: its first two bytes go last.
void ProgramBootImage(Usb3Job& job) {
  ProgramFlash(job, true);
}

void PlanSerialFlash(Usb3Job& job) {
  // Takes the same arguments as ProgramSerialFlash, with skip_unchanged passed on instead of
  // choosing between two calls.
  SerialFlash(job.camera, ProgressOf(job))
      .PlanProgram(job.target, job.data, job.length, false, job.skip_unchanged);
}

void PlanBootImage(Usb3Job& job) {
  SerialFlash(job.camera, ProgressOf(job))
      .PlanProgram(job.target, job.data, job.length, true, job.skip_unchanged);
}

// The information partition is kept on the host while it is rewritten.
void ProgramInfoPartition(Usb3Job& job) {
  // RewriteInfoPartition needs job.before, so a job without it is refused as an unsupported type.
  if (job.before == nullptr) throw TextException("Unsupported firmware type");
  RewriteInfoPartition(job, *job.before);
}

// Device flag types compare the partition as just changed in memory.
void VerifySerialFlash(Usb3Job& job) {
  SerialFlash(job.camera, ProgressOf(job)).Verify(job.target.start, job.data, job.length);
}

// --- Versions

std::string Format(const char* format, unsigned a, unsigned b) {
  char text[32];
  // Every result here is short; snprintf cuts anything longer than 31 characters.
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string ControllerVersion(CameraFW& camera, int32_t, int32_t) {
  const uint16_t v = camera.GetCpuVersion();
  // High byte first, in upper-case hex: 0x0312 gives "03.12".
  return Format("%02X.%02X", v / 256u, v % 256u);
}

std::string Stm32Version(CameraFW& camera, int32_t, int32_t) {
  const uint16_t v = camera.GetStm32FirmwareVersion();
  return Format("%02X.%02X", v / 256u, v % 256u);
}

std::string C51FlashVersion(CameraFW& camera, int32_t, int32_t) {
  const uint32_t v = camera.GetC51FlashVersion();
  // Only the low 16 bits are shown, in lower case: 0x00011A0B gives "1a.0b".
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
// The table is indexed by camera kind, so only kinds 0 to 3 have an FPGA version here. A 2-byte
// register leaves the upper two bytes of the read buffer at zero.
constexpr FpgaVersionRegister kFpgaVersionRegisters[] = {{1, 2}, {11, 4}, {1, 2}, {1, 4}};

std::string FpgaVersion(CameraFW& camera, int32_t kind, int32_t) {
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kFpgaVersionRegisters)))
    throw TextException("GetCurrentFirmwareVersion: Unsupported camera type");
  const FpgaVersionRegister& r = kFpgaVersionRegisters[kind];
  uint8_t bytes[4] = {};
  camera.ReadDeviceInfo(r.number, bytes, r.bytes, CameraFW::kTargetFpga);
  const uint32_t v = ReadLe32(bytes);
  // A 2-byte register reading 34 12 gives v = 0x1234 and "12.34". A 4-byte value above 0xFFFF
  // prints more than two digits before the dot.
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
  // The fields print in decimal: header[11] = 1, header[10] = 2 and a build of 300 give
  // "01.02.300".
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", header[11], header[10], ReadLe16(&header[8]));
  return text;
}

// The FPGA's chip id: unlocked by three register writes, then read from
// registers 31, 30 and 29.
std::string FpgaChipId(CameraFW& camera, int32_t, int32_t size) {
  // The result is twelve hex characters, three words of four each. A size below 20 is refused
  // before any register is touched.
  if (size < 20) throw TextException("Small buffer for id");
  // Written in this order to registers 29, 30 and 31.
  constexpr uint16_t kUnlock[3] = {0x0000, 0x47A9, 0x0001};
  for (uint32_t i = 0; i < 3; ++i) {
    uint8_t value[2];
    WriteLe16(value, kUnlock[i]);
    camera.WriteSPI(29 + i, value, 2, CameraFW::kTargetFpga);
  }
  std::string text;
  // Read from the highest register down, so the word from register 31 leads the text.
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
  // The twelve bytes print as 24 lower-case hex characters, in the order received.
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

using Program = void (*)(Usb3Job&);
using Version = std::string (*)(CameraFW&, int32_t, int32_t);
using Step = void (FW_Updater_USB30::*)();
using Region = FlashRegion Usb3MemoryMap::*;

// A firmware file in a region of the serial flash.
constexpr Usb3Target InFlash(int32_t type, Region region, Version version) {
  return {.type = type,
          .region = region,
          .program = ProgramSerialFlash,
          .verify = VerifySerialFlash,
          .plan = PlanSerialFlash,
          .read_version = version};
}

// The controller's boot image in its region of the serial flash.
constexpr Usb3Target BootImage(int32_t type, Region region, Version version) {
  return {.type = type,
          .region = region,
          .program = ProgramBootImage,
          .verify = VerifySerialFlash,
          .plan = PlanBootImage,
          .read_version = version};
}

// A firmware file in the memory of a microcontroller.
constexpr Usb3Target InMcu(int32_t type, FlashRegion memory, Program program, Program verify,
                           Program plan, Version version, Step prepare = nullptr,
                           Step settle = nullptr) {
  return {.type = type,
          .memory = memory,
          .program = program,
          .verify = verify,
          .plan = plan,
          .read_version = version,
          .prepare = prepare,
          .settle = settle};
}

// A device flag of the information partition, set from the value given.
constexpr Usb3Target DeviceFlag(int32_t type, uint32_t mask, bool always_set = false) {
  // Every device flag shares the information-partition region, its rewrite, its verify and its
  // plan; only the mask and flag_always_set differ.
  return {.type = type,
          .source = Usb3DataSource::kDeviceFlag,
          .region = &Usb3MemoryMap::info_partition,
          .flag_mask = mask,
          .flag_always_set = always_set,
          .program = ProgramInfoPartition,
          .verify = VerifySerialFlash,
          .plan = PlanSerialFlash};
}

// A type that is only reported.
constexpr Usb3Target Reported(int32_t type, Version version) {
  // A reported type names no region and no program, verify or plan function, only the source kNone
  // and a version reader.
  return {.type = type, .source = Usb3DataSource::kNone, .read_version = version};
}

constexpr FlashRegion kStm32Flash{0x8000000, 0x80000};
constexpr FlashRegion kC51Memory{0, 0x10000};
constexpr FlashRegion kC2Flash{0, 0x2000};

// The memory map itself, from the record of the camera kind: the one type
// that can be dumped.
constexpr Usb3Target kMemoryMap{.type = FW_TYPE_MMDESC,
                                .source = Usb3DataSource::kMemoryMapRecord,
                                .region = &Usb3MemoryMap::mmdesc,
                                .can_dump = true,
                                .program = ProgramSerialFlash,
                                .verify = VerifySerialFlash,
                                .plan = PlanSerialFlash};

// Each type appears once; FindUsb3Target would return only the first of a duplicate. CPU2 and CPU5
// share the STM32 flash range, and CPU3 and CPU4 share the C51 range, but they differ in their
// functions and steps. MCU1 has no version reader.
const Usb3Target kTargets[] = {
    BootImage(FW_TYPE_CPU1, &Usb3MemoryMap::cpu1, ControllerVersion),
    InMcu(FW_TYPE_CPU2, kStm32Flash, ProgramStm32, VerifyStm32, PlanStm32, Stm32Version,
          &FW_Updater_USB30::PrepareCpu2Update, &FW_Updater_USB30::WaitAfterCpu2Update),
    InMcu(FW_TYPE_CPU3, kC51Memory, ProgramC51Flash, VerifyC51Flash, PlanC51Flash, C51FlashVersion),
    InMcu(FW_TYPE_CPU4, kC51Memory, ProgramC51Eeprom, VerifyC51Eeprom, PlanC51Eeprom,
          C51EepromVersion),
    InMcu(FW_TYPE_CPU5, kStm32Flash, ProgramStm32WithResetLine, VerifyStm32, PlanStm32,
          Stm32Version, nullptr, &FW_Updater_USB30::WaitForCpu5Restart),
    InMcu(FW_TYPE_MCU1, kC2Flash, ProgramC2Flash, VerifyC2Flash, PlanC2Flash, nullptr),
    InFlash(FW_TYPE_FPGA1, &Usb3MemoryMap::fpga1, FpgaVersion),
    InFlash(FW_TYPE_FPGA2, &Usb3MemoryMap::fpga2, FpgaVersion),
    InFlash(FW_TYPE_XMLMAN, &Usb3MemoryMap::xmlman, XmlManifestVersion),
    kMemoryMap,
    DeviceFlag(FW_TYPE_FLAG_U3V, InfoPartition::kFlagU3V),
    DeviceFlag(FW_TYPE_FLAG_U2F, InfoPartition::kFlagU2F),
    DeviceFlag(FW_TYPE_FLAG_CPU2_PREPARE, InfoPartition::kFlagCpu2Update, true),
    DeviceFlag(FW_TYPE_REST_INFO, 0),
    Reported(FW_TYPE_SID1, FpgaChipId),
    Reported(FW_TYPE_SID2, Stm32UniqueId),
};

}  // namespace

const Usb3Target* FindUsb3Target(int32_t type) {
  // A linear scan over the sixteen entries. The returned pointer refers to static storage, and an
  // unknown type yields null.
  for (const Usb3Target& target : kTargets)
    if (target.type == type) return &target;
  return nullptr;
}
