// The calibration data queries of the camera-API updater that other programs
// call through the updater object: is an upgrade needed or possible for a new
// CPU firmware, and the newest data version the camera's firmware reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/FirmwareType.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "tests/support/ApiBench.h"
#include "tests/support/CapturedError.h"
#include "tests/support/ProcessRunner.h"

namespace {

using testsupport::CapturedError;

// Each test gets its own bench_, and cameras are added to it by running the bench tool as a
// separate process. The updaters under test then select those cameras by the ids the tool prints.
class EepromQueriesTest : public testing::Test {
 protected:
  // A camera made by the bench tool, as the end-to-end tests make them.
  int AddCamera(const std::vector<std::string>& options) {
    // The bench path comes first so the tool adds the camera to this test's bench. The caller's
    // options follow the add-api command unchanged.
    std::vector<std::string> args = {"--bench", bench_.path().string(), "add-api"};
    args.insert(args.end(), options.begin(), options.end());
    const testsupport::RunResult add = testsupport::RunProgram(QZCAMSIM_PATH, args);
    // A failed add is reported with the tool's stderr. -1 is returned instead of parsing the
    // output, which would make std::stoi throw on empty text.
    EXPECT_EQ(add.exit_code, 0) << add.err;
    // The tool prints the new camera's id on stdout. std::stoi skips leading blanks and stops at
    // the trailing newline.
    return add.exit_code == 0 ? std::stoi(add.out) : -1;
  }
  // An updater of camera `id` for type `type` and new CPU firmware `version`.
  void Prepare(FW_Updater_FAPI& updater, int id, int32_t type, const char* version) {
    // Every test here sets the camera, the firmware type and the new CPU firmware version before
    // its first query.
    updater.SelectCameraOnBus(id);
    updater.SetFirmwareType(type);
    updater.SetNewFirmwareVersion(version);
  }

