// The power-cut promise of the calibration data: a camera whose data needs a
// two-step upgrade loses power at any one of the flash writes of a run that
// upgrades it; the same run again, in the same working directory, leaves it
// with exactly the data (and firmware) of a run that was never cut.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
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
  int structure;  // the versions the data ends with
  int defaults;
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

class PowerCutE2e : public e2e::ApiE2e, public testing::WithParamInterface<Scenario> {
 protected:
  RunResult RunOn(int id) {
    std::vector<std::string> args = GetParam().run;
    args.insert(args.end(), {"--camid", std::to_string(id)});
    return Run(args);
  }
  // What is left of the camera's cut_write count: 0 once the cut came.
  int CutsPending(int id) {
    const std::string settings =
        e2e::ReadFile(bench_.path() / "api" / std::to_string(id) / "camera.json");
    return nlohmann::json::parse(settings)["faults"].value("cut_write", 0);
  }
};

TEST_P(PowerCutE2e, CutAtAnyWriteEndsUpgradedAfterTheNextRun) {
  const Scenario& s = GetParam();
  Encipher(CpuImage(8192), "TV450_cpu1.bin");
  Encipher(CpuImage(8192, 1, 0x04, 0x00), "TR260_cpu2.bin");

  // A run without a cut shows what every camera must end with.
  const int reference = AddCamera(s.model, s.camera);
  ASSERT_EQ(RunOn(reference).exit_code, 0);
  const std::string upgraded = Ffs(reference, "File_EEPROM1");
  const e2e::Record record = e2e::ReadRecord(upgraded);
  ASSERT_EQ(record.structure, s.structure);
  ASSERT_EQ(record.defaults, s.defaults);
  ASSERT_EQ(record.in_progress, 0);
  const std::string firmware = s.firmware_file ? Ffs(reference, s.firmware_file) : "";

  int cuts = 0;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("cut at write " + std::to_string(k));
    const int id = AddCamera(s.model, s.camera);
    Set(id, {"faults.cut_write=" + std::to_string(k)});
    const RunResult cut = RunOn(id);
    if (CutsPending(id) != 0) {
      // The run has fewer writes: it ran whole.
      EXPECT_EQ(cut.exit_code, 0) << cut.out;
      break;
    }
    ++cuts;
    const RunResult again = RunOn(id);
    EXPECT_EQ(again.exit_code, 0) << cut.out << again.out;
    EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), upgraded));
    if (s.firmware_file != nullptr) {
      EXPECT_TRUE(SameBytes(Ffs(id, s.firmware_file), firmware));
    }
  }
  EXPECT_EQ(cuts, s.writes);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCutE2e,
    testing::Values(Scenario{"ProgTv450Cpu1",
                             "TV450KT-LN-W",
                             {"--cpu-version", "01.50", "--eeprom-version", "2.1", "--calibrated"},
                             {"prog", "CPU1", "TV450_cpu1.bin", "--qzapi"},
                             "File_FW_CPU1",
                             8,
                             2,
                             3},
                    // The TR family's data rides on CPU2; the camera is reopened after its reset.
                    Scenario{"ProgTr260Cpu2",
                             "TR260KT-Q4",
                             {"--eeprom-version", "2.0", "--calibrated"},
                             {"prog", "CPU2", "TR260_cpu2.bin", "--qzapi", "--model", "TR260KT-Q4"},
                             "File_FW_CPU2",
                             8,
                             3,
                             0},
                    // No log lines and no firmware: the three EEPROM writes.
                    Scenario{"UpgradeTv450",
                             "TV450KT-LN-W",
                             {"--cpu-version", "02.05", "--eeprom-version", "2.1", "--calibrated"},
                             {"upgrade", "CPU1", "--qzapi"},
                             nullptr,
                             3,
                             2,
                             3}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
