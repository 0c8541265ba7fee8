// Compare-before-write: the plan of sectors a region's content leads to, and
// the serial flash carrying it out on virtual cameras, ending byte for byte
// where a full programming ends.

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "VirtualBench.h"
#include "firmware/update/fw_update_lib/usb3/SectorPlan.h"
#include "firmware/update/fw_update_lib/usb3/SerialFlash.h"
#include "tests/support/CapturedError.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSector = SectorPlan::kSectorSize;

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed * 17) ^ (i >> 9));
  return bytes;
}

// What a full programming leaves in a region of `size` bytes.
Bytes Padded(const Bytes& image, uint32_t size) {
  Bytes region(size, 0xFF);
  std::copy(image.begin(), image.end(), region.begin());
  return region;
}

// --- The plan a region's content leads to

struct PlanCase {
  const char* name;
  Bytes image;
  std::function<void(Bytes& flash)> before;  // changes the fully programmed region
  bool boot;
  std::string expected;  // per sector: k kept, w written, e erased, E erased and written
  bool first_bytes_last;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr uint32_t kRegionSize = 4 * kSector;
const Bytes kImage = Pattern(kRegionSize, 1);
const Bytes kShortImage = Pattern(100000, 2);  // ends inside sector 1

const std::vector<PlanCase> kPlanCases = {
    {"HoldsTheImage", kImage, [](Bytes&) {}, false, "kkkk", false},
    {"ShortImageAndErasedRest", kShortImage, [](Bytes&) {}, false, "kkkk", false},
    {"ByteAfterTheImageEnd", kShortImage, [](Bytes& f) { f[100000] = 0; }, false, "kEkk", false},
    {"DirtySectorPastTheImageIsOnlyErased", kShortImage,
     [](Bytes& f) { f[3 * kSector + 7] = 0x12; }, false, "kkke", false},
    {"ErasedSectorIsWrittenWithoutErase", kImage,
     [](Bytes& f) { std::fill_n(f.begin() + 2 * kSector, kSector, 0xFF); }, false, "kkwk", false},
    {"OneFlippedByte", kImage, [](Bytes& f) { f[kSector + 5000] ^= 0x10; }, false, "kEkk", false},
    {"AllChanged", kImage, [](Bytes& f) { f = Pattern(kRegionSize, 9); }, false, "EEEE", false},
    {"BootImageUnchangedWritesNothing", kImage, [](Bytes&) {}, true, "kkkk", false},
    // Bytes 0 and 1 must read erased from the first change on.
    {"BootImageChangeRewritesSectorZeroFirst", kImage, [](Bytes& f) { f[2 * kSector + 3] ^= 1; },
     true, "EkEk", true},
    {"BootImageInterruptedBeforeItsFirstBytes", kImage, [](Bytes& f) { f[0] = f[1] = 0xFF; }, true,
     "kkkk", true},
    {"BootImageInterruptedWithASectorLeft", kImage,
     [](Bytes& f) {
       f[0] = f[1] = 0xFF;
       std::fill_n(f.begin() + 3 * kSector, kSector, 0xFF);
     },
     true, "kkkw", true},
    {"BootImageHalfWrittenFirstBytes", kImage, [](Bytes& f) { f[0] = 0xFF; }, true, "Ekkk", true},
    {"BootImageOnErasedFlash", kImage, [](Bytes& f) { std::fill(f.begin(), f.end(), 0xFF); }, true,
     "wwww", true},
};

class PlanOfContent : public testing::TestWithParam<PlanCase> {
 protected:
  // The plan of a region holding `flash`, read in blocks of `block`.
  SectorPlan Plan(const Bytes& flash, const Bytes& image, bool boot, uint32_t block = 960) {
    const FlashImage target{
        {0x60000, kRegionSize}, image.data(), static_cast<uint32_t>(image.size()), boot};
    return SectorPlan::Compare(
        target,
        [&](uint32_t offset, uint8_t* out, uint32_t length) {
          ++reads_;
          ASSERT_LE(length, block);
          ASSERT_LE(offset + length, flash.size());
          std::copy_n(flash.begin() + offset, length, out);
        },
        block, [](uint32_t) {});
  }
  int reads_ = 0;
};

std::string Actions(const SectorPlan& plan) {
  std::string actions;
  for (uint32_t k = 0; k < plan.sectors(); ++k) {
    const SectorStep& s = plan.step(k);
    actions += s.erase ? (s.write ? 'E' : 'e') : (s.write ? 'w' : 'k');
  }
  return actions;
}

TEST_P(PlanOfContent, KeepsWhatAFullProgrammingWouldLeave) {
  const PlanCase& c = GetParam();
  Bytes flash = Padded(c.image, kRegionSize);
  c.before(flash);
  const SectorPlan plan = Plan(flash, c.image, c.boot);
  EXPECT_EQ(Actions(plan), c.expected);
  EXPECT_EQ(plan.FirstBytesLast(), c.first_bytes_last);
  EXPECT_EQ(plan.Unchanged(), std::count(c.expected.begin(), c.expected.end(), 'k'));
  // Changed sectors are changed in order, the boot sector first.
  const std::vector<uint32_t> order = plan.ChangeOrder();
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(order.size(), c.expected.size() - plan.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanOfContent, testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sector that can neither hold the image nor be erased is read no further;
// one that matches, or reads erased, is read to its end.
TEST_F(PlanOfContent, ReadingASectorStopsOnceItMustChange) {
  Bytes flash = Padded(kImage, kRegionSize);
  flash[0] ^= 1;                                        // sector 0: first block differs
  std::fill_n(flash.begin() + kSector, kSector, 0xFF);  // sector 1: erased
  flash[2 * kSector + kSector - 1] ^= 1;                // sector 2: last byte differs
  EXPECT_EQ(Actions(Plan(flash, kImage, false)), "EwEk");
  const int per_sector = (kSector + 959) / 960;
  EXPECT_EQ(reads_, 1 + 3 * per_sector);
  reads_ = 0;
  Plan(flash, kImage, false, 64);
  EXPECT_EQ(reads_, 1 + 3 * static_cast<int>(kSector / 64));
}

TEST_F(PlanOfContent, LinesPerSectorAndSummary) {
  Bytes flash = Padded(kImage, kRegionSize);
  flash[2 * kSector + 3] ^= 1;
  std::fill_n(flash.begin() + 3 * kSector, kSector, 0xFF);
  const SectorPlan plan = Plan(flash, kImage, true);
  testing::internal::CaptureStdout();
  plan.Print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "FW flash sect:0 unchanged - rewritten first, its first two bytes last\n"
            "FW flash sect:1 unchanged - skipped\n"
            "FW flash sect:2 changed - erase and write\n"
            "FW flash sect:3 erased - write\n"
            "FW flash 1 of 4 sectors unchanged\n");
  flash = Padded(kShortImage, kRegionSize);
  flash[0] = flash[1] = 0xFF;
  flash[3 * kSector] = 0;
  testing::internal::CaptureStdout();
  Plan(flash, kShortImage, true).Print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "FW flash sect:0 unchanged but its first two bytes - skipped\n"
            "FW flash sect:1 unchanged - skipped\n"
            "FW flash sect:2 unchanged - skipped\n"
            "FW flash sect:3 changed - erase\n"
            "FW flash 3 of 4 sectors unchanged\n");
}

// --- Carrying it out on virtual cameras

class ChangedSectors : public usb3test::VirtualBench {
 protected:
  // A camera whose region holds `before`, opened.
  struct Camera {
    int id;
    std::unique_ptr<CameraFW> fw;
  };
  // The region holds `before`, padded with erased bytes.
  Camera Add(const Bytes& before, const char* version = "04.22", bool usb2 = false) {
    sim::Usb3CameraOptions options;
    options.controller_version = version;
    options.usb2 = usb2;
    const int id = AddCamera(options);
    Bytes flash = Memory(id, "spi_flash.bin");
    const Bytes region = Padded(before, region_.size);
    std::copy(region.begin(), region.end(), flash.begin() + region_.start);
    sim::WriteBinaryFile(CameraFile(id, "spi_flash.bin"), flash);
    auto fw = std::make_unique<CameraFW>();
    fw->SetBulkRequests(1);
    fw->SetCameraIndex(id);
    fw->OpenCamera();
    Log(id);
    return {id, std::move(fw)};
  }
  // Programs `image` fully on one camera and with compare-before-write on
  // another, both holding `before`; the two flashes must end alike.
  void ExpectSameEnd(const Bytes& before, const Bytes& image, bool boot,
                     const char* version = "04.22", bool usb2 = false) {
    Bytes data = image;
    Camera full = Add(before, version, usb2);
    const Bytes full_before = Memory(full.id, "spi_flash.bin");
    EXPECT_EQ(testsupport::CapturedError([&] {
                SerialFlash(*full.fw, [](int32_t) {
                }).Program(region_, data.data(), static_cast<uint32_t>(data.size()), boot);
              }),
              "");
    Camera changed = Add(before, version, usb2);
    const Bytes changed_before = Memory(changed.id, "spi_flash.bin");
    EXPECT_EQ(
        testsupport::CapturedError(
            [&] {
              SerialFlash(*changed.fw, [](int32_t) {
              }).ProgramChanged(region_, image.data(), static_cast<uint32_t>(image.size()), boot);
            },
            &out_),
        "");
    // Each camera's flash as it was, but for the region, which holds the
    // image and erased bytes after it.
    const Bytes region = Padded(image, region_.size);
    for (auto [id, flash] : {std::pair{full.id, full_before}, {changed.id, changed_before}}) {
      std::copy(region.begin(), region.end(), flash.begin() + region_.start);
      EXPECT_TRUE(Memory(id, "spi_flash.bin") == flash) << "camera " << id << "\n" << out_;
    }
    full_log_ = Briefs(full.id);
    changed_log_ = Briefs(changed.id);
  }
  long Count(const std::vector<std::string>& log, const std::string& brief) {
    return std::count(log.begin(), log.end(), brief);
  }

