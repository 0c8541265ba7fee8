#include "firmware/update/fw_update_lib/usb3/SectorPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Whether `got` (n bytes read at region offset `at`) is what the image leaves
// there; `held`: with a boot image's first bytes still erased.
bool Holds(const FlashImage& image, uint32_t at, const uint8_t* got, uint32_t n, bool held) {
  uint32_t i = 0;
  for (; i < n && at + i < image.HeldBytes(); ++i)
    if (got[i] != image.At(at + i, held)) return false;
  const uint32_t from = at + i;
  const uint32_t in_image = from < image.length ? std::min(n - i, image.length - from) : 0;
  if (in_image != 0 && std::memcmp(got + i, image.data + from, in_image) != 0) return false;
  i += in_image;
  return std::all_of(got + i, got + n, [](uint8_t b) { return b == 0xFF; });
}

bool Erased(const uint8_t* got, uint32_t n) {
  return std::all_of(got, got + n, [](uint8_t b) { return b == 0xFF; });
}

// Typical times of the camera's side, in microseconds: one vendor request's
// round trip (the command frame out, the controller's turnaround, the
// acknowledge back), each byte on the bus, each byte the controller's serial
// port shifts (about 32 Mbit/s), and the flash chip's page program and 64 KiB
// sector erase. A status poll is four requests (select, command, read,
// deselect); a wait for the chip ends with the first poll that finds it idle.
struct Timing {
  CameraFW::Generation generation;
  double exchange_us;
  double bus_byte_us;
  static constexpr double kShiftByteUs = 0.25;
  static constexpr double kPageProgramUs = 700;
  static constexpr double kSectorEraseUs = 150000;

  Timing(CameraFW::Generation g, bool usb2)
      : generation(g), exchange_us(usb2 ? 300 : 100), bus_byte_us(usb2 ? 0.025 : 0.0025) {}

  uint64_t Polls(double busy_us) const {
    const double waits = std::ceil(std::max(0.0, (busy_us / exchange_us - 3) / 4));
    return static_cast<uint64_t>(waits) + 1;
  }
  // One flash read call of n bytes (at most one block).
  uint64_t ReadRequests() const { return generation == CameraFW::Generation::kA ? 4 : 2; }
  double ReadUs(uint32_t n) const {
    return static_cast<double>(ReadRequests()) * exchange_us + (4.0 + n) * kShiftByteUs +
           (8.0 + n) * bus_byte_us;
  }
  // One page program of a piece (at most a page).
  uint64_t WriteRequests() const {
    switch (generation) {
      case CameraFW::Generation::kA:
        return 7 + 4 * Polls(kPageProgramUs);
      case CameraFW::Generation::kB:
        return 5;
      case CameraFW::Generation::kC:
        break;
    }
    return 2;
  }
  // `pieces` page programs of `bytes` in all.
  double WriteUs(uint64_t pieces, uint64_t bytes) const {
    const auto n = static_cast<double>(pieces);
    const auto b = static_cast<double>(bytes);
    const double moved = (5.0 * n + b) * kShiftByteUs + (8.0 * n + b) * bus_byte_us;
    // Generation A's status polls wait the page program out; B and C wait
    // inside the write request.
    const double program_us = generation == CameraFW::Generation::kA ? 0 : kPageProgramUs;
    return n * (static_cast<double>(WriteRequests()) * exchange_us + program_us) + moved;
  }
  // Write enable, the erase command, the polls, write disable.
  uint64_t EraseRequests() const { return 9 + 4 * Polls(kSectorEraseUs); }
  double EraseUs() const { return static_cast<double>(EraseRequests()) * exchange_us; }
};

uint32_t CeilDiv(uint64_t n, uint32_t d) {
  return static_cast<uint32_t>((n + d - 1) / d);
}

}  // namespace

uint32_t FlashImage::WrittenBegin(uint32_t k) const {
  return std::min(k * SectorPlan::kSectorSize, length);
}

uint32_t FlashImage::WrittenEnd(uint32_t k) const {
  return std::min((k + 1) * SectorPlan::kSectorSize, length);
}

uint32_t SectorPlan::WritePiece(CameraFW::Generation generation) const {
  return compared_ && generation == CameraFW::Generation::kC ? kPage : kPiece;
}

uint32_t SectorPlan::Pieces(uint32_t address, uint32_t length, uint32_t piece) {
  if (length == 0) return 0;
  const uint64_t first = address / piece;
  const uint64_t last = (uint64_t{address} + length - 1) / piece;
  return static_cast<uint32_t>(last - first + 1);
}

SectorPlan SectorPlan::Full(const FlashImage& image) {
  SectorPlan plan;
  plan.steps_.resize(image.region.size / kSectorSize);
  for (uint32_t k = 0; k < plan.sectors(); ++k) {
    plan.steps_[k].erase = true;
    plan.steps_[k].write = image.WrittenEnd(k) > image.WrittenBegin(k);
  }
  plan.first_bytes_last_ = image.HeldBytes() != 0;
  return plan;
}

