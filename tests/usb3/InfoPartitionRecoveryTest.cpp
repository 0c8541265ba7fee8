// The information partition (serial numbers and device flags) survives a cut
// anywhere in its rewrite: the next run puts it back from the copy on the host
// and ends with the partition of a run that was never cut.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VirtualBench.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "platform/usb_driver.h"
#include "tests/support/CapturedError.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPartition = 0x50000;
constexpr uint32_t kPartitionSize = 0x10000;
constexpr const char* kSerial = "QZCAM2401000";
const std::string kBackup = std::string("info_partition_backup_") + kSerial + ".bin";
const std::string kMarker = kBackup + ".pending";

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "-";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 64-bit FNV-1a over whole words: a fingerprint, not a checksum.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes, uint64_t hash = 14695981039346656037ull) {
  size_t k = 0;
  for (; k + 8 <= bytes.size(); k += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + k, 8);
    hash = (hash ^ word) * 1099511628211ull;
  }
  for (; k < bytes.size(); ++k) hash = (hash ^ bytes[k]) * 1099511628211ull;
  return hash;
}

// What a cut leaves behind: the partition's sector and the records on the
// host, as one fingerprint. Taken before each of some 25000 requests, so the
// records on the host are read again only when their size or time changed.
class CutState {
 public:
  explicit CutState(fs::path flash) : flash_(std::move(flash)), sector_(kPartitionSize) {}
  size_t Now() {
    std::ifstream in(flash_, std::ios::binary);
    in.seekg(kPartition);
    in.read(reinterpret_cast<char*>(sector_.data()), kPartitionSize);
    uint64_t hash = Fingerprint(sector_);
    for (HostRecord& record : records_) hash = (hash ^ record.Fingerprint()) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }

 private:
  struct HostRecord {
    fs::path file;
    std::string stamp = "unread";
    uint64_t hash = 0;
    uint64_t Fingerprint() {
      std::error_code error;
      std::string now = "-";
      if (fs::exists(file, error))
        now = std::to_string(fs::file_size(file, error)) + "@" +
              std::to_string(fs::last_write_time(file, error).time_since_epoch().count());
      if (now != stamp) {
        stamp = now;
        const std::string text = FileText(file);
        hash = ::Fingerprint(std::vector<uint8_t>(text.begin(), text.end()));
      }
      return hash;
    }
  };
  fs::path flash_;
  std::vector<uint8_t> sector_;
  HostRecord records_[2] = {{kBackup}, {kMarker}};
};

// Notes the state a cut would leave before each command frame reaches the
// camera: a camera whose power goes after k requests has served them, and the
// host has done what it did before it sent the next one.
class CutRecorder : public platform::UsbDriverWrapper {
 public:
  CutRecorder(platform::UsbDriver& target, fs::path flash)
      : UsbDriverWrapper(target), state_(std::move(flash)) {}

  uint32_t DeviceIoControl(platform::UsbHandle device, uint32_t code, const void* in,
                           uint32_t in_size, void* out, uint32_t out_size, uint32_t* returned,
                           platform::Overlapped* overlapped) override {
    if (code == platform::kIoctlBulkTransfer && in_size > 13 &&
        static_cast<const uint8_t*>(in)[13] == 0x02)
      before_request_.push_back(state_.Now());
    return UsbDriverWrapper::DeviceIoControl(device, code, in, in_size, out, out_size, returned,
                                             overlapped);
  }

  // Entry k: the state a cut after k requests leaves.
  std::vector<size_t> before_request_;

 private:
  CutState state_;
};

struct Generation {
  const char* name;
  const char* controller_version;
};

void PrintTo(const Generation& g, std::ostream* os) {
  *os << g.name;
}

class PartitionRewrite : public usb3test::VirtualBench,
                         public ::testing::WithParamInterface<Generation> {
 protected:
  void SetUp() override {
    VirtualBench::SetUp();
    sim::Usb3CameraOptions options;
    options.controller_version = GetParam().controller_version;
    options.sn = kSerial;
    id_ = AddCamera(options, false);
    original_ = Memory(id_, "spi_flash.bin");
  }

  // prog FLAG_U3V 1 on the camera, as the front end runs it; its error.
  std::string ProgFlag(std::string* out = nullptr) {
    FW_Updater_USB30 updater;
    updater.SetBulkRequests(1);
    updater.SelectCameraOnBus(id_);
    updater.SetFirmwareType(FW_TYPE_FLAG_U3V);
    updater.SetFileName("1");
    return testsupport::CapturedError([&] { updater.UpdateFirmware(); }, out);
  }
  std::vector<uint8_t> Sector() {
    const std::vector<uint8_t> flash = Memory(id_, "spi_flash.bin");
    return {flash.begin() + kPartition, flash.begin() + kPartition + kPartitionSize};
  }
  // The camera as it left the factory, no records on the host.
  void Fresh() {
    sim::WriteBinaryFile(CameraFile(id_, "spi_flash.bin"), original_);
    fs::remove(kBackup);
    fs::remove(kMarker);
    Set(id_, {"powered=true", "power_cut_after=-1"});
  }

  int id_ = 0;
  std::vector<uint8_t> original_;
};