  testsupport::ApiBench bench_;
};

// A TV450 running CPU1 01.50 reads data 2.1 to 2.3; firmware 02.05 reads 2.3.
TEST_F(EepromQueriesTest, UpgradeIsNeededForDataBehindTheNewFirmware) {
  // Both cameras run the same CPU firmware and differ only in their data version, so the cases
  // isolate that difference.
  const int behind = AddCamera({"--model", "TV450KT-LN-W", "--cpu-version", "01.50",
                                "--eeprom-version", "2.1", "--calibrated"});
  const int current = AddCamera({"--model", "TV450KT-LN-W", "--cpu-version", "01.50",
                                 "--eeprom-version", "2.3", "--calibrated"});
  struct Case {
    const char* name;
    int id;
    const char* new_version;
    bool needed;
    bool possible;
  };
  // Behind: data 2.1 is older than the 2.3 that 02.05 reads, so an upgrade is both needed and
  // possible. Current: already at 2.3, so it is not needed but still possible. UnknownFirmware:
  // with no data version known for 09.00, both answers are false.
  const Case cases[] = {
      {"Behind", behind, "02.05", true, true},
      {"Current", current, "02.05", false, true},
      // No firmware of the model reads data for 09.00.
      {"UnknownFirmware", behind, "09.00", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FW_Updater_FAPI updater;
    Prepare(updater, c.id, FW_TYPE_EEPROM1, c.new_version);
    // Each result starts as the opposite of the expected value. A query that throws before
    // assigning therefore cannot pass by chance.
    bool needed = !c.needed;
    bool possible = !c.possible;
    std::string out;
    // The query must report no error, and its output must show that it read the camera's EEPROM
    // data.
    EXPECT_EQ(CapturedError([&] { needed = updater.IsDataUpgradeNeeded(); }, &out), "");
    EXPECT_NE(out.find("Reading EEPROM data...\n"), std::string::npos) << out;
    // IsUpdatePossible runs on the same updater, after IsDataUpgradeNeeded has already read the
    // camera.
    EXPECT_EQ(CapturedError([&] { possible = updater.IsUpdatePossible(); }), "");
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(possible, c.possible);
  }
}

// The first query reads the camera's data; later ones on the same updater
// answer from that reading.
TEST_F(EepromQueriesTest, LaterQueriesOfAnUpdaterReuseItsFirstReading) {
  const int behind =
      AddCamera({"--model", "TV450KT-LN-W", "--cpu-version", "01.50", "--eeprom-version", "2.1"});
  const int current =
      AddCamera({"--model", "TV450KT-LN-W", "--cpu-version", "01.50", "--eeprom-version", "2.3"});
  FW_Updater_FAPI updater;
  Prepare(updater, behind, FW_TYPE_EEPROM1, "02.05");
  bool needed = false;
  EXPECT_EQ(CapturedError([&] { needed = updater.IsDataUpgradeNeeded(); }), "");
  EXPECT_TRUE(needed);
  // The behind camera's EEPROM file is overwritten with the current camera's file, which holds
  // data 2.3.
  bench_.WriteFfs(behind, "File_EEPROM1", bench_.ReadFfs(current, "File_EEPROM1"));
  // The same updater still answers true, so it did not read the camera again.
  EXPECT_EQ(CapturedError([&] { needed = updater.IsDataUpgradeNeeded(); }), "");
  EXPECT_TRUE(needed);

  // A new updater reads the copied data and finds no upgrade needed. This shows the copy itself
  // took effect.
  FW_Updater_FAPI fresh;
  Prepare(fresh, behind, FW_TYPE_EEPROM1, "02.05");
  EXPECT_EQ(CapturedError([&] { needed = fresh.IsDataUpgradeNeeded(); }), "");
  EXPECT_FALSE(needed);
}

TEST_F(EepromQueriesTest, DataTheConverterCannotLoadIsNeitherToBeNorAbleToBeUpgraded) {
  const int id =
      AddCamera({"--model", "TV450KT-LN-W", "--cpu-version", "01.50", "--eeprom-version", "2.1"});
  // A record naming a structure of no TV450 layout.
  std::vector<uint8_t> image = bench_.ReadFfs(id, "File_EEPROM1");
  // Only this one byte of the image is changed, so the data version stays 2.1 and the refusal
  // comes from the record alone.
  image[0xFE00 + 116] = 7;
  bench_.WriteFfs(id, "File_EEPROM1", image);
  // Each query gets its own updater, so neither answer can come from a reading the other one made.
  for (const bool possible : {false, true}) {
    FW_Updater_FAPI updater;
    Prepare(updater, id, FW_TYPE_EEPROM1, "02.05");
    // answer starts true, so the check fails if a query throws or leaves it unset. Both queries
    // must answer false without reporting an error.
    bool answer = true;
    EXPECT_EQ(CapturedError([&] {
                answer = possible ? updater.IsUpdatePossible() : updater.IsDataUpgradeNeeded();
              }),
              "");
    EXPECT_FALSE(answer) << possible;
  }
}

TEST_F(EepromQueriesTest, OtherTypesAnswerWithoutACameraAndUnknownModelsAreRefused) {
  FW_Updater_FAPI updater;
  // No camera has been added in this test. Under a CPU type both queries answer at once: the
  // update is possible and no data upgrade is needed.
  Prepare(updater, 0, FW_TYPE_CPU1, "02.05");
  EXPECT_TRUE(updater.IsUpdatePossible());
  EXPECT_FALSE(updater.IsDataUpgradeNeeded());

  // This model is added without versions. Both EEPROM queries refuse it, and the error text names
  // the query that refused.
  const int id = AddCamera({"--model", "TV730YV-LN-HC-PW-ZMB"});
  FW_Updater_FAPI unknown;
  Prepare(unknown, id, FW_TYPE_EEPROM1, "02.05");
  EXPECT_EQ(CapturedError([&] { unknown.IsUpdatePossible(); }),
            "IsUpdatePossible ERROR: operation not supported for camera model");
  EXPECT_EQ(CapturedError([&] { unknown.IsDataUpgradeNeeded(); }),
            "IsDataUpgradeNeeded ERROR: operation not supported for camera model");
}

TEST_F(EepromQueriesTest, LatestDataVersionIsTheOneTheRunningFirmwareReads) {
  const int tv450 =
      AddCamera({"--model", "TV450KT-LN-W", "--cpu-version", "01.50", "--eeprom-version", "2.1"});
  const int tr260 =
      AddCamera({"--model", "TR260KT-Q4", "--cpu-version", "03.20", "--eeprom-version", "2.0"});
  const int tv730 = AddCamera({"--model", "TV730YV-LN-HC-PW-ZMB"});
  const std::string prefix = "GetLatestAvailableEEPROMDataVersion ERROR: ";
  struct Case {
    const char* name;
    int id;
    int32_t size;
    bool null_buffer;
    std::string version;  // or the error
  };
  // "02.03" plus its terminator takes 6 bytes, so a length of 6 succeeds and 5 fails with Buffer
  // too small. A null pointer and a zero length are each refused before the model is looked at.
  const Case cases[] = {
      {"Tv450", tv450, 100, false, "02.03"},
      {"Tr260", tr260, 100, false, "02.01"},
      {"JustFits", tv450, 6, false, "02.03"},
      {"OneShort", tv450, 5, false, prefix + "Buffer too small"},
      {"NoBuffer", tv450, 100, true, prefix + "Invalid buffer pointer"},
      {"NoLength", tv450, 0, false, prefix + "Invalid buffer length"},
      {"UnknownModel", tv730, 100, false, prefix + "Unknown camera model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The query asks a camera open already: here one handed in by its caller.
    qzHANDLE handle = nullptr;
    // The handle is opened here and handed to the updater. It is closed only after the updater is
    // destroyed, and that close must still return 0.
    ASSERT_EQ(qzOpenDevice(static_cast<uint32_t>(c.id), &handle), 0);
    {
      FW_Updater_FAPI updater;
      updater.SetCameraHandle(handle);
      char buffer[100];
      // The buffer is filled with 'x' and has no terminator. It is read as a string only when the
      // call reports no error, so a successful call must write a terminated version.
      std::memset(buffer, 'x', sizeof buffer);
      const std::string error = CapturedError([&] {
        updater.GetLatestAvailableEEPROMDataVersion(c.null_buffer ? nullptr : buffer, c.size);
      });
      // On success the written text is compared with the expected version; on failure the error
      // text is compared in its place.
      EXPECT_EQ(error.empty() ? std::string(buffer) : error, c.version);
    }
    EXPECT_EQ(qzCloseDevice(handle), 0);
  }
}

}  // namespace
