// The program and verify paths of the camera's microcontrollers: the C2 MCU
// (MCU1), the STM32 (CPU2, CPU5) and the C51 of the TR cameras (its flash,
// CPU3, and its EEPROM, CPU4).

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/usb3/SerialFlash.h"
#include "firmware/update/fw_update_lib/usb3/Usb3Targets.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kC2PageSize = 512;
constexpr uint32_t kStm32Base = 0x8000000;
constexpr uint32_t kStm32Sectors[8] = {0x4000,  0x4000,  0x4000,  0x4000,
                                       0x10000, 0x20000, 0x20000, 0x20000};
constexpr uint32_t kStm32FlashSize = 0x80000;
constexpr uint32_t kVerifyBlock = 64;
constexpr uint32_t kC51FlashVerifyBlock = 512;
constexpr uint32_t kEraseWaitMs = 1000;
constexpr uint32_t kC51RestartWaitMs = 1000;
constexpr int kC51ReopenAttempts = 11;

void Compare(Usb3Job& job, const BlockReader& read, uint32_t block, const uint8_t* expected,
             uint32_t length) {
  VerifyInBlocks(read, block, expected, length, [&job](int32_t percent) { job.Progress(percent); });
}

[[noreturn]] void InvalidSize() {
  throw TextException("Error invalid file size for selected firmware");
}

// --- C2 MCU

void CompareC2(Usb3Job& job) {
  Compare(
      job,
      [&job](uint32_t offset, uint8_t* out, uint32_t length, bool first) {
        job.camera.c2iRead(offset, out, length, first);
      },
      kVerifyBlock, job.data, job.length);
}

// --- STM32

void CompareStm32(Usb3Job& job) {
  Compare(
      job,
      [&job](uint32_t offset, uint8_t* out, uint32_t length, bool first) {
        job.camera.cpu2Read(kStm32Base + offset, out, length, first);
      },
      kVerifyBlock, job.data, job.length);
}

void ProgramStm32Image(Usb3Job& job, bool reset_line) {
  std::printf("FW flash erase wait\n");
  platform::SleepMs(kEraseWaitMs);
  std::printf("FW flash erasing\n");
  uint32_t erased = 0;
  for (uint32_t sector = 0; sector < std::size(kStm32Sectors); ++sector) {
    job.camera.cpu2PageErase(sector, sector == 0);
    erased += kStm32Sectors[sector];
    job.Progress(static_cast<int32_t>(uint64_t{erased} * 33 / kStm32FlashSize));
  }
  std::printf("FW flash programming\n");
  job.camera.cpu2Write(kStm32Base, job.data, job.length, false);
  CompareStm32(job);
  job.Progress(100);
  if (reset_line) job.camera.cpu2SetToReset();
  job.camera.ResetDevice();
}

// --- C51 MCU

// A C51 image states how many of its bytes to program: bytes 1 and 2, high
// byte first. A count beyond the file would program whatever lies after it
// in memory, and a count of 0 would program nothing and report success.
uint32_t C51ImageLength(const Usb3Job& job) {
  const uint32_t n = job.length >= 3 ? job.data[1] * 256u + job.data[2] : 0;
  if (n == 0 || n > job.length) InvalidSize();
  return n;
}

void CompareC51Flash(Usb3Job& job, uint32_t n) {
  Compare(
      job,
      [&job](uint32_t offset, uint8_t* out, uint32_t length, bool) {
        job.camera.c51ReadFlash(offset, out, length);
      },
      kC51FlashVerifyBlock, job.data, n);
}

// The EEPROM range of a CPU4 write: [start, stop) of the file, where a stop
// of 0 means the file's end. A stop beyond the file, and a start at or beyond
// the stop (a range that would write nothing and still end in success), are
// refused before anything is written.
struct EepromRange {
  uint32_t start;
  uint32_t stop;
};

EepromRange C51EepromRange(const Usb3Job& job) {
  const uint32_t stop = job.stop_address == 0 ? job.length : job.stop_address;
  if (stop > job.length || job.start_address >= stop) InvalidSize();
  return {job.start_address, stop};
}

void CompareC51Eeprom(Usb3Job& job, EepromRange range) {
  Compare(
      job,
      [&job, range](uint32_t offset, uint8_t* out, uint32_t length, bool) {
        job.camera.ReadEepromC51_TR(range.start + offset, out, length);
      },
      kVerifyBlock, job.data + range.start, range.stop - range.start);
}

