// Programming that skips what the camera already holds (--skip_unchanged) and
// plans without writing (--dry_run), as an operator runs them: transcripts,
// the cameras' flash, the camera's log, and runs cut by power losses and lost
// acknowledges, then run again.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ApiE2e.h"
#include "E2e.h"

namespace {

using e2e::Failed;
using e2e::kBanner;
using e2e::kDone;
using e2e::SameBytes;
using e2e::WithoutProgress;
using testsupport::RunResult;

// The log lines of a run: with no API camera on the bench, each one fails.
const std::string kLog = "qzAPIplus-Error 56:No Devices Found (qzAPIplus_Camera::OpenByID)\n";
constexpr uint32_t kSector = 0x10000;

std::string Random(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// What a full programming leaves in a region of `size` bytes.
std::string Padded(const std::string& image, uint32_t size) {
  std::string region(size, '\xFF');
  region.replace(0, image.size(), image);
  return region;
}

class FastProgramming : public testing::Test {
 protected:
  int Add(std::vector<std::string> options = {}) { return bench_.AddUsb3(std::move(options)); }
  void Set(int id, std::vector<std::string> settings) { bench_.SetUsb3(id, std::move(settings)); }
  std::filesystem::path Flash(int id) const {
    return bench_.path() / "usb3" / std::to_string(id) / "spi_flash.bin";
  }
  std::string Region(int id, uint32_t start, uint32_t size) const {
    return e2e::ReadFile(Flash(id)).substr(start, size);
  }
  void PutRegion(int id, uint32_t start, const std::string& bytes) const {
    std::fstream io(Flash(id), std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(start);
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  RunResult Run(const std::vector<std::string>& args) const {
    RunResult run = bench_.Updater(args);
    run.out = WithoutProgress(run.out);
    return run;
  }
  std::vector<std::string> Prog(const char* type, int id, std::vector<std::string> more) const {
    std::vector<std::string> args = {"prog",         type,      "fw.bin",
                                     "--plain_file", "--camid", std::to_string(id)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  e2e::Bench bench_;
};

std::string Lines(const std::string& format, int from, int to) {
  std::string lines;
  for (int k = from; k <= to; ++k)
    lines += std::regex_replace(format, std::regex("%d"), std::to_string(k));
  return lines;
}

// A camera programmed with the same image again changes nothing; a corrupted
// byte in an otherwise matching sector is found, and that sector alone is
// erased, written and verified.
TEST_F(FastProgramming, ReflashFindsAndRewritesACorruptedSector) {
  const int id = Add();
  const std::string image = Random(5 * kSector - 1000, 1);
  e2e::WriteFile(bench_.path() / "fw.bin", image);
  ASSERT_EQ(Run(Prog("FPGA1", id, {})).exit_code, 0);
  const std::string programmed = Region(id, 0, 0x400000);

  const RunResult same = Run(Prog("FPGA1", id, {"--skip_unchanged"}));
  EXPECT_EQ(same.out, kBanner +
                          "Performing operation 1 on firmware type 10\nChecksum OK\n"
                          "Programming\n" +
                          kLog + kLog + "FW flash comparing size:xa0000\n" +
                          Lines("FW flash sect:%d unchanged - skipped\n", 0, 9) +
                          "FW flash 10 of 10 sectors unchanged\n" + kLog + kLog + kDone);
  EXPECT_TRUE(SameBytes(Region(id, 0, 0x400000), programmed));

  PutRegion(id, 0x60000 + 3 * kSector + 777,
            std::string(1, static_cast<char>(image[3 * kSector + 777] ^ 4)));
  const RunResult repaired = Run(Prog("FPGA1", id, {"--skip_unchanged"}));
  EXPECT_EQ(repaired.exit_code, 0);
  EXPECT_EQ(e2e::From(repaired.out, "FW flash comparing"),
            "FW flash comparing size:xa0000\n" +
                Lines("FW flash sect:%d unchanged - skipped\n", 0, 2) +
                "FW flash sect:3 changed - erase and write\n" +
                Lines("FW flash sect:%d unchanged - skipped\n", 4, 9) +
                "FW flash 9 of 10 sectors unchanged\n"
                "FW flash erasing - sect:3\nFW flash erased - sect:3 [OK]\n"
                "FW flash programming - sect:3\nFW flash verifying - sect:3\n" +
                kLog + kLog + kDone);
  EXPECT_TRUE(SameBytes(Region(id, 0, 0x400000), programmed));
}

// The information partition is a region of one sector like the others: a flag
// already set as asked leaves it untouched.
TEST_F(FastProgramming, DeviceFlagAlreadySetWritesNothing) {
  const int id = Add({"--info-format", "3", "--device-flags", "5"});
  const std::string before = Region(id, 0x50000, kSector);
  const RunResult same = Run({"prog", "FLAG_U3V", "1", "--skip_unchanged"});
  EXPECT_EQ(e2e::From(same.out, "InfoPartition"),
            "InfoPartition format version 3\nSetting device flag to 1\n"
            "FW flash comparing size:x10000\nFW flash sect:0 unchanged - skipped\n"
            "FW flash 1 of 1 sectors unchanged\n" +
                kLog + kLog + kDone);
  const RunResult cleared = Run({"prog", "FLAG_U3V", "0", "--skip_unchanged"});
  EXPECT_NE(cleared.out.find("FW flash sect:0 changed - erase and write\n"
                             "FW flash 0 of 1 sectors unchanged\n"),
            std::string::npos)
      << cleared.out;
  std::string expected = before;
  expected[288] = 4;
  EXPECT_TRUE(SameBytes(Region(id, 0x50000, kSector), expected));
}

// Without the option the microcontrollers' flows are as documented, and with
// it they stay so; on the camera-API back-end the option is accepted and
// changes nothing yet.
TEST_F(FastProgramming, MicrocontrollersKeepTheDocumentedFlow) {
  const int id = Add();
  e2e::WriteFile(bench_.path() / "fw.bin", Random(3000, 2));
  const RunResult documented = Run(Prog("MCU1", id, {}));
  const RunResult with_option = Run(Prog("MCU1", id, {"--skip_unchanged"}));
  EXPECT_EQ(documented.exit_code, 0) << documented.out;
  EXPECT_EQ(with_option.out, documented.out);
  EXPECT_NE(with_option.out.find("FW flash erasing - sect:15\nFW flash programming\n"),
            std::string::npos);
}

// Through the camera API the option reads the flash file first: a file that
// differs is written as documented, one that holds the image is not written.
TEST_F(FastProgramming, CameraApiWritesOnlyAFileThatDiffers) {
  ASSERT_EQ(bench_.Tool({"add-api", "--model", "TV730YV-LN-HC-PW-ZMB"}).exit_code, 0);
  e2e::WriteFile(bench_.path() / "devver.bin", "device version 1");
  const std::vector<std::string> prog = {"prog", "DEVVER", "devver.bin", "--plain_file", "--qzapi"};
  const RunResult documented = Run(prog);
  EXPECT_EQ(documented.exit_code, 0) << documented.out;
  EXPECT_NE(documented.out.find("Erase/Write done OK"), std::string::npos);

  std::vector<std::string> skipping = prog;
  skipping.push_back("--skip_unchanged");
  e2e::WriteFile(bench_.path() / "devver.bin", "device version 2");
  const RunResult differs = Run(skipping);
  EXPECT_EQ(differs.out, documented.out) << "a file that differs is written as without the option";
  const std::filesystem::path stored = bench_.path() / "api" / "0" / "ffs" / "FileDeviceVersion";
  EXPECT_EQ(e2e::ReadFile(stored), "device version 2");
  // A file that is not there yet, or that holds the image and an old tail
  // that a write from its start would drop, is written too.
  std::filesystem::remove(stored);
  EXPECT_EQ(Run(skipping).out, documented.out) << "a missing file is written";
  EXPECT_EQ(e2e::ReadFile(stored), "device version 2");
  e2e::WriteFile(stored, "device version 2 and an old tail");
  EXPECT_EQ(Run(skipping).out, documented.out) << "a longer file is written";
  EXPECT_EQ(e2e::ReadFile(stored), "device version 2");

  // Any write of the camera's files now fails (the log's too, which never
  // stops an operation): only a run that writes nothing can end well.
  ASSERT_EQ(bench_.Tool({"set", "api", "0", "faults.key_status.write_file_ffs=12"}).exit_code, 0);
  const RunResult holds = Run(skipping);
  EXPECT_EQ(holds.exit_code, 0) << holds.out;
  EXPECT_NE(holds.out.find("FFS file FileDeviceVersion holds the image already: nothing written\n"
                           "Verifying...\n"),
            std::string::npos)
      << holds.out;
  EXPECT_EQ(holds.out.find("Erasing/Writing"), std::string::npos) << holds.out;
  EXPECT_EQ(e2e::ReadFile(stored), "device version 2");
  EXPECT_EQ(Run(prog).exit_code, 1) << "without the option the write is tried, and fails";
}

// --- Dry runs

TEST_F(FastProgramming, DryRunLeavesFlashAndLogUntouched) {
  // An API camera of index 0 receives the USB3 camera's log lines.
  ASSERT_EQ(bench_.Tool({"add-api", "--model", "TV730YV-LN-HC-PW-ZMB"}).exit_code, 0);
  const int id = Add();
  const std::string image = Random(0x30000, 3);
  e2e::WriteFile(bench_.path() / "fw.bin", image);
  PutRegion(id, 0, Padded(Random(0x40000, 4), 0x40000));
  const std::string before = e2e::ReadFile(Flash(id));
  const std::filesystem::path log = bench_.path() / "api" / "0" / "ffs" / "FwOperationLog.zip";
  ASSERT_FALSE(std::filesystem::exists(log));

  const std::regex estimate("Dry run estimate: [0-9]+ vendor requests, [0-9.]+ s of device time\n");
  const RunResult full = Run(Prog("CPU1", id, {"--dry_run"}));
  EXPECT_EQ(full.exit_code, 0);
  EXPECT_TRUE(std::regex_search(full.out, estimate)) << full.out;
  EXPECT_EQ(std::regex_replace(full.out, estimate, ""),
            kBanner +
                "Performing operation 1 on firmware type 1\nChecksum OK\n"
                "Dry run: nothing is written to the camera\n"
                "Dry run plan: compare 0 bytes, erase 4 of 4 sectors, write 196608 bytes, verify "
                "196608 bytes\n" +
                kDone);

  const RunResult compared = Run(Prog("CPU1", id, {"--dry_run", "--skip_unchanged"}));
  EXPECT_EQ(compared.exit_code, 0);
  EXPECT_NE(compared.out.find("FW flash sect:3 changed - erase\nFW flash 0 of 4 sectors unchanged\n"
                              "Dry run plan: compare 3840 bytes, erase 4 of 4 sectors, write "
                              "196608 bytes, verify 196608 bytes\n"),
            std::string::npos)
      << compared.out;
  EXPECT_TRUE(SameBytes(e2e::ReadFile(Flash(id)), before));
  EXPECT_FALSE(std::filesystem::exists(log)) << "a dry run writes no log line";

  // The same run for real writes both.
  EXPECT_EQ(Run(Prog("CPU1", id, {"--skip_unchanged"})).exit_code, 0);
  EXPECT_TRUE(SameBytes(Region(id, 0, 0x40000), Padded(image, 0x40000)));
  EXPECT_TRUE(std::filesystem::exists(log));
}

// A CPU2 dry run neither sets the CPU2 flag nor restarts the camera.
TEST_F(FastProgramming, DryRunOfAMicrocontrollerTouchesNothing) {
  const int id = Add({"--kind", "1"});
  e2e::WriteFile(bench_.path() / "fw.bin", Random(30000, 5));
  const std::string before = e2e::ReadFile(Flash(id));
  const RunResult run = Run(Prog("CPU2", id, {"--u3v_cam", "--dry_run", "--skip_unchanged"}));
  EXPECT_EQ(run.out, kBanner +
                         "Performing operation 1 on firmware type 2\nChecksum OK\n"
                         "Dry run: nothing is written to the camera\n"
                         "Dry run plan: documented flow: erase 524288 bytes, write 30000 bytes, "
                         "verify 30000 bytes\n"
                         "Dry run estimate: the microcontroller's device time is not modelled\n" +
                         kDone);
  EXPECT_TRUE(SameBytes(e2e::ReadFile(Flash(id)), before));
  const nlohmann::json state =
      nlohmann::json::parse(e2e::ReadFile(Flash(id).parent_path() / "camera.json"))["state"];
  EXPECT_EQ(state.value("boot_count", 0), 0) << "the camera was restarted";
}

// --- Cut runs, then run again

struct Scenario {
  const char* name;
  const char* type;
  uint32_t start;  // the type's region on a camera of kind 0
  uint32_t size;
  std::string before;  // what the region holds
  std::string image;
  bool boot;  // bytes 0 and 1 must never hold a half-written image
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

std::string Changed(std::string bytes, std::initializer_list<uint32_t> at) {
  for (uint32_t i : at) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  return bytes;
}

const std::string kCpu1 = Random(0x30000, 6);
const std::string kFpga1 = Random(6 * kSector + 100, 7);

const Scenario kScenarios[] = {
    // Sector 2 changes, so sector 0 is rewritten first; sector 3 is erased.
    {"Cpu1", "CPU1", 0, 0x40000, Padded(Changed(kCpu1, {2 * kSector + 9}), 0x40000), kCpu1, true},
    {"Fpga1", "FPGA1", 0x60000, 0xA0000,
     Padded(Changed(kFpga1, {kSector, 4 * kSector + 50, 6 * kSector + 99}), 0xA0000), kFpga1,
     false},
};

struct Fault {
  const char* name;
  std::vector<std::string> (*settings)(int at);
};

const Fault kFaults[] = {
    {"PowerCut",
     [](int at) { return std::vector<std::string>{"power_cut_after=" + std::to_string(at)}; }},
    {"LostAck",
     [](int at) {
       return std::vector<std::string>{"faults_after=" + std::to_string(at - 1), "no_ack=1"};
     }},
};

class CutRuns : public FastProgramming, public testing::WithParamInterface<Scenario> {
 protected:
  int Camera(const Scenario& s) {
    const int id = Add();
    PutRegion(id, s.start, s.before);
    return id;
  }
};

TEST_P(CutRuns, RunAgainEndsLikeAFullProgramming) {
  const Scenario& s = GetParam();
  e2e::WriteFile(bench_.path() / "fw.bin", s.image);
  const std::string expected = Padded(s.image, s.size);

  // The requests of a run that is not cut.
  const int probe = Camera(s);
  Set(probe, {"request_log=true"});
  const std::string untouched = e2e::ReadFile(Flash(probe));
  ASSERT_EQ(Run(Prog(s.type, probe, {"--skip_unchanged"})).exit_code, 0);
  std::ifstream log(Flash(probe).parent_path() / "requests.log");
  int requests = 0;
  for (std::string line; std::getline(log, line);) requests += line.rfind('!', 0) != 0 ? 1 : 0;
  ASSERT_GT(requests, 1000);
  std::string whole = untouched;
  whole.replace(s.start, s.size, expected);
  ASSERT_TRUE(SameBytes(e2e::ReadFile(Flash(probe)), whole));

  // Points across the run, and its last requests: the first bytes' write and
  // its read-back.
  std::vector<int> points;
  for (int i = 1; i <= 9; ++i) points.push_back(requests * i / 10);
  for (int back : {4, 3, 2, 1}) points.push_back(requests - back);
  for (const Fault& fault : kFaults) {
    for (int at : points) {
      SCOPED_TRACE(std::string(fault.name) + " at request " + std::to_string(at) + " of " +
                   std::to_string(requests));
      const int id = Camera(s);
      const std::string before = e2e::ReadFile(Flash(id));
      Set(id, fault.settings(at));
      const RunResult cut = Run(Prog(s.type, id, {"--skip_unchanged"}));
      EXPECT_EQ(cut.exit_code, 1) << cut.out;
      EXPECT_EQ(cut.out.find("All OK"), std::string::npos);
      const std::string left = Region(id, s.start, s.size);
      if (s.boot && left.substr(0, 2) != "\xFF\xFF") {
        EXPECT_TRUE(left == s.before || left == expected)
            << "bytes 0 and 1 of a half-written image";
      }
      Set(id, {"powered=true"});
      const RunResult again = Run(Prog(s.type, id, {"--skip_unchanged"}));
      EXPECT_EQ(again.exit_code, 0) << again.out;
      std::string end = before;
      end.replace(s.start, s.size, expected);
      EXPECT_TRUE(SameBytes(e2e::ReadFile(Flash(id)), end));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CutRuns, testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
