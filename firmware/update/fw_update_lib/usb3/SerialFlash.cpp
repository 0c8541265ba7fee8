/*
 * Programs a region of the camera's serial flash through CameraFW, checks it, plans and estimates
 * compare-before-write, and dumps the region to a file. The full path is Program, which runs
 * Erase, Write and Verify in order, and reports progress in thirds. The compare path is
 * ProgramChanged, which runs ComparePlan and then Apply; the read takes 0 to 33 % and the changed
 * sectors take the rest. Both paths write a boot image's first bytes only after everything else
 * has been verified. Each method goes through the shared camera_ and reports through progress_.
 */
#include "firmware/update/fw_update_lib/usb3/SerialFlash.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "platform/files.h"

namespace {

// The percentage of a third: done / total of it, shifted by its start.
int32_t Third(uint64_t done, uint64_t total, int32_t base) {
  // A zero total returns the base, so nothing divides by zero. Example: done 32 of 64 with base 33
  // gives 32*33/64 = 16, so 49 %.
  return total == 0 ? base : static_cast<int32_t>(done * 33 / total) + base;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void VerifyInBlocks(const BlockReader& read, uint32_t block, const uint8_t* expected,
                    uint32_t length, const ProgressFn& progress) {
  std::printf("FW flash verifying size:x%x\n", length);
  std::vector<uint8_t> buffer(block);
  for (uint32_t offset = 0; offset < length; offset += block) {
    const uint32_t piece = std::min(block, length - offset);
    // Only the block at offset 0 is flagged as first, which lets the reader begin its job there.
    read(offset, buffer.data(), piece, offset == 0);
    const auto [got, want] =
        std::mismatch(buffer.begin(), buffer.begin() + piece, expected + offset);
    if (got != buffer.begin() + piece) {
      // This is an offset from the target's start, not a chip address.
      const uint32_t at = offset + static_cast<uint32_t>(got - buffer.begin());
      std::printf("FW verify check error addr x%x read x%02x, exp x%02x\n", at, *got, *want);
      throw TextException("FW verify check error");
    }
    progress(Third(offset, length, 67));
  }
}

void SerialFlash::Erase(FlashRegion region) {
  std::printf("FW flash erasing\n");
  const uint32_t sectors = region.size / kSectorSize;
  for (uint32_t k = 0; k < sectors; ++k) {
    std::printf("FW flash erasing - sect:%d\n", static_cast<int>(k));
    // Converts to an absolute sector number. Example: a region starting at 0x20000 with k = 1
    // erases sector 3.
    camera_.SectorErase(region.start / kSectorSize + k);
    std::printf("FW flash erased - sect:%d [OK]\n", static_cast<int>(k));
    progress_(Third(k, sectors, 0));
  }
}

void SerialFlash::Write(uint32_t start, const uint8_t* data, uint32_t length) {
  std::printf("FW flash programming\n");
  for (uint32_t offset = 0; offset < length; offset += kPiece) {
    // The last piece carries only the remainder. A length of 100 is written as 64 bytes and then
    // 36.
    camera_.WriteSPI(start + offset, data + offset, std::min(kPiece, length - offset),
                     CameraFW::kTargetFlash);
    progress_(Third(offset, length, 33));
  }
}

void SerialFlash::Verify(uint32_t start, const uint8_t* data, uint32_t length) {
  VerifyInBlocks(
      [&](uint32_t offset, uint8_t* out, uint32_t piece, bool) {
        camera_.ReadDeviceInfo(start + offset, out, piece, CameraFW::kTargetFlash);
      },
      kPiece, data, length, progress_);
}

void SerialFlash::Program(FlashRegion region, uint8_t* data, uint32_t length,
                          bool first_bytes_last) {
  // A 1-byte boot image holds back only that one byte.
  const uint32_t held = first_bytes_last ? std::min<uint32_t>(length, 2) : 0;
  // The caller's image gets its first bytes back however the programming
  // ends: the run's log digests it again after a failure.
  struct FirstBytes {
    uint8_t* data;
    uint32_t held;
    uint8_t bytes[2] = {};
    ~FirstBytes() { std::copy_n(bytes, held, data); }
  } first{data, held};
  std::copy_n(data, held, first.bytes);
  // Writing 0xFF leaves those bytes as erased, so the image cannot look bootable until the final
  // write.
  std::fill_n(data, held, 0xFF);
  Erase(region);
  Write(region.start, data, length);
  Verify(region.start, data, length);
  if (held == 0) return;
  // The bytes are restored before the destructor runs so that the final write sends the real ones.
  // The destructor's copy then repeats the same values.
  std::copy_n(first.bytes, held, data);
  // Rewrites the whole first piece, not only the held bytes. The rest of that piece already holds
  // the same values.
  camera_.WriteSPI(region.start, data, std::min(kPiece, length), CameraFW::kTargetFlash);
  // Only the held bytes are read back, since the rest was verified above.
  Verify(region.start, data, held);
}

SectorPlan SerialFlash::ComparePlan(const FlashImage& image) {
  std::printf("FW flash comparing size:x%x\n", image.region.size);
  SectorPlan plan = SectorPlan::Compare(
      image,
      [&](uint32_t offset, uint8_t* out, uint32_t length) {
        camera_.ReadDeviceInfo(image.region.start + offset, out, length, CameraFW::kTargetFlash);
      },
      camera_.FlashReadBlock(),
      [&](uint32_t percent) { progress_(static_cast<int32_t>(percent * 33 / 100)); });
  plan.Print();
  return plan;
}

void SerialFlash::WriteSpan(const FlashImage& image, uint32_t begin, uint32_t end,
                            uint32_t piece_size) {
  std::vector<uint8_t> piece(piece_size);
  for (uint32_t offset = begin; offset < end;) {
    // Up to the next multiple of the piece size on the chip, so that a piece
    // never crosses a page.
    const uint32_t address = image.region.start + offset;
    // Example: with 256-byte pieces and address 0x10F0, the first write carries 16 bytes and the
    // following ones start on a multiple of 256.
    const uint32_t length = std::min(piece_size - address % piece_size, end - offset);
    // held is true here, so a boot image's first bytes go out as 0xFF.
    for (uint32_t i = 0; i < length; ++i) piece[i] = image.At(offset + i, true);
    camera_.WriteSPI(address, piece.data(), length, CameraFW::kTargetFlash);
    offset += length;
  }
}

// held chooses which bytes are expected. Apply passes true for the sectors and false for the final
// check of the first bytes.
void SerialFlash::VerifySpan(const FlashImage& image, uint32_t begin, uint32_t end, bool held) {
  const uint32_t block = camera_.FlashReadBlock();
  std::vector<uint8_t> buffer(block);
  for (uint32_t offset = begin; offset < end; offset += block) {
    const uint32_t length = std::min(block, end - offset);
    camera_.ReadDeviceInfo(image.region.start + offset, buffer.data(), length,
                           CameraFW::kTargetFlash);
    for (uint32_t i = 0; i < length; ++i) {
      const uint8_t want = image.At(offset + i, held);
      if (buffer[i] == want) continue;
      // The address printed is a region offset.
      std::printf("FW verify check error addr x%x read x%02x, exp x%02x\n", offset + i, buffer[i],
                  want);
      throw TextException("FW verify check error");
    }
  }
}

void SerialFlash::Apply(const SectorPlan& plan, const FlashImage& image) {
  const std::vector<uint32_t> order = plan.ChangeOrder();
  // The piece size is chosen once for the whole plan from the controller generation.
  const uint32_t piece = plan.WritePiece(camera_.ControllerGeneration());
  uint32_t done = 0;
  for (const uint32_t k : order) {
    const SectorStep& step = plan.step(k);
    if (step.erase) {
      std::printf("FW flash erasing - sect:%d\n", static_cast<int>(k));
      camera_.SectorErase(image.region.start / kSectorSize + k);
      std::printf("FW flash erased - sect:%d [OK]\n", static_cast<int>(k));
    }
    if (step.write) {
      std::printf("FW flash programming - sect:%u\n", k);
      WriteSpan(image, image.WrittenBegin(k), image.WrittenEnd(k), piece);
      std::printf("FW flash verifying - sect:%u\n", k);
      VerifySpan(image, image.WrittenBegin(k), image.WrittenEnd(k), true);
    }
    // With three changed sectors this reports 55, 77 and 100. An empty order never enters the
    // loop, so the division by its size never runs.
    progress_(static_cast<int32_t>(33 + uint64_t{++done} * 67 / order.size()));
  }
  if (!plan.FirstBytesLast()) return;
  // Takes the bytes from image.data, so the real first bytes reach the chip only after every
  // changed sector has been verified.
  camera_.WriteSPI(image.region.start, image.data, std::min(kPiece, image.length),
                   CameraFW::kTargetFlash);
  // Checks only the held bytes, now against their real values.
  VerifySpan(image, 0, image.HeldBytes(), false);
}

SectorPlan SerialFlash::ProgramChanged(FlashRegion region, const uint8_t* data, uint32_t length,
                                       bool first_bytes_last) {
  // The image only points at the caller's data, which must stay valid until Apply returns.
  const FlashImage image{region, data, length, first_bytes_last};
  SectorPlan plan = ComparePlan(image);
  Apply(plan, image);
  return plan;
}

void SerialFlash::PlanProgram(FlashRegion region, const uint8_t* data, uint32_t length,
                              bool first_bytes_last, bool compare) {
  const FlashImage image{region, data, length, first_bytes_last};
  // Even without writing, the compare variant reads the whole region from the camera. Full reads
  // nothing.
  const SectorPlan plan = compare ? ComparePlan(image) : SectorPlan::Full(image);
  const SectorPlan::Cost cost = plan.Estimate(image, camera_.ControllerGeneration(),
                                              camera_.IsUsb2(), camera_.FlashReadBlock());
  std::printf(
      "Dry run plan: compare %llu bytes, erase %u of %u sectors, write %llu bytes, verify %llu "
      "bytes\n",
      static_cast<unsigned long long>(cost.compared_bytes), cost.erased_sectors, plan.sectors(),
      static_cast<unsigned long long>(cost.written_bytes),
      static_cast<unsigned long long>(cost.verified_bytes));
  std::printf("Dry run estimate: %llu vendor requests, %.1f s of device time\n",
              static_cast<unsigned long long>(cost.requests), cost.device_s);
}

void SerialFlash::Dump(FlashRegion region, const char* file_name) {
  std::printf("FW flash size:x%x\n", region.size);
  // Only a regular file or a new one takes a dump: opening a FIFO waits for a
  // reader that may never come, and a device would be overwritten.
  const std::string name = file_name;
  // A directory passes this check, and the open below then refuses it.
  if (platform::PathExists(name) && !platform::IsRegularFile(name) && !platform::IsDirectory(name))
    throw TextException("WriteFile - Output file is not a regular file");
  // FileCloser closes the file if a read or a write throws.
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFile(name, "wb"));
  if (!file) throw TextException("WriteFile - Can not open output file");
  uint8_t piece[kPiece];
  for (uint32_t offset = 0; offset < region.size; offset += kPiece) {
    const uint32_t length = std::min(kPiece, region.size - offset);
    camera_.ReadDeviceInfo(region.start + offset, piece, length, CameraFW::kTargetFlash);
    // A dump cut short by a full disk must not pass for a whole one.
    if (std::fwrite(piece, 1, length, file.get()) != length)
      throw TextException("WriteFile - Can not write output file");
    progress_(Third(offset, region.size, 67));
  }
  // Releasing the pointer lets the result of fclose be checked. Closing flushes buffered bytes,
  // and that flush can fail.
  if (std::fclose(file.release()) != 0)
    throw TextException("WriteFile - Can not write output file");
}
