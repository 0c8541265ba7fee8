// The power-cut promise of the calibration data: a camera whose data needs a
// two-step upgrade loses power at any one of the flash writes of a run that
// upgrades it, or leaves the bus in the middle of any one of its transfers (so
// also between two writes, while a write is read back); the same run again, in
// the same working directory, leaves it with exactly the data (and firmware) of
// a run that was never cut.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ApiE2e.h"
#include "E2e.h"
#include "EepromImages.h"

namespace {

using e2e::CpuImage;
using e2e::SameBytes;
using testsupport::RunResult;

struct Scenario {
  const char* name;
  std::string model;
  std::vector<std::string> camera;  // options of add-api
  std::vector<std::string> run;     // the updater's command, without the camera
  const char* firmware_file;        // the CPU file it programs, or none
  // The flash writes of a run: the operation log's lines, the EEPROM record
  // (flag set), the EEPROM image, the record (flag cleared), the firmware.
  int writes;
  // Its reads and writes: besides the writes, the reads of the operation log,
  // of the EEPROM data (twice: the second confirms the first), of its
  // read-back and of the cleared record's, and of the firmware's.
  int transfers;
  // The data's versions, from the camera's to the one the firmware reads.
  std::vector<e2e::Version> path;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

// How the run is cut: the fault's key counts the transfers it may hit.
struct Cut {
  const char* name;
  const char* fault;
  std::vector<std::string> settings;  // further settings of the camera
  int Scenario::*count;               // how many transfers the fault can hit
  // Some cut leaves the upgraded data written but not yet read back: the flag
  // still set over the new data.
  bool leaves_unverified_upgrade;
};

void PrintTo(const Cut& cut, std::ostream* os) {
  *os << cut.name;
}

const Cut kPowerCut{"PowerCutAtWrite", "cut_write", {}, &Scenario::writes, false};
// Gone from the bus half way through a read or a write, and back at once.
const Cut kVanish{
    "GoneAtTransfer", "vanish_mid_transfer", {"faults.vanish_ms=0"}, &Scenario::transfers, true};

class PowerCutE2e : public e2e::ApiE2e,
                    public testing::WithParamInterface<std::tuple<Scenario, Cut>> {
 protected:
  RunResult RunOn(int id) {
    std::vector<std::string> args = std::get<0>(GetParam()).run;
    args.insert(args.end(), {"--camid", std::to_string(id)});
    return Run(args);
  }
  // What is left of the camera's count of the fault: 0 once the cut came.
  int CutsPending(int id) {
    const std::string settings =
        e2e::ReadFile(bench_.path() / "api" / std::to_string(id) / "camera.json");
    return nlohmann::json::parse(settings)["faults"].value(std::get<1>(GetParam()).fault, 0);
  }
};

TEST_P(PowerCutE2e, CutAtAnyTransferEndsUpgradedAfterTheNextRun) {
  const auto& [s, how] = GetParam();
  Encipher(CpuImage(8192), "TV450_cpu1.bin");
  Encipher(CpuImage(8192, 1, 0x04, 0x00), "TR260_cpu2.bin");

  // A run without a cut shows what every camera must end with.
  const int reference = AddCamera(s.model, s.camera);
  const std::string original = Ffs(reference, "File_EEPROM1");
  ASSERT_EQ(RunOn(reference).exit_code, 0);
  const std::string upgraded = Ffs(reference, "File_EEPROM1");
  const e2e::Record record = e2e::ReadRecord(upgraded);
  const auto [structure, defaults] = s.path.back();
  ASSERT_EQ(record.structure, structure);
  ASSERT_EQ(record.defaults, defaults);
  ASSERT_EQ(record.in_progress, 0);
  // Its calibrated values carried by the rules of every step.
  const auto [from_structure, from_defaults] = s.path.front();
  const auto expected = e2e::Upgraded(
      s.model, e2e::ImagePages(s.model, from_structure, from_defaults, original), s.path);
  ASSERT_EQ(e2e::ImagePages(s.model, structure, defaults, upgraded), expected);
  ASSERT_GT(e2e::Calibrated(expected, e2e::DefaultPages(s.model, structure, defaults)), 0u);
  const std::string firmware = s.firmware_file ? Ffs(reference, s.firmware_file) : "";
  std::string unverified = upgraded;
  unverified[e2e::kRecordOffset + 42] = 1;
  bool unverified_seen = false;

  int cuts = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("cut at write " + std::to_string(k));
    const int id = AddCamera(s.model, s.camera);
    std::vector<std::string> settings = how.settings;
    settings.push_back("faults." + std::string(how.fault) + "=" + std::to_string(k));
    Set(id, settings);
    const RunResult cut = RunOn(id);
    if (CutsPending(id) != 0) {
      // The run has fewer transfers: it ran whole.
      EXPECT_EQ(cut.exit_code, 0) << cut.out;
      break;
    }
    ++cuts;
    unverified_seen = unverified_seen || Ffs(id, "File_EEPROM1") == unverified;
    const RunResult again = RunOn(id);
    EXPECT_EQ(again.exit_code, 0) << cut.out << again.out;
    EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), upgraded));
    // The update has ended: nothing of it is pending any more.
    const std::string backup =
        "eeprom_backup_" + s.model + "_" + Shown(id)["serial"].get<std::string>() + ".bin";
    EXPECT_TRUE(std::filesystem::exists(Here(backup)));
    EXPECT_FALSE(std::filesystem::exists(Here(backup + ".pending")));
    if (s.firmware_file != nullptr) {
      EXPECT_TRUE(SameBytes(Ffs(id, s.firmware_file), firmware));
    }
  }
  EXPECT_EQ(cuts, s.*how.count);
  EXPECT_EQ(unverified_seen, how.leaves_unverified_upgrade);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCutE2e,
    testing::Combine(
        testing::Values(
            Scenario{"ProgTv450Cpu1",
                     "TV450KT-LN-W",
                     {"--cpu-version", "01.50", "--eeprom-version", "2.1", "--calibrated"},
                     {"prog", "CPU1", "TV450_cpu1.bin", "--qzapi"},
                     "File_FW_CPU1",
                     8,
                     16,
                     {{2, 1}, {2, 2}, {2, 3}}},
            // The TR family's data rides on CPU2; the camera is reopened after its reset.
            Scenario{"ProgTr260Cpu2",
                     "TR260KT-Q4",
                     {"--eeprom-version", "2.0", "--calibrated"},
                     {"prog", "CPU2", "TR260_cpu2.bin", "--qzapi", "--model", "TR260KT-Q4"},
                     "File_FW_CPU2",
                     8,
                     16,
                     {{2, 0}, {2, 1}, {3, 0}}},
            // No log lines and no firmware: the three EEPROM writes, the data's
            // two readings and the two read-backs.
            Scenario{"UpgradeTv450",
                     "TV450KT-LN-W",
                     {"--cpu-version", "02.05", "--eeprom-version", "2.1", "--calibrated"},
                     {"upgrade", "CPU1", "--qzapi"},
                     nullptr,
                     3,
                     7,
                     {{2, 1}, {2, 2}, {2, 3}}}),
        testing::Values(kPowerCut, kVanish)),
    [](const testing::TestParamInfo<std::tuple<Scenario, Cut>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
