#pragma once
// Compare-before-write for a region of the serial flash. A full programming
// leaves the region holding the image followed by erased bytes; the plan says
// for each 64 KiB sector whether it already holds that (kept), or needs an
// erase, a write of the image's bytes, or both. A boot image keeps its first
// two bytes erased from the first change until the whole image is written and
// verified, so when anything changes the plan rewrites sector 0 first (unless
// it already holds the image with those two bytes erased) and writes them last.
// The changed sectors are written in whole 256-byte flash pages where the
// controller's block write takes a page (one page program of the chip instead
// of four), else in the documented 64-byte pieces.
// The plan also says what carrying it out costs the camera: vendor requests
// and device time, by a model of the controller's sequences and the chip's
// typical times.

#include <cstdint>
#include <functional>
#include <vector>

#include "firmware/update/fw_update_lib/usb3/CameraFW.h"
#include "firmware/update/fw_update_lib/usb3/Usb3MemoryMap.h"

// The bytes a full programming leaves in a region: the image, then 0xFF.
struct FlashImage {
  FlashRegion region;
  const uint8_t* data;
  uint32_t length;
  bool first_bytes_last;  // a boot image: bytes 0 and 1 go last

  // Bytes 0 and 1 of a boot image (fewer when the image is shorter).
  uint32_t HeldBytes() const { return first_bytes_last ? (length < 2 ? length : 2) : 0; }
  // The expected byte at region offset `at`; `held`: with the boot image's
  // first bytes still erased, as they are while it is written.
  uint8_t At(uint32_t at, bool held) const {
    if (held && at < HeldBytes()) return 0xFF;
    return at < length ? data[at] : 0xFF;
  }
  // The image's bytes in sector k: [begin, end) as region offsets; empty past
  // the image.
  uint32_t WrittenBegin(uint32_t k) const;
  uint32_t WrittenEnd(uint32_t k) const;
};

// What happens to one sector.
struct SectorStep {
  enum class Found : uint8_t {
    kImage,      // holds what a full programming leaves
    kImageHeld,  // a boot image with its first two bytes still erased
    kErased,     // all 0xFF, and the image needs bytes here
    kOther,      // anything else
  };
  Found found = Found::kOther;
  bool erase = false;
  bool write = false;  // the image's bytes of the sector

  bool Kept() const { return !erase && !write; }
};

// Reads `length` bytes at region offset `offset`.
using RegionReader = std::function<void(uint32_t offset, uint8_t* out, uint32_t length)>;

class SectorPlan {
 public:
  static constexpr uint32_t kSectorSize = 0x10000;
  // The documented write piece, and the chip's page, which one page program
  // fills at most.
  static constexpr uint32_t kPiece = 64;
  static constexpr uint32_t kPage = 256;

  // The documented programming: every sector erased, the whole image written
  // and read back in 64-byte pieces.
  static SectorPlan Full(const FlashImage& image);
  // Reads the region, `block` bytes a request, and plans only the changes.
  // Reading a sector stops once it can neither hold the image nor be erased.
  // `progress` gets the share of the region compared, 0 to 100.
  static SectorPlan Compare(const FlashImage& image, const RegionReader& read, uint32_t block,
                            const std::function<void(uint32_t percent)>& progress);

  uint32_t sectors() const { return static_cast<uint32_t>(steps_.size()); }
  const SectorStep& step(uint32_t k) const { return steps_[k]; }
  // The sectors to change, in the order they are changed.
  std::vector<uint32_t> ChangeOrder() const;
  uint32_t Unchanged() const;
  // Whether the boot image's first bytes are written at the end.
  bool FirstBytesLast() const { return first_bytes_last_; }
  // The most bytes one write of a changed sector carries on a controller of
  // `generation`: a whole page where its block write takes one (generation C;
  // the older ones write 64-byte blocks), else the documented piece. The
  // first bytes of a boot image go last as the documented 64-byte piece.
  uint32_t WritePiece(CameraFW::Generation generation) const;
  // The writes of `length` bytes at flash address `address` in pieces of at
  // most `piece` bytes that never cross a multiple of `piece`.
  static uint32_t Pieces(uint32_t address, uint32_t length, uint32_t piece);

  // One line per sector and the summary, "N of M sectors unchanged".
  void Print() const;

  // What carrying the plan out costs: the comparison reads already made count
  // too, as a run repeats them.
  struct Cost {
    uint32_t erased_sectors = 0;
    uint64_t written_bytes = 0;
    uint64_t verified_bytes = 0;
    uint64_t compared_bytes = 0;
    uint64_t requests = 0;
    double device_s = 0;
  };
  Cost Estimate(const FlashImage& image, CameraFW::Generation generation, bool usb2,
                uint32_t block) const;

 private:
  std::vector<SectorStep> steps_;
  bool first_bytes_last_ = false;
  // The compared plan moves the written sectors in the controller's blocks
  // (block reads, whole pages); the documented one in 64-byte pieces.
  bool compared_ = false;
  uint64_t compared_bytes_ = 0;
  uint64_t compare_reads_ = 0;  // read requests of the comparison
};