SectorPlan SectorPlan::Compare(const FlashImage& image, const RegionReader& read, uint32_t block,
                               const std::function<void(uint32_t percent)>& progress) {
  SectorPlan plan;
  plan.compared_ = true;
  plan.steps_.resize(image.region.size / kSectorSize);
  std::vector<uint8_t> buffer(block);
  for (uint32_t k = 0; k < plan.sectors(); ++k) {
    const uint32_t begin = k * kSectorSize;
    const bool boot_sector = k == 0 && image.HeldBytes() != 0;
    bool holds = true;
    bool holds_held = boot_sector;
    bool erased = true;
    for (uint32_t offset = 0; offset < kSectorSize && (holds || holds_held || erased);
         offset += block) {
      const uint32_t n = std::min(block, kSectorSize - offset);
      read(begin + offset, buffer.data(), n);
      plan.compared_bytes_ += n;
      ++plan.compare_reads_;
      holds = holds && Holds(image, begin + offset, buffer.data(), n, false);
      holds_held = holds_held && Holds(image, begin + offset, buffer.data(), n, true);
      erased = erased && Erased(buffer.data(), n);
    }
    SectorStep& step = plan.steps_[k];
    const bool has_bytes = image.WrittenEnd(k) > image.WrittenBegin(k);
    // A boot sector that holds the image but for its first bytes, erased, is
    // what an interrupted update leaves: only those bytes are missing.
    if (holds) {
      step.found = SectorStep::Found::kImage;
    } else if (holds_held) {
      step.found = SectorStep::Found::kImageHeld;
    } else if (erased && has_bytes) {
      step.found = SectorStep::Found::kErased;
      step.write = true;
    } else {
      step.found = SectorStep::Found::kOther;
      step.erase = true;
      step.write = has_bytes;
    }
    progress(static_cast<uint32_t>(uint64_t{k + 1} * 100 / plan.sectors()));
  }

  if (image.HeldBytes() != 0 && plan.sectors() != 0) {
    const bool changes =
        std::any_of(plan.steps_.begin(), plan.steps_.end(),
                    [](const SectorStep& s) { return s.found != SectorStep::Found::kImage; });
    // Once anything changes, bytes 0 and 1 must read erased until the whole
    // image is verified: a boot sector that holds them is rewritten first.
    SectorStep& boot = plan.steps_[0];
    if (changes && boot.found == SectorStep::Found::kImage) {
      boot.erase = true;
      boot.write = true;
    }
    plan.first_bytes_last_ = changes;
  }
  return plan;
}

std::vector<uint32_t> SectorPlan::ChangeOrder() const {
  std::vector<uint32_t> order;
  for (uint32_t k = 0; k < sectors(); ++k)
    if (!steps_[k].Kept()) order.push_back(k);
  return order;
}

uint32_t SectorPlan::Unchanged() const {
  return static_cast<uint32_t>(
      std::count_if(steps_.begin(), steps_.end(), [](const SectorStep& s) { return s.Kept(); }));
}

void SectorPlan::Print() const {
  for (uint32_t k = 0; k < sectors(); ++k) {
    const SectorStep& s = steps_[k];
    const char* what = "changed - erase and write";
    if (s.found == SectorStep::Found::kImage)
      what = s.Kept() ? "unchanged - skipped"
                      : "unchanged - rewritten first, its first two bytes last";
    else if (s.found == SectorStep::Found::kImageHeld)
      what = "unchanged but its first two bytes - skipped";
    else if (s.found == SectorStep::Found::kErased)
      what = "erased - write";
    else if (!s.write)
      what = "changed - erase";
    std::printf("FW flash sect:%u %s\n", k, what);
  }
  std::printf("FW flash %u of %u sectors unchanged\n", Unchanged(), sectors());
}

SectorPlan::Cost SectorPlan::Estimate(const FlashImage& image, CameraFW::Generation generation,
                                      bool usb2, uint32_t block) const {
  const Timing timing(generation, usb2);
  Cost cost;
  double us = 0;
  cost.compared_bytes = compared_bytes_;
  cost.requests += compare_reads_ * timing.ReadRequests();
  if (compare_reads_ != 0)
    us += static_cast<double>(compare_reads_) *
          timing.ReadUs(static_cast<uint32_t>(compared_bytes_ / compare_reads_));
  const uint32_t verify_block = compared_ ? block : kPiece;
  const uint32_t write_piece = WritePiece(generation);
  for (uint32_t k = 0; k < sectors(); ++k) {
    const SectorStep& s = steps_[k];
    if (s.erase) {
      ++cost.erased_sectors;
      cost.requests += timing.EraseRequests();
      us += timing.EraseUs();
    }
    if (!s.write) continue;
    const uint32_t bytes = image.WrittenEnd(k) - image.WrittenBegin(k);
    const uint32_t pieces = Pieces(image.region.start + image.WrittenBegin(k), bytes, write_piece);
    const uint32_t reads = CeilDiv(bytes, verify_block);
    cost.written_bytes += bytes;
    cost.verified_bytes += bytes;
    cost.requests += pieces * timing.WriteRequests() + reads * timing.ReadRequests();
    us += timing.WriteUs(pieces, bytes) + reads * timing.ReadUs(std::min(bytes, verify_block));
  }
  if (first_bytes_last_) {
    const uint32_t first = std::min(kPiece, image.length);
    cost.requests += timing.WriteRequests() + timing.ReadRequests();
    us += timing.WriteUs(1, first) + timing.ReadUs(2);
  }
  cost.device_s = us / 1e6;
  return cost;
}