// What a dry run says of a microcontroller: its documented flow, in bytes.
void PrintMcuPlan(uint32_t erased, uint32_t written, uint32_t verified) {
  std::printf("Dry run plan: documented flow: erase %u bytes, write %u bytes, verify %u bytes\n",
              erased, written, verified);
  std::printf("Dry run estimate: the microcontroller's device time is not modelled\n");
}

}  // namespace

void PlanC2Flash(Usb3Job& job) {
  PrintMcuPlan(job.target.size, job.target.size, job.length);
}

void PlanStm32(Usb3Job& job) {
  PrintMcuPlan(kStm32FlashSize, job.length, job.length);
}

void PlanC51Flash(Usb3Job& job) {
  const uint32_t n = C51ImageLength(job);
  PrintMcuPlan(n, n, n);
}

// The EEPROM is written in place, without an erase.
void PlanC51Eeprom(Usb3Job& job) {
  const EepromRange range = C51EepromRange(job);
  PrintMcuPlan(0, range.stop - range.start, range.stop - range.start);
}

void ProgramC2Flash(Usb3Job& job) {
  std::printf("FW flash erasing\n");
  const uint32_t pages = job.target.size / kC2PageSize;
  for (uint32_t page = 0; page < pages; ++page) {
    job.camera.c2iPageErase(page);
    std::printf("FW flash erasing - sect:%d\n", static_cast<int>(page));
    job.Progress(static_cast<int32_t>(page * 33 / pages));
  }
  std::printf("FW flash programming\n");
  // The whole flash is written: a shorter image ends in erased bytes, never in
  // whatever follows the file in memory.
  std::vector<uint8_t> image(job.target.size, 0xFF);
  std::copy_n(job.data, std::min(job.length, job.target.size), image.begin());
  job.camera.c2iWrite(0, image.data(), job.target.size, true);
  job.Progress(66);
  CompareC2(job);
}

void VerifyC2Flash(Usb3Job& job) {
  CompareC2(job);
}

void ProgramStm32(Usb3Job& job) {
  ProgramStm32Image(job, false);
}

// CPU5 restarts the MCU through its reset line before the camera restarts.
void ProgramStm32WithResetLine(Usb3Job& job) {
  ProgramStm32Image(job, true);
}

void VerifyStm32(Usb3Job& job) {
  CompareStm32(job);
  job.Progress(100);
  job.camera.ResetDevice();
}

// The C51 starts its new firmware and the camera leaves the bus for a while;
// it is verified once it can be opened again.
void ProgramC51Flash(Usb3Job& job) {
  const uint32_t n = C51ImageLength(job);
  std::printf("FW flash erase wait\n");
  platform::SleepMs(kEraseWaitMs);
  std::printf("FW flash erasing\n");
  job.camera.c51Erase(n);
  std::printf("Done\n");
  std::printf("FW flash programming\n");
  job.camera.c51WriteFlash(0, job.data, n);
  std::printf("Done\n");
  platform::SleepMs(kC51RestartWaitMs);
  job.camera.CloseCamera();
  bool open = false;
  for (int attempt = 0; attempt < kC51ReopenAttempts && !open; ++attempt) {
    platform::SleepMs(kC51RestartWaitMs);
    try {
      job.camera.OpenCamera();
      open = true;
    } catch (const TextException&) {
    }
  }
  // An update that cannot be verified is not reported as done.
  if (!open) {
    std::printf("Couldn't not open camera, might be damaged\n");
    throw TextException("Camera not reopened after CPU3 programming; firmware not verified");
  }
  CompareC51Flash(job, n);
  job.Progress(100);
}

void VerifyC51Flash(Usb3Job& job) {
  CompareC51Flash(job, C51ImageLength(job));
  job.Progress(100);
}

void ProgramC51Eeprom(Usb3Job& job) {
  const EepromRange range = C51EepromRange(job);
  std::printf("FW flash programming\n");
  job.camera.WriteEepromC51_TR(range.start, job.data + range.start, range.stop - range.start);
  CompareC51Eeprom(job, range);
  job.Progress(100);
}

void VerifyC51Eeprom(Usb3Job& job) {
  CompareC51Eeprom(job, C51EepromRange(job));
  job.Progress(100);
}