  FlashRegion region_{0x60000, 6 * kSector};
  std::string out_;
  std::vector<std::string> full_log_;
  std::vector<std::string> changed_log_;
};

struct EndCase {
  const char* name;
  Bytes before;  // the region's content
  Bytes image;
  bool boot;
  std::string actions;  // per sector, as in the plan cases
  bool first_bytes;     // the boot image's first bytes are written last
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr uint32_t kEndRegion = 6 * kSector;

Bytes WithFlips(Bytes bytes, std::initializer_list<uint32_t> at) {
  for (uint32_t i : at) bytes[i] ^= 0x40;
  return bytes;
}

const Bytes kOld = Pattern(kEndRegion, 3);
const Bytes kNew = Pattern(kEndRegion, 4);

const std::vector<EndCase> kEndCases = {
    {"Unchanged", kNew, kNew, false, "kkkkkk", false},
    {"SomeSectorsChanged", WithFlips(kNew, {10, 3 * kSector + 100, 3 * kSector + 200}), kNew, false,
     "EkkEkk", false},
    {"AllChanged", kOld, kNew, false, "EEEEEE", false},
    {"ImageShorterThanTheRegion", kOld, Pattern(2 * kSector, 5), false, "EEeeee", false},
    {"ImageEndingInsideASector", Padded(Pattern(150001, 6), kEndRegion), Pattern(150000, 6), false,
     "kkEkkk", false},
    {"BootImageUnchanged", kNew, kNew, true, "kkkkkk", false},
    {"BootImageWithASectorChanged", kNew, WithFlips(kNew, {4 * kSector + 1}), true, "EkkkEk", true},
    {"BootImageOverAnother", kOld, kNew, true, "EEEEEE", true},
    {"BootImageMissingItsFirstBytes",
     [] {
       Bytes b = kNew;
       b[0] = b[1] = 0xFF;
       return b;
     }(),
     kNew, true, "kkkkkk", true},
    // The last page of the image is written short.
    {"ImageEndingInsideAPageAndASector", kOld, Pattern(2 * kSector + 1000, 10), false, "EEEeee",
     false},
    {"BootImageEndingInsideAPage", kOld, Pattern(kSector + 300, 11), true, "EEeeee", true},
    {"BootImageShorterThanAPiece", kOld, Pattern(40, 12), true, "Eeeeee", true},
    {"BootImageOnErasedFlash", Bytes(kEndRegion, 0xFF), Pattern(3 * kSector + 17, 13), true,
     "wwwwkk", true},
};

class EndsLikeAFullProgramming : public ChangedSectors,
                                 public testing::WithParamInterface<EndCase> {};

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The writes of a request log: the sizes of its block writes.
std::vector<std::string> Writes(const std::vector<std::string>& log) {
  std::vector<std::string> writes;
  std::copy_if(log.begin(), log.end(), std::back_inserter(writes),
               [](const std::string& r) { return StartsWith(r, "E8 W "); });
  std::sort(writes.begin(), writes.end());
  return writes;
}

TEST_P(EndsLikeAFullProgramming, ByteForByte) {
  const EndCase& c = GetParam();
  ExpectSameEnd(c.before, c.image, c.boot);
  // Only the planned sectors were erased (an erase shifts its 4-byte command
  // word out on the serial port) and written: a generation C controller takes
  // a whole page in one block, so each page of the image is one write (the
  // last one short where the image ends inside a page), and a boot image's
  // first 64 bytes are written once more at the end.
  const long erases = std::count_if(c.actions.begin(), c.actions.end(),
                                    [](char a) { return a == 'E' || a == 'e'; });
  const size_t length = c.image.size();
  std::vector<std::string> writes;
  std::vector<std::string> documented;
  const auto add = [](std::vector<std::string>& to, uint64_t begin, uint64_t end, uint64_t piece) {
    for (uint64_t at = begin; at < end; at += piece)
      to.push_back("E8 W " + std::to_string(std::min(piece, end - at)));
  };
  if (c.boot) add(documented, 0, std::min<size_t>(64, length), 64);
  if (c.first_bytes) add(writes, 0, std::min<size_t>(64, length), 64);
  add(documented, 0, length, 64);
  for (uint32_t k = 0; k < c.actions.size(); ++k) {
    if (c.actions[k] == 'E' || c.actions[k] == 'w')
      add(writes, k * kSector, std::min<uint64_t>((k + 1) * kSector, length), 256);
  }
  std::sort(writes.begin(), writes.end());
  std::sort(documented.begin(), documented.end());
  EXPECT_EQ(Count(full_log_, "B0 W 4"), 6);
  EXPECT_EQ(Count(changed_log_, "B0 W 4"), erases) << out_;
  EXPECT_EQ(Writes(changed_log_), writes) << out_;
  EXPECT_EQ(Writes(full_log_), documented) << "the documented programming keeps its 64-byte pieces";
}

INSTANTIATE_TEST_SUITE_P(Cases, EndsLikeAFullProgramming, testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The comparison and the read-back use the controller's block reads where it
// has them (generation A keeps its 64-byte reads), and a generation C
// controller is given whole pages to write (generation B writes 64-byte
// blocks); the documented flow keeps 64-byte pieces everywhere.
TEST_F(ChangedSectors, BlocksOfEachGeneration) {
  struct {
    const char* version;
    bool usb2;
    const char* block_read;
    const char* documented_read;
    const char* write;
    const char* documented_write;
  } const cases[] = {{"04.22", false, "E6 R 960", "E6 R 64", "E8 W 256", "E8 W 64"},
                     {"05.10", true, "E6 R 448", "E6 R 64", "E8 W 256", "E8 W 64"},
                     {"02.07", false, "E6 R 960", "E6 R 64", "E8 W 64", "E8 W 64"},
                     {"04.21", true, "E6 R 448", "E6 R 64", "E8 W 64", "E8 W 64"},
                     {"02.06", false, "B1 R 64", "B1 R 64", "B0 W 64", "B0 W 64"}};
  region_ = {0x60000, 2 * kSector};
  const Bytes image = Pattern(kSector + 5000, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.usb2 ? " USB 2.0" : ""));
    ExpectSameEnd(Pattern(2 * kSector, 8), image, true, c.version, c.usb2);
    EXPECT_GT(Count(changed_log_, c.block_read), 0);
    EXPECT_GT(Count(full_log_, c.documented_read), 0);
    if (std::string(c.block_read) != c.documented_read) {
      EXPECT_EQ(Count(full_log_, c.block_read), 0);
      EXPECT_EQ(Count(changed_log_, c.documented_read), 0);
    }
    // Every whole piece of the image is a write of that size, and so is the
    // boot image's first 64 bytes written again at the end.
    const size_t piece = std::stoul(std::string(c.write).substr(5));
    EXPECT_EQ(Count(changed_log_, c.write), image.size() / piece + (piece == 64 ? 1 : 0));
    EXPECT_EQ(Count(full_log_, c.documented_write), image.size() / 64 + 1);
    for (const char* larger : {"E8 W 256", "B0 W 256"}) EXPECT_EQ(Count(full_log_, larger), 0);
  }
}

// The dry run's count of requests is the run's, where no chip wait makes it
// an estimate (no erase, and page programs a generation B or C controller
// waits out itself).
TEST_F(ChangedSectors, PlannedRequestsAreTheRunsOwn) {
  region_ = {0x60000, 3 * kSector};
  const Bytes image = Pattern(2 * kSector + 3000, 9);
  for (const char* version : {"04.22", "02.07"}) {
    SCOPED_TRACE(version);
    Camera camera = Add(Bytes(region_.size, 0xFF), version);
    SerialFlash flash(*camera.fw, [](int32_t) {});
    const Bytes before = Memory(camera.id, "spi_flash.bin");
    std::string plan;
    testsupport::CapturedError(
        [&] {
          flash.PlanProgram(region_, image.data(), static_cast<uint32_t>(image.size()), true, true);
        },
        &plan);
    Briefs(camera.id);
    EXPECT_EQ(Memory(camera.id, "spi_flash.bin"), before) << "a dry run writes nothing";
    EXPECT_EQ(testsupport::CapturedError([&] {
                flash.ProgramChanged(region_, image.data(), static_cast<uint32_t>(image.size()),
                                     true);
              }),
              "");
    const size_t requests = Briefs(camera.id).size();
    EXPECT_NE(plan.find("Dry run plan: compare 196608 bytes, erase 0 of 3 sectors, write 134072 "
                        "bytes, verify 134072 bytes\nDry run estimate: " +
                        std::to_string(requests) + " vendor requests, "),
              std::string::npos)
        << plan;
  }
}

}  // namespace