// A cut at any request of the run: every request's cut state is noted on an
// uncut run, and each different state (the runs of requests that leave the
// same sector and host records) is reached by real power cuts at its first
// and last request, checked against the note, and recovered by the next run.
TEST_P(PartitionRewrite, CutAtAnyRequestIsRecoveredByTheNextRun) {
  ASSERT_EQ(ProgFlag(), "");
  const std::vector<uint8_t> uncut = Memory(id_, "spi_flash.bin");
  ASSERT_NE(uncut, original_);
  EXPECT_FALSE(fs::exists(kMarker));
  EXPECT_TRUE(fs::exists(kBackup));

  Fresh();
  CutRecorder recorder(platform::GetUsbDriver(), CameraFile(id_, "spi_flash.bin"));
  platform::UsbDriver* previous = platform::SetUsbDriver(&recorder);
  const std::string recorded = ProgFlag();
  platform::SetUsbDriver(previous);
  ASSERT_EQ(recorded, "");
  ASSERT_EQ(Memory(id_, "spi_flash.bin"), uncut);
  const std::vector<size_t>& states = recorder.before_request_;
  const size_t requests = states.size();

  // The first and the last cut of every run of equal states.
  std::set<size_t> cuts;
  std::set<size_t> distinct;
  for (size_t k = 0; k < requests; ++k) {
    distinct.insert(states[k]);
    if (k == 0 || states[k] != states[k - 1]) cuts.insert(k);
    if (k + 1 == requests || states[k] != states[k + 1]) cuts.insert(k);
  }
  // The erase, and the pieces that hold the partition's fields, make the
  // states: far fewer than the requests.
  EXPECT_GE(distinct.size(), 5u);
  EXPECT_LT(cuts.size(), 80u);

  for (size_t k : cuts) {
    SCOPED_TRACE("cut after request " + std::to_string(k) + " of " + std::to_string(requests));
    Fresh();
    Set(id_, {"power_cut_after=" + std::to_string(k)});
    EXPECT_NE(ProgFlag(), "") << "a cut run never succeeds";
    EXPECT_EQ(CutState(CameraFile(id_, "spi_flash.bin")).Now(), states[k])
        << "the cut left what the uncut run had done before the next request";
    Set(id_, {"powered=true"});
    std::string out;
    EXPECT_EQ(ProgFlag(&out), "") << out;
    EXPECT_TRUE(Memory(id_, "spi_flash.bin") == uncut) << out;
    EXPECT_FALSE(fs::exists(kMarker));
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, PartitionRewrite,
                         ::testing::Values(Generation{"A", "02.06"}, Generation{"C", "04.22"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Generation C from here on: 5740 requests, the partition read with the first
// 140, erased with the next 20 or so, written up to 2200 and read back after.
class PartitionRewriteC : public PartitionRewrite {};

// One lost acknowledge in the rewrite fails the attempt; the partition is
// written once more at once and the run ends well.
TEST_P(PartitionRewriteC, LostAnswerIsRewrittenAtOnce) {
  ASSERT_EQ(ProgFlag(), "");
  const std::vector<uint8_t> uncut = Memory(id_, "spi_flash.bin");
  for (int after : {150, 1000, 4000}) {
    SCOPED_TRACE(after);
    Fresh();
    Set(id_, {"faults_after=" + std::to_string(after), "no_ack=1"});
    std::string out;
    EXPECT_EQ(ProgFlag(&out), "");
    EXPECT_NE(out.find("Rewriting the information partition once more\n"), std::string::npos)
        << out;
    EXPECT_TRUE(Memory(id_, "spi_flash.bin") == uncut);
    EXPECT_FALSE(fs::exists(kMarker));
  }
}

// The partition is put back before anything else the next run does with the
// camera: also before a selection by serial number, which would otherwise not
// find the camera, and before any other operation.
TEST_P(PartitionRewriteC, EveryOperationRestoresFirst) {
  const std::vector<uint8_t> sector = Sector();
  struct {
    const char* name;
    std::function<void(FW_Updater_USB30&)> run;
  } const operations[] = {
      {"selection by serial number",
       [](FW_Updater_USB30& updater) { updater.SelectCameraBySN(kSerial); }},
      {"info",
       [](FW_Updater_USB30& updater) {
         char version[20];
         updater.SetFirmwareType(FW_TYPE_CPU1);
         updater.GetCurrentFirmwareVersion(version, sizeof version);
       }},
      {"reset", [](FW_Updater_USB30& updater) { updater.ResetCamera(); }},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.name);
    Fresh();
    Set(id_, {"power_cut_after=1000"});  // half way through the writing
    ASSERT_NE(ProgFlag(), "");
    ASSERT_NE(Sector(), sector);
    Set(id_, {"powered=true"});
    FW_Updater_USB30 updater;
    updater.SetBulkRequests(1);
    updater.SelectCameraOnBus(id_);
    std::string out;
    EXPECT_EQ(testsupport::CapturedError([&] { operation.run(updater); }, &out), "");
    EXPECT_NE(out.find(std::string("Restoring the information partition of ") + kSerial + " from " +
                       kBackup + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Sector(), sector);
    EXPECT_FALSE(fs::exists(kMarker));
  }
}

// A pending copy is another camera's business: a camera with another serial
// number (also one that now sits at the same device path) is left as it is,
// and so is the copy, until its own camera comes back.
TEST_P(PartitionRewriteC, CopyOfAnotherCameraIsLeftAlone) {
  const std::vector<uint8_t> sector = Sector();
  Set(id_, {"power_cut_after=1000"});
  ASSERT_NE(ProgFlag(), "");
  const std::string marker = FileText(kMarker);
  sim::Usb3CameraOptions options;
  options.controller_version = GetParam().controller_version;
  const int other = AddCamera(options, false);
  const std::vector<uint8_t> other_flash = Memory(other, "spi_flash.bin");
  const std::string path = sim::LoadJson(CameraFile(id_, "camera.json"))["path"];
  for (bool same_path : {false, true}) {
    SCOPED_TRACE(same_path);
    if (same_path) Set(other, {"path=" + path});
    FW_Updater_USB30 updater;
    updater.SetBulkRequests(1);
    updater.SelectCameraOnBus(0);  // the cut camera is off the bus
    updater.SetFirmwareType(FW_TYPE_FLAG_U2F);
    updater.SetFileName("1");
    std::string out;
    EXPECT_EQ(testsupport::CapturedError([&] { updater.UpdateFirmware(); }, &out), "");
    EXPECT_EQ(out.find("Restoring"), std::string::npos) << out;
    EXPECT_EQ(FileText(kMarker), marker);
    const std::vector<uint8_t> now = Memory(other, "spi_flash.bin");
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + kPartition, other_flash.begin()));
  }
  Set(other, {"powered=false"});
  Set(id_, {"powered=true"});
  std::string out;
  EXPECT_EQ(ProgFlag(&out), "");
  EXPECT_NE(out.find("Restoring the information partition"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(kMarker));
  std::vector<uint8_t> expected = sector;
  expected[288] |= 1;
  EXPECT_EQ(Sector(), expected);
}

// Cameras without a serial number all read "FFFFFFFF": the copy of one of them
// is never taken for another at another port.
TEST_P(PartitionRewriteC, BlankSerialNamesNoCamera) {
  sim::Usb3CameraOptions options;
  options.controller_version = GetParam().controller_version;
  options.legacy_sn = "FFFFFFFF";
  const int cut = AddCamera(options, false);
  const int other = AddCamera(options, false);
  const std::vector<uint8_t> other_flash = Memory(other, "spi_flash.bin");
  FW_Updater_USB30 updater;
  updater.SetBulkRequests(1);
  updater.SelectCameraOnBus(cut);
  updater.SetFirmwareType(FW_TYPE_FLAG_U3V);
  updater.SetFileName("1");
  Set(cut, {"power_cut_after=1000"});
  ASSERT_NE(testsupport::CapturedError([&] { updater.UpdateFirmware(); }), "");
  ASSERT_TRUE(fs::exists("info_partition_backup_FFFFFFFF.bin.pending"));
  char version[20];
  updater.SelectCameraOnBus(other - 1);  // the cut camera is off the bus
  updater.SetFirmwareType(FW_TYPE_CPU1);
  std::string out;
  EXPECT_EQ(testsupport::CapturedError(
                [&] { updater.GetCurrentFirmwareVersion(version, sizeof version); }, &out),
            "");
  EXPECT_EQ(out.find("Restoring"), std::string::npos) << out;
  EXPECT_EQ(Memory(other, "spi_flash.bin"), other_flash);
  EXPECT_TRUE(fs::exists("info_partition_backup_FFFFFFFF.bin.pending"));
}

// Without a copy on the host the partition is not erased.
TEST_P(PartitionRewriteC, NoCopyNoRewrite) {
  fs::create_directory(kBackup);
  std::string out;
  EXPECT_EQ(ProgFlag(&out), "Can not keep a copy of the information partition in " + kBackup);
  EXPECT_EQ(out.find("FW flash erasing"), std::string::npos) << out;
  EXPECT_EQ(Memory(id_, "spi_flash.bin"), original_);
  EXPECT_FALSE(fs::exists(kMarker));
}

INSTANTIATE_TEST_SUITE_P(GenerationC, PartitionRewriteC,
                         ::testing::Values(Generation{"C", "04.22"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
