#pragma once
// The chip logic of the camera's serial flash over CameraFW, which keeps the
// request sequences of each controller generation: erasing a region sector by
// sector, programming it in 64-byte pieces (a boot image's first two bytes
// last), reading it back, and the read-back check shared by every target.
// Progress runs in thirds: erase 0 to 33 %, write 33 to 66 %, verify 67 to
// 100 %. With compare-before-write the region is read first and only the
// sectors that differ are changed (SectorPlan), in whole flash pages where the
// controller writes them in one block; the comparison takes 0 to 33 %, the
// changes the rest.

#include <cstdint>
#include <functional>

#include "firmware/update/fw_update_lib/usb3/CameraFW.h"
#include "firmware/update/fw_update_lib/usb3/SectorPlan.h"
#include "firmware/update/fw_update_lib/usb3/Usb3MemoryMap.h"

// Receives the progress of an operation in percent.
using ProgressFn = std::function<void(int32_t percent)>;

// Reads `length` bytes of a target at `offset` from its start; `first` marks
// the first block of a job.
using BlockReader = std::function<void(uint32_t offset, uint8_t* out, uint32_t length, bool first)>;

// Reads a target back in blocks and compares it with `expected`: prints the
// size, and at the first difference prints it and fails with "FW verify check
// error".
void VerifyInBlocks(const BlockReader& read, uint32_t block, const uint8_t* expected,
                    uint32_t length, const ProgressFn& progress);

class SerialFlash {
 public:
  // Flash moves in pieces of this size for writing and reading back.
  static constexpr uint32_t kPiece = SectorPlan::kPiece;
  static constexpr uint32_t kSectorSize = 0x10000;

  SerialFlash(CameraFW& camera, ProgressFn progress)
      : camera_(camera), progress_(std::move(progress)) {}

  // Erases the region's sectors, writes the data at its start and verifies it.
  // With first_bytes_last, bytes 0 and 1 reach the flash only after the whole
  // image was written and verified, so that an interrupted update never
  // leaves an image that looks bootable but is incomplete. `data` is changed
  // while it runs and restored.
  void Program(FlashRegion region, uint8_t* data, uint32_t length, bool first_bytes_last);

  // Compare-before-write: reads the region with the controller's block reads,
  // prints the plan, and erases, writes (in whole pages where the controller
  // takes them) and verifies (again with block reads) only the sectors that do
  // not hold what a full programming would leave.
  // The end state is the same; a boot image's first bytes go last.
  // Returns the plan it carried out.
  SectorPlan ProgramChanged(FlashRegion region, const uint8_t* data, uint32_t length,
                            bool first_bytes_last);

  // Writes nothing: prints what Program (or, with `compare`, ProgramChanged
  // after reading the region) would erase, write and read back, and the vendor
  // requests and device time it would take.
  void PlanProgram(FlashRegion region, const uint8_t* data, uint32_t length, bool first_bytes_last,
                   bool compare);

  // The flash from `start` against the data.
  void Verify(uint32_t start, const uint8_t* data, uint32_t length);

  // Writes the region's bytes to a new (or truncated) file.
  void Dump(FlashRegion region, const char* file_name);

 private:
  void Erase(FlashRegion region);
  void Write(uint32_t start, const uint8_t* data, uint32_t length);
  SectorPlan ComparePlan(const FlashImage& image);
  void Apply(const SectorPlan& plan, const FlashImage& image);
  // The image's bytes [begin, end) of the region, as they are while it is
  // written (a boot image's first bytes erased), in pieces of at most
  // `piece_size` bytes that never cross a multiple of it on the chip.
  void WriteSpan(const FlashImage& image, uint32_t begin, uint32_t end, uint32_t piece_size);
  void VerifySpan(const FlashImage& image, uint32_t begin, uint32_t end, bool held);

  CameraFW& camera_;
  ProgressFn progress_;
};
