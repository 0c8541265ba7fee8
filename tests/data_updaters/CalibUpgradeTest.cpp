// Structure upgrades: whether one is needed and possible, the steps and their
// backups, the values each step carries or replaces, the step table's page
// mappings and field selections, and a property over every upgrade path.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CalibTestImages.h"
#include "CalibTestSupport.h"
#include "data_updaters/CalibCompatibilityTable.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibForcedDefaults.h"
#include "data_updaters/models/tv450/Tv450Family.h"

namespace {

using calibtest::DefaultsImage;
using calibtest::ErrorText;
using calibtest::FieldIndex;
using calibtest::ImagePage;
using calibtest::LoadImage;
using calibtest::WholeImage;
using C = CalibDataStructureConverter;

// The backup name prefix the fixed clock of BackupTime produces: year, month, day, hour, minute
// and second joined by underscores.
const std::string kStamp = "2016_03_07_14_05_09_";

// EXPECT_TRUE rather than an assertion lets a missing row fail the test while still returning a
// zeroed description.
CalibDataDesc Description(const char* model, uint8_t structure, uint8_t defaults) {
  CalibDataDesc desc{};
  EXPECT_TRUE(C::GetCurrentCalibInfo(&desc, model, structure, defaults));
  return desc;
}

// Sets fields of one page of an image laid out for (model, structure, defaults).
void SetFields(std::vector<uint8_t>& image, const CalibDataDesc& desc, uint32_t page,
               const std::map<std::string, uint32_t>& values) {
  // Unpacks the page, overwrites each named field and packs it back in place; a misspelt name
  // fails through FieldIndex and writes entry 0.
  std::vector<calib_field_t> fields = ImagePage(desc, image, page);
  for (const auto& [name, value] : values) fields[FieldIndex(fields, name)].value = value;
  desc.Pack(image.data() + static_cast<size_t>(page) * desc.packed_page_size, fields.data());
}

uint32_t FieldOf(const CalibDataDesc& desc, const std::vector<uint8_t>& image, uint32_t page,
                 const std::string& name) {
  const std::vector<calib_field_t> fields = ImagePage(desc, image, page);
  return fields[FieldIndex(fields, name)].value;
}

// Reduces steps to (structure, defaults) pairs so a whole path compares in one EXPECT_EQ.
std::vector<std::pair<int, int>> Versions(const std::vector<CalibDataDesc>& steps) {
  std::vector<std::pair<int, int>> versions;
  versions.reserve(steps.size());
  for (const CalibDataDesc& step : steps)
    versions.emplace_back(step.structure_version, step.defaults_version);
  return versions;
}

// Members are destroyed in reverse order, so the converter goes first and the working directory is
// restored last; backups land under EEPROM_Backup in the temporary directory.
class CalibUpgrade : public testing::Test {
 protected:
  std::vector<std::string> Backups() const { return cwd.Files("EEPROM_Backup"); }
  std::vector<uint8_t> Backup(const std::string& name) const {
    return calibtest::ReadFileBytes(cwd.path() / "EEPROM_Backup" / name);
  }
  calibtest::ScopedWorkingDirectory cwd;
  calibtest::FixedClock clock{calibtest::BackupTime()};
  CalibDataStructureConverter converter;
};

TEST_F(CalibUpgrade, PreconditionsAreCheckedInOrder) {
  // steps[i] satisfies exactly the precondition missing[i] names; after all four only the mode
  // data is still missing.
  const std::function<void()> steps[] = {
      [&] { converter.SetCameraModel("TestCam01"); },
      [&] { converter.SetCurrentCpuFirmwareVersion("01.50"); },
      [&] { converter.SetPreparedCpuFirmwareVersion("02.00"); },
      [&] { converter.AllocateCacheIfNeeded(); },
  };
  const std::string missing[] = {
      "model name is not defined",
      "EEPROM data structure is not defined",
      "prepared firmware version is not defined",
      "partition was not allocated",
      "camera mode data was not loaded",
  };
  for (size_t i = 0; i < std::size(missing); ++i) {
    SCOPED_TRACE(missing[i]);
    EXPECT_EQ(ErrorText([&] { converter.UpgradeData(); }), "UpgradeData - " + missing[i]);
    // The two queries check only the first three preconditions; they need no partition or mode
    // data.
    if (i < 3) {
      EXPECT_EQ(ErrorText([&] { converter.IsDataUpgradeNeeded(); }),
                "IsDataUpgradeNeeded - " + missing[i]);
      EXPECT_EQ(ErrorText([&] { converter.IsDataUpgradePossible(); }),
                "IsDataUpgradePossible - " + missing[i]);
    }
    // Each precondition is met only after its errors were checked, so the next round sees the next
    // message.
    if (i < std::size(steps)) steps[i]();
  }
}

TEST_F(CalibUpgrade, NeededWhenThePreparedFirmwareWantsOtherVersions) {
  LoadImage(converter, "TestCam01", "01.50", "01.80", DefaultsImage("TestCam01", 2, 0));
  // Both firmware versions want 2.0.
  EXPECT_FALSE(converter.IsDataUpgradeNeeded());
  EXPECT_TRUE(converter.IsDataUpgradePossible());
  // UpgradeData refuses to run when nothing is needed, even though an upgrade would be possible.
  EXPECT_EQ(ErrorText([&] { converter.UpgradeData(); }), "UpgradeData - Upgrade Not needed");
  // 02.00 wants 3.0, as the single 3.0 step in OneStepIsBackedUpBeforeAndAfter shows.
  converter.SetPreparedCpuFirmwareVersion("02.00");
  EXPECT_TRUE(converter.IsDataUpgradeNeeded());
  EXPECT_TRUE(converter.IsDataUpgradePossible());
}

TEST_F(CalibUpgrade, MissingRowsAreNamedOnTheConsole) {
  // 03.50 is a TV450 firmware, no TestCam01 one.
  converter.SetCameraModel("TV450KT-T-LN-W");
  // The firmware is set while a TV450 model is selected; switching the model afterwards leaves the
  // converter with a current version TestCam01 has no row for.
  converter.SetCurrentCpuFirmwareVersion("03.50");
  converter.SetPreparedCpuFirmwareVersion("09.00");
  converter.SetCameraModel("TestCam01");
  testing::internal::CaptureStdout();
  // The query returns false and names the missing row on stdout instead of throwing.
  EXPECT_FALSE(converter.IsDataUpgradePossible());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "IsDataUpgradePossible - missing EEPROM data structure definition for TestCam01 and "
            "current CPU firmware 03.50\n");
  // With a known current version the missing row is now the prepared one, and both queries report
  // it and return false.
  converter.SetCurrentCpuFirmwareVersion("01.50");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(converter.IsDataUpgradePossible());
  EXPECT_FALSE(converter.IsDataUpgradeNeeded());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "IsDataUpgradePossible - missing EEPROM data structure definition for TestCam01 and "
            "new CPU firmware 09.00\n"
            "IsDataUpgradeNeeded - missing EEPROM data structure definition for TestCam01 and new "
            "CPU firmware 09.00\n");
}

TEST_F(CalibUpgrade, BackupNamesCarryTimeModelAndVersionsAndNeverRepeat) {
  LoadImage(converter, "TestCam01", "01.30", "01.30", DefaultsImage("TestCam01", 1, 0));
  // The stamp, the model and the step's versions as two two-digit numbers make the name, joined to
  // the directory with a double slash.
  const std::string name = "EEPROM_Backup//2016_03_07_14_05_09_TestCam01_V01.00";
  EXPECT_EQ(converter.BackupUpgradeStep(1, 0), name + ".bin");
  // An existing name gets _2, then _3, so no backup is overwritten.
  EXPECT_EQ(converter.BackupUpgradeStep(1, 0), name + "_2.bin");
  EXPECT_EQ(converter.BackupUpgradeStep(1, 0), name + "_3.bin");
  // The file holds the converter's whole image.
  EXPECT_EQ(Backup(kStamp + "TestCam01_V01.00_3.bin"), WholeImage(converter));
  // A file where the directory should be.
  std::filesystem::remove_all(cwd.path() / "EEPROM_Backup");
  calibtest::WriteFileText(cwd.path() / "EEPROM_Backup", "x");
  // A plain file in place of the directory makes creating it fail, which surfaces as a
  // TextException.
  EXPECT_EQ(ErrorText([&] { converter.BackupUpgradeStep(1, 0); }),
            "BackupUpgradeStep - Failed to create EERPOM backup directory (EEPROM_Backup)");
}

TEST_F(CalibUpgrade, OneStepIsBackedUpBeforeAndAfter) {
  const std::vector<uint8_t> original = DefaultsImage("TestCam01", 2, 0);
  LoadImage(converter, "TestCam01", "01.50", "02.00", original);
  // 01.50 wants 2.0 and 02.00 wants 3.0, so there is one step.
  EXPECT_EQ(Versions(converter.GetUpgradeSteps()), (std::vector<std::pair<int, int>>{{3, 0}}));
  converter.UpgradeData();
  // One backup before the step under the old versions and one after it under the new.
  EXPECT_EQ(Backups(), (std::vector<std::string>{kStamp + "TestCam01_V02.00.bin",
                                                 kStamp + "TestCam01_V03.00.bin"}));
  EXPECT_EQ(Backup(kStamp + "TestCam01_V02.00.bin"), original);
  const std::vector<uint8_t> upgraded = WholeImage(converter);
  EXPECT_EQ(Backup(kStamp + "TestCam01_V03.00.bin"), upgraded);
  // The partition record's version bytes at offsets 116 and 117 are rewritten along with the
  // pages.
  EXPECT_EQ(upgraded[0xFE00 + 116], 3);
  EXPECT_EQ(upgraded[0xFE00 + 117], 0);
  EXPECT_EQ(converter.GetStructureVersion(), 3);
  EXPECT_EQ(converter.GetDefaultsVersion(), 0);
  // The image reads back in the new layout: 3.0's own defaults where nothing
  // was calibrated.
  const CalibDataDesc v30 = Description("TestCam01", 3, 0);
  EXPECT_EQ(FieldOf(v30, upgraded, 0, " 40 DARK_ROW_CTR"), 8u);
  EXPECT_EQ(FieldOf(v30, upgraded, 0, "VRD"), 1550u);
}

TEST_F(CalibUpgrade, FromStructureOneTwoStepsSkipTheRowAlreadyReached) {
  LoadImage(converter, "TestCam01", "01.30", "02.00", DefaultsImage("TestCam01", 1, 0));
  // Steps start after the current row: 1.0 to 2.0, then 3.0.
  EXPECT_EQ(Versions(converter.GetUpgradeSteps()),
            (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}}));
  converter.UpgradeData();
  // Three backups: the original and one after each of the two steps.
  EXPECT_EQ(Backups(), (std::vector<std::string>{kStamp + "TestCam01_V01.00.bin",
                                                 kStamp + "TestCam01_V02.00.bin",
                                                 kStamp + "TestCam01_V03.00.bin"}));
}

// From data 3.0 the scan first takes row 15 (defaults 1 > 0, although its
// structure 2 is lower), then 3.0 again and 3.1 to 3.9. The original data and
// the data converted twice are both backed up as V03.00.
TEST_F(CalibUpgrade, Tr083FromThreePointZeroPassesTwoPointOneAndKeepsBothBackups) {
  const char* model = "TR083KT-Q4-RSE";
  std::vector<uint8_t> original = DefaultsImage(model, 3, 0);
  // A calibrated value that happens to equal the 2.0 default: the detour
  // through 2.1 replaces it, so only the first backup keeps it.
  SetFields(original, Description(model, 3, 0), 0, {{"194 VRAMP_SLOPE", 24}});
  LoadImage(converter, model, "04.50", "04.50", original);
  // Eleven steps: 2.1, 3.0, then 3.1 to 3.9.
  std::vector<std::pair<int, int>> expected = {{2, 1}, {3, 0}};
  for (int d = 1; d <= 9; ++d) expected.emplace_back(3, d);
  EXPECT_EQ(Versions(converter.GetUpgradeSteps()), expected);
  converter.UpgradeData();
  // Twelve files: the original as V03.00 and one after each of the eleven steps, the one after 3.0
  // getting _2 because its name is taken.
  std::vector<std::string> names = {kStamp + model + "_V02.01.bin", kStamp + model + "_V03.00.bin",
                                    kStamp + model + "_V03.00_2.bin"};
  for (int d = 1; d <= 9; ++d)
    names.push_back(kStamp + model + "_V03.0" + std::to_string(d) + ".bin");
  EXPECT_EQ(Backups(), names);
  EXPECT_EQ(Backup(kStamp + model + "_V03.00.bin"), original);
  const CalibDataDesc v30 = Description(model, 3, 0);
  // 26, not the planted 24, shows the detour's value in the second 3.0 backup.
  EXPECT_EQ(FieldOf(v30, Backup(kStamp + model + "_V03.00_2.bin"), 0, "194 VRAMP_SLOPE"), 26u);
  EXPECT_EQ(converter.GetStructureVersion(), 3);
  EXPECT_EQ(converter.GetDefaultsVersion(), 9);
}

TEST_F(CalibUpgrade, StepIntoARowWithoutProcedureFailsBeforeAnyChange) {
  const std::vector<uint8_t> original = DefaultsImage("TV620YV-LN", 2, 0);
  LoadImage(converter, "TV620YV-LN", "03.50", "02.50", original);  // 02.50 wants 1.1
  EXPECT_TRUE(converter.IsDataUpgradeNeeded());
  EXPECT_TRUE(converter.IsDataUpgradePossible());
  // Both queries pass, yet the run fails on the missing procedure.
  EXPECT_EQ(ErrorText([&] { converter.UpgradeData(); }),
            "UpgradeData - Upgrade procedure not defined (TV620YV-LN 01.01)");
  // The failure leaves no backup file and the image as loaded, so the procedure is checked before
  // the first backup is written.
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(WholeImage(converter), original);
  EXPECT_EQ(converter.GetStructureVersion(), 2);
}

TEST_F(CalibUpgrade, VersionsNoStepLeadsToAreRefusedBeforeAnyChange) {
  const std::vector<uint8_t> original = DefaultsImage("TestCam01", 3, 0);
  LoadImage(converter, "TestCam01", "02.00", "01.50", original);  // 01.50 wants 2.0
  // No step leads down from 3.0 to 2.0, so the path is empty.
  EXPECT_TRUE(converter.GetUpgradeSteps().empty());
  EXPECT_EQ(ErrorText([&] { converter.UpgradeData(); }),
            "UpgradeData - Upgrade Not possible (no steps from 03.00 to 02.00)");
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(WholeImage(converter), original);
}

TEST_F(CalibUpgrade, CalibratedValuesCarryAndOldDefaultsAreReplaced) {
  const char* model = "TV450KT-T-LN-W";
  // 02.00 wants 2.3 for this model, so the upgrade runs from 2.1 through 2.2 to 2.3.
  std::vector<uint8_t> image = DefaultsImage(model, 2, 1);
  const CalibDataDesc v21 = Description(model, 2, 1);
  SetFields(image, v21, 0,
            {{" 51 VRAMP_SLOPE", 29},  // the 2.1 default: 2.2 retunes it
             {"FFC_OT", 1000},         // the 2.1 default: 2.3 changes it
             {"VLDC", 2100},           // calibrated
             {"297 PGA_GAIN_T", 13},   // calibrated
             {"HDR_GAIN", 4500}});     // calibrated to what 2.3 makes the default
  LoadImage(converter, model, "02.00", "02.00", image);
  converter.UpgradeData();
  const std::vector<uint8_t> upgraded = WholeImage(converter);
  const CalibDataDesc v23 = Description(model, 2, 3);
  // Values left at the old default take the new one: 29 becomes 31 and 1000 becomes 1024.
  EXPECT_EQ(FieldOf(v23, upgraded, 0, " 51 VRAMP_SLOPE"), 31u);
  EXPECT_EQ(FieldOf(v23, upgraded, 0, "FFC_OT"), 1024u);
  // Values that differ from the old defaults are carried unchanged, HDR_GAIN too although 4500 is
  // now the default.
  EXPECT_EQ(FieldOf(v23, upgraded, 0, "VLDC"), 2100u);
  EXPECT_EQ(FieldOf(v23, upgraded, 0, "297 PGA_GAIN_T"), 13u);
  EXPECT_EQ(FieldOf(v23, upgraded, 0, "HDR_GAIN"), 4500u);
  // An uncalibrated page becomes the new defaults byte for byte.
  const std::vector<uint8_t> defaults = DefaultsImage(model, 2, 3);
  // Page 0 is bytes 0 to 127, so comparing from byte 128 to the end of the 0x4000-byte table
  // covers every other page.
  EXPECT_TRUE(
      std::equal(upgraded.begin() + 128, upgraded.begin() + 0x4000, defaults.begin() + 128));
}

TEST_F(CalibUpgrade, ForcedDefaultsWinOnPageZeroOfTheTestCam01Step) {
  std::vector<uint8_t> image = DefaultsImage("TestCam01", 1, 0);
  const CalibDataDesc v10 = Description("TestCam01", 1, 0);
  const std::map<std::string, uint32_t> calibrated = {{"297 PGA_GAIN_T", 15},
                                                      {"VRD", 1600},
                                                      {"269 CNT_INT_T", Tv450CounterEncode(-500)},
                                                      {"HDR_GAIN", 4100}};
  // Page 0 is where forced defaults apply; page 2 carries the same values away from it.
  SetFields(image, v10, 0, calibrated);
  SetFields(image, v10, 2, calibrated);  // page 2 becomes page 3
  // 01.80 wants 2.0, so this is the single 1.0 to 2.0 step.
  LoadImage(converter, "TestCam01", "01.30", "01.80", image);
  converter.UpgradeData();
  const std::vector<uint8_t> upgraded = WholeImage(converter);
  const CalibDataDesc v20 = Description("TestCam01", 2, 0);
  ASSERT_NE(v20.forced_defaults_csv, nullptr);
  // The 2.0 row's CSV lists 15 forced entries.
  EXPECT_EQ(CalibForcedDefaults(v20.forced_defaults_csv).size(), 15u);
  // Forced fields on page 0 take the 2.0 defaults whatever was calibrated.
  EXPECT_EQ(FieldOf(v20, upgraded, 0, "297 PGA_GAIN_T"), 11u);
  EXPECT_EQ(FieldOf(v20, upgraded, 0, "VRD"), 1500u);
  EXPECT_EQ(FieldOf(v20, upgraded, 0, "269 CNT_INT_T"), Tv450CounterEncode(-668));
  EXPECT_EQ(FieldOf(v20, upgraded, 0, "HDR_GAIN"), 4100u);  // not forced
  // The same values on page 3, which page 2 moves to, all survive: none of these names is forced
  // there.
  for (const auto& [name, value] : calibrated)
    EXPECT_EQ(FieldOf(v20, upgraded, 3, name), value) << name;
}

// One expected target page: source is the page whose planted HDR_GAIN it must hold.
struct MovedPage {
  uint32_t target;
  int source;  // -1: the target defaults
};

// The pages of a TestCam01 step: calibrated "HDR_GAIN" base + p on every source
// page p, then where each target page's value came from.
void ExpectPagesMoved(CalibDataStructureConverter& converter, uint8_t from_structure,
                      const char* current, const char* prepared, uint8_t to_structure,
                      uint32_t target_default, const std::vector<MovedPage>& moves) {
  const CalibDataDesc from = Description("TestCam01", from_structure, 0);
  std::vector<uint8_t> image = DefaultsImage("TestCam01", from_structure, 0);
  // Each source page gets its own value, 5000 + p, so the value found on a target page names its
  // source.
  for (uint32_t p = 0; p < 128; ++p) SetFields(image, from, p, {{"HDR_GAIN", 5000 + p}});
  LoadImage(converter, "TestCam01", current, prepared, image);
  converter.UpgradeData();
  const std::vector<uint8_t> upgraded = WholeImage(converter);
  const CalibDataDesc to = Description("TestCam01", to_structure, 0);
  for (const MovedPage& move : moves) {
    // A target page no source reaches must hold target_default; one filled from source 3 holds
    // 5003.
    const uint32_t want = move.source < 0 ? target_default : 5000 + move.source;
    EXPECT_EQ(FieldOf(to, upgraded, move.target, "HDR_GAIN"), want) << "page " << move.target;
    // Mode_ID must equal 0x5A00 plus the target page, so a moved page takes the mode id of its new
    // position, not its source's.
    EXPECT_EQ(FieldOf(to, upgraded, move.target, "Mode_ID"), 0x5A00 + move.target);
  }
}

TEST_F(CalibUpgrade, TestCam01OneToTwoMovesPagesByItsMappings) {
  // Pages 2 and 3 swap, page 5 goes to 8, pages 10 to 20 keep their place and the other pages
  // listed fall back to the 2.0 default 4200.
  ExpectPagesMoved(converter, 1, "01.30", "01.50", 2, 4200,
                   {{0, 0},
                    {1, -1},
                    {2, 3},
                    {3, 2},
                    {4, -1},
                    {5, -1},
                    {8, 5},
                    {9, -1},
                    {10, 10},
                    {15, 15},
                    {20, 20},
                    {21, -1},
                    {127, -1}});
}

TEST_F(CalibUpgrade, TestCam01TwoToThreeMovesPagesByItsMappings) {
  // Pages 6 and 9 both map to 7: the later mapping wins.
  ExpectPagesMoved(converter, 2, "01.50", "02.00", 3, 4400,
                   {{0, 0}, {5, 5}, {6, -1}, {7, 9}, {8, -1}, {9, -1}, {10, 8}, {11, -1}});
}

// This 2.0 to 2.1 step copies named fields page by page instead of whole pages.
TEST_F(CalibUpgrade, TestCam03StepCarriesOnlyTheSelectedFields) {
  std::vector<uint8_t> image = DefaultsImage("TestCam03", 2, 0);
  const CalibDataDesc v20 = Description("TestCam03", 2, 0);
  SetFields(image, v20, 0, {{" 51 VRAMP_SLOPE", 40}, {"VRD", 1700}, {"HDR_GAIN", 5000}});
  SetFields(image, v20, 1, {{"HDR_GAIN", 5100}, {"VDRL", 200}, {" 51 VRAMP_SLOPE", 41}});
  SetFields(image, v20, 2, {{"HDR_GAIN", 5200}, {" 51 VRAMP_SLOPE", 42}});
  LoadImage(converter, "TestCam03", "01.80", "02.00", image);
  converter.UpgradeData();
  const std::vector<uint8_t> upgraded = WholeImage(converter);
  const CalibDataDesc v21 = Description("TestCam03", 2, 1);
  struct Expect {
    uint32_t page;
    const char* name;
    uint32_t value;
  };
  // Page 0 carries VRAMP_SLOPE but not VRD or HDR_GAIN, page 1 HDR_GAIN and VDRL but not
  // VRAMP_SLOPE, page 2 neither: a field is carried only on the pages its selection names.
  const Expect expected[] = {
      {0, " 51 VRAMP_SLOPE", 40},
      {0, "VRD", 1600},
      {0, "HDR_GAIN", 4600},
      // Selected fields carry whatever they hold, an old default too.
      {0, "269 CNT_INT_T", Tv450CounterEncode(-668)},
      {1, "HDR_GAIN", 5100},
      {1, "VDRL", 200},
      {1, "318 SER_BIN_EN", 1},
      {1, " 51 VRAMP_SLOPE", 33},
      {2, "HDR_GAIN", 4600},
      {2, " 51 VRAMP_SLOPE", 33},
      {2, "269 CNT_INT_T", Tv450CounterEncode(-600)},
  };
  for (const Expect& e : expected)
    EXPECT_EQ(FieldOf(v21, upgraded, e.page, e.name), e.value) << e.page << " " << e.name;
}

// A TestCam01 1.0 to 2.0 context over the factory defaults.
class CalibPageConversion : public testing::Test {
 protected:
  // Four page sets from the factory defaults: the source to convert, the source and target
  // defaults, and the target pages the update writes.
  void SetUp() override {
    context.source_desc = Description("TestCam01", 1, 0);
    context.target_desc = Description("TestCam01", 2, 0);
    C::LoadAndUnpackDstModeDefaults("TestCam01", context.source_desc, source);
    C::LoadAndUnpackDstModeDefaults("TestCam01", context.source_desc,
                                    context.source_defaults_pages);
    C::LoadAndUnpackDstModeDefaults("TestCam01", context.target_desc,
                                    context.target_defaults_pages);
    C::LoadAndUnpackDstModeDefaults("TestCam01", context.target_desc, context.target_pages);
    // context keeps a pointer to the fixture's own pages, so the fixture must outlive every call
    // using context.
    context.source_pages = &source;
    // 5001 differs from the 2.0 default 4200, so a value carried from page 1 is recognisable.
    source[1]->unpacked_data[FieldIndex(source[1]->unpacked_data, "HDR_GAIN")].value = 5001;
  }
  uint32_t TargetHdrGain(uint32_t page) const {
    const auto& fields = context.target_pages[page]->unpacked_data;
    return fields[FieldIndex(fields, "HDR_GAIN")].value;
  }
  CalibPages source;
  CameraDataUpdateContext context;
};

TEST_F(CalibPageConversion, BadMappingsAndSelectionsAreRefusedBeforeAnyPageChanges) {
  struct Case {
    mode_map_t mapping;
    const char* error;
  };
  // Pages run 0 to 127, so 128 is out of range on either side, and a range must not run backwards.
  const Case cases[] = {
      {{"page", 128, 0}, "RunCameraDataUpdate - Invalid page index value 'from' provided"},
      {{"range", 0, 128}, "RunCameraDataUpdate - Invalid page index value 'to' provided"},
      {{"range", 5, 3},
       "RunCameraDataUpdate - Invalid page range definition provided (curr. 5, max. 3)"},
      {{"move", 1, 2}, "RunCameraDataUpdate - Unknown mapping method used in definition (move)"},
  };
  for (const Case& c : cases) {
    // A valid mapping precedes each bad one; page 1 keeping 4200 shows all mappings are checked
    // before any applies.
    context.page_mappings = {{"page", 1, 1}, c.mapping};
    EXPECT_EQ(ErrorText([&] { C::RunCameraDataUpdate(&context); }), c.error);
    EXPECT_EQ(TargetHdrGain(1), 4200u) << c.error;
  }
  context.page_mappings.clear();
  // The bad selection follows a valid one, and again no page changes.
  context.field_selections = {{"Mode1", 1, {"HDR_GAIN"}}, {"Mode128", 128, {"VRD"}}};
  EXPECT_EQ(ErrorText([&] { C::RunCameraDataUpdate(&context); }),
            "RunCameraDataUpdate - invalid page index value provided");
  EXPECT_EQ(TargetHdrGain(1), 4200u);
  EXPECT_EQ(ErrorText([] { C::RunCameraDataUpdate(nullptr); }),
            "RunCameraDataUpdate - Context pointer is not valid");
  context.source_pages = nullptr;
  EXPECT_EQ(ErrorText([&] { C::RunCameraDataUpdate(&context); }),
            "RunCameraDataUpdate - Source data pointer is not valid");
}

TEST_F(CalibPageConversion, PageCountsMustMatch) {
  // A target row whose page count differs from the TestCam01 source.
  context.target_desc = Description("TV620YV-LN", 2, 0);
  EXPECT_EQ(ErrorText([&] { C::RunCameraDataUpdate(&context); }),
            "RunCameraDataUpdate - Packed page count must match for source and target version");
}

TEST_F(CalibPageConversion, SelectedFieldsMustExistOnBothSides) {
  EXPECT_EQ(ErrorText([&] {
              // NOPE follows HDR_GAIN, yet target page 1 still holds 4200 afterwards, so every
              // name is looked up before any value is copied.
              C::DoPageFieldUpdate(context, 1, {"HDR_GAIN", "NOPE"});
            }),
            "DoPageFieldUpdate - Could not find field in source EEPROM data (NOPE)");
  // 2.0 has no analog test pin.
  EXPECT_EQ(ErrorText([&] { C::DoPageFieldUpdate(context, 1, {"265 TANA2"}); }),
            "DoPageFieldUpdate - Could not find filed in target EEPROM data (265 TANA2)");
  EXPECT_EQ(TargetHdrGain(1), 4200u);
  // With only valid names, the source value 5001 reaches the target page.
  C::DoPageFieldUpdate(context, 1, {"HDR_GAIN"});
  EXPECT_EQ(TargetHdrGain(1), 5001u);
}

TEST_F(CalibPageConversion, ConvertedPagesTakeTheNewLayoutUnpacked) {
  context.page_mappings = {{"page", 1, 2}};
  // Page 1 is mapped to page 2 only.
  C::RunCameraDataUpdate(&context);
  // The source pages themselves are replaced: each is unpacked in the 2.0 layout of 156 entries.
  for (uint32_t p = 0; p < 128; ++p) {
    ASSERT_FALSE(source[p]->IsPacked());
    ASSERT_EQ(source[p]->unpacked_data.size(), 156u);
  }
  // Page 2 holds page 1's value, and page 1, which no mapping writes, holds the 2.0 default.
  EXPECT_EQ(source[2]->unpacked_data[FieldIndex(source[2]->unpacked_data, "HDR_GAIN")].value,
            5001u);
  EXPECT_EQ(source[1]->unpacked_data[FieldIndex(source[1]->unpacked_data, "HDR_GAIN")].value,
            4200u);
}

// --- Property over every upgrade path -----------------------------------------

const char* const kModels[] = {"TestCam01",      "TestCam02",      "TestCam03",
                               "TV450KT-T-LN-W", "TV450KT-T-LN-H", "TR083KT-Q4-RSE",
                               "TR083KT-Q9-RSE", "TR260KT",        "TV620YV-LN"};

// Every table row whose pattern matches the model, in table order.
std::vector<const CalibDataDesc*> RowsOf(const char* model) {
  std::vector<const CalibDataDesc*> rows;
  for (const CalibDataDesc& row : GetCalibCompatibilityTable())
    if (CalibPatternFindsModel(row, model)) rows.push_back(&row);
  return rows;
}

uint32_t WidthOf(const CalibDataDesc& desc, const calib_field_t& field) {
  // The descriptor's low bits give the width: nine bits (up to 511) for 512-byte pages, eight (up
  // to 255) otherwise.
  return field.descriptor & (desc.packed_page_size == 512 ? 0x1FF : 0xFF);
}

// The packed entries of a template (chain and words, no terminators).
std::vector<size_t> PackedFields(const CalibDataDesc& desc) {
  // Indices of the chain entries up to the first terminator, then, skipping it, of the word
  // entries up to the second; for TestCamB's template that is 0-3 and 5-9.
  std::vector<size_t> packed;
  size_t i = 0;
  for (; desc.field_template[i].descriptor != 0; ++i) packed.push_back(i);
  for (++i; desc.field_template[i].descriptor != 0; ++i) packed.push_back(i);
  return packed;
}

// The widths of the packed fields of `desc` by name.
std::map<std::string, uint32_t> PackedWidths(const CalibDataDesc& desc) {
  std::map<std::string, uint32_t> widths;
  for (const size_t i : PackedFields(desc))
    widths[desc.field_template[i].name] = WidthOf(desc, desc.field_template[i]);
  return widths;
}

bool Holds(uint32_t width, uint32_t value) {
  // Width 32 or more holds any uint32_t and is tested first, since shifting 1 by 32 would be
  // undefined; width 5 holds 0 to 31.
  return width >= 32 || value < (uint32_t{1} << width);
}

// What one step does with the source entries of `from`: the width its target
// gives each (0 for none), the pages whose forced defaults name it, and the
// pages a value moves to: by the page mappings (a later mapping into a page
// overwrites it), else only where a field selection names the field, else each
// page into itself.
struct PathStep {
  std::vector<uint32_t> widths;              // by entry
  std::vector<std::set<uint32_t>> forced;    // by entry
  std::vector<std::vector<uint32_t>> moves;  // by page, when no field is selected
  std::vector<std::set<uint32_t>> selected;  // by entry, when fields are selected
  bool selects = false;

  // For a value on some pages, the pages it lands on after this step: kept in place where a
  // selection names it, else spread along moves; then dropped where forced defaults overwrite it,
  // and lost entirely when the target has no such field.
  std::set<uint32_t> Carry(uint32_t entry, const std::set<uint32_t>& pages) const {
    std::set<uint32_t> carried;
    for (const uint32_t page : pages) {
      if (selects) {
        if (selected[entry].contains(page)) carried.insert(page);
      } else {
        carried.insert(moves[page].begin(), moves[page].end());
      }
    }
    // Forced defaults are keyed by target page, so they are applied after the move.
    std::erase_if(carried, [&](uint32_t p) { return forced[entry].contains(p); });
    if (widths[entry] == 0) carried.clear();
    return carried;
  }
};

PathStep MakePathStep(const CalibDataDesc& from, const std::vector<size_t>& packed,
                      const CalibDataDesc& target, const CalibUpdateProcedure& procedure) {
  PathStep step;
  // Indexed by source entry and source page, since every step is followed in the source layout and
  // matched to its target by name.
  step.widths.resize(from.fields_count);
  step.forced.resize(from.fields_count);
  step.selected.resize(from.fields_count);
  step.moves.resize(from.pages_count);
  const std::map<std::string, uint32_t> widths = PackedWidths(target);
  const CalibForcedDefaults forced(target.forced_defaults_csv);
  for (const size_t i : packed) {
    const char* name = from.field_template[i].name;
    const auto width = widths.find(name);
    if (width != widths.end()) step.widths[i] = width->second;
    // The size check skips the page loop when nothing is forced.
    for (uint32_t p = 0; forced.size() > 0 && p < target.pages_count; ++p)
      if (forced.Contains(p, name)) step.forced[i].insert(p);
    for (const CalibFieldSelection& selection : procedure.field_selections)
      for (const char* selected : selection.field_names)
        if (std::string_view(name) == selected) step.selected[i].insert(selection.page);
  }
  // Selections count only when there are no page mappings; with mappings present they are ignored
  // here.
  step.selects = procedure.page_mappings.empty() && !procedure.field_selections.empty();
  if (procedure.page_mappings.empty()) {
    // Without mappings each page stays where it is.
    for (uint32_t p = 0; p < from.pages_count; ++p) step.moves[p] = {p};
  } else {
    // Keyed by target page, so a later mapping into the same page replaces the earlier source: 6
    // to 7 then 9 to 7 leaves 7 filled from 9.
    std::map<uint32_t, uint32_t> writer;  // target page -> source page
    for (const CalibPageMapping& m : procedure.page_mappings) {
      // A range maps each page from m.from to m.to, both included, onto itself.
      if (std::string(m.method) == "range")
        for (uint32_t p = m.from; p <= m.to; ++p) writer[p] = p;
      else
        writer[m.to] = m.from;
    }
    // Source pages no entry writes get no targets, so their values are lost.
    for (const auto& [target_page, source_page] : writer)
      step.moves[source_page].push_back(target_page);
  }
  return step;
}

// One planted value: its source page, its entry in the source template and the value.
struct Planted {
  uint32_t page;
  uint32_t entry;  // in the source template
  uint32_t value;
};

// Random calibrated values (each differing from every default the model's
// images give the field, within the field's width) in every packed field of
// every page of the source data survive the whole path where every version on
// it keeps the field under its name with a width that holds the value, unless a
// forced-defaults CSV names it or the step table leaves its page to the new
// defaults.
TEST(CalibUpgradeProperty, CalibratedValuesSurviveEveryUpgradePath) {
  calibtest::ScopedWorkingDirectory cwd;
  calibtest::FixedClock clock(calibtest::BackupTime());
  // A fixed seed makes every run plant the same values.
  std::mt19937 random(20160307);
  int paths = 0;
  for (const char* model : kModels) {
    const std::vector<const CalibDataDesc*> rows = RowsOf(model);
    // Every default each field name takes in any image of the model.
    std::map<std::string, std::set<uint32_t>> defaults;
    // Planted values avoid all of these, so a surviving value cannot be a default that happened to
    // match.
    for (const CalibDataDesc* row : rows) {
      if (row->mode_defaults == nullptr) continue;
      for (uint32_t p = 0; p < row->pages_count; ++p) {
        std::vector<calib_field_t> fields(row->field_template,
                                          row->field_template + row->fields_count);
        row->Unpack(row->mode_defaults + p * row->packed_page_size, fields.data());
        for (const calib_field_t& field : fields)
          if (field.name != nullptr) defaults[field.name].insert(field.value);
      }
    }
    std::set<std::string> prepared_versions;
    // Each row's first CPU version serves as a prepared firmware to try.
    for (const CalibDataDesc* row : rows) prepared_versions.insert(row->cpu_version_from);
    for (const CalibDataDesc* source : rows) {
      if (source->mode_defaults == nullptr) continue;
      for (const std::string& prepared : prepared_versions) {
        CalibDataStructureConverter converter;
        std::vector<uint8_t> image =
            DefaultsImage(model, source->structure_version, source->defaults_version);
        converter.SetCameraModel(model);
        // The source row's own first version makes the image current for it.
        converter.SetCurrentCpuFirmwareVersion(source->cpu_version_from);
        converter.SetPreparedCpuFirmwareVersion(prepared.c_str());
        converter.SetRawData(image.data(), 0x10000, 1);
        // Pairs that need no upgrade are skipped.
        if (!converter.IsDataUpgradeNeeded()) continue;
        SCOPED_TRACE(std::string(model) + " from " + std::to_string(source->structure_version) +
                     "." + std::to_string(source->defaults_version) + " for " + prepared);
        const std::vector<CalibDataDesc> steps = converter.GetUpgradeSteps();
        const CalibDataDesc* wanted = nullptr;
        // The last matching row wins, since the loop keeps overwriting wanted.
        for (const CalibDataDesc* row : rows)
          if (C::IsVersionInRange(prepared.c_str(), row->cpu_version_from, row->cpu_version_to))
            wanted = row;
        // Versions no step leads to are refused, before anything changes.
        if (steps.empty() || steps.back().structure_version != wanted->structure_version ||
            steps.back().defaults_version != wanted->defaults_version) {
          // A path that is empty or ends short of the wanted versions must be refused with the
          // no-steps message.
          EXPECT_TRUE(ErrorText([&] {
                        converter.UpgradeData();
                      }).starts_with("UpgradeData - Upgrade Not possible (no steps from"));
          continue;
        }
        // Paths through a row without a procedure are left to
        // StepIntoARowWithoutProcedureFailsBeforeAnyChange.
        if (std::any_of(steps.begin(), steps.end(),
                        [](const CalibDataDesc& step) { return step.update_procedure == nullptr; }))
          continue;
        ++paths;

        // Plant the values.
        const CalibDataDesc from =
            Description(model, source->structure_version, source->defaults_version);
        const std::vector<size_t> packed = PackedFields(from);
        // For each packed entry, the defaults its name takes in any image of the model.
        std::vector<const std::set<uint32_t>*> taken(from.fields_count);
        for (const size_t i : packed) taken[i] = &defaults[from.field_template[i].name];
        std::vector<Planted> planted;
        for (uint32_t p = 0; p < from.pages_count; ++p) {
          std::vector<calib_field_t> fields = ImagePage(from, image, p);
          for (const size_t i : packed) {
            // Widths above 32 are capped, since values are uint32_t.
            const uint32_t width = std::min(WidthOf(from, fields[i]), 32u);
            // Up to 20 draws look for a value no image uses as a default; if all collide, the
            // entry stays unplanted on this page.
            for (int attempt = 0; attempt < 20; ++attempt) {
              // 1ull keeps the shift in 64 bits; random() yields 32-bit values, so width 32 takes
              // them whole.
              const uint32_t value =
                  width == 32 ? random() : static_cast<uint32_t>(random() % (1ull << width));
              if (taken[i]->contains(value)) continue;
              fields[i].value = value;
              planted.push_back({p, static_cast<uint32_t>(i), value});
              break;
            }
          }
          from.Pack(image.data() + static_cast<size_t>(p) * from.packed_page_size, fields.data());
        }
        // The image was already loaded to ask whether an upgrade is needed; reloading brings in
        // the planted values.
        converter.SetRawData(image.data(), 0x10000, 1);
        converter.UpgradeData();
        const std::vector<uint8_t> upgraded = WholeImage(converter);
        const CalibDataDesc to =
            Description(model, wanted->structure_version, wanted->defaults_version);
        std::vector<std::vector<calib_field_t>> final_pages;
        for (uint32_t p = 0; p < to.pages_count; ++p)
          final_pages.push_back(ImagePage(to, upgraded, p));

        std::vector<PathStep> path;
        path.reserve(steps.size());
        // Each step is built against the source layout, with its own procedure and target
        // description.
        for (const CalibDataDesc& step : steps)
          path.push_back(MakePathStep(
              from, packed, Description(model, step.structure_version, step.defaults_version),
              *step.update_procedure));
        // Where each source entry's name stands in the final template, if it does.
        std::map<std::string_view, size_t> final_names;
        for (size_t i = 0; i < to.fields_count; ++i)
          if (to.field_template[i].name != nullptr) final_names[to.field_template[i].name] = i;
        // Names missing from the final template keep index 0, but the last step's target is that
        // template, so its width 0 clears those values before any check.
        std::vector<size_t> final_index(from.fields_count);
        for (const size_t i : packed) {
          const auto found = final_names.find(from.field_template[i].name);
          if (found != final_names.end()) final_index[i] = found->second;
        }

        // Follow each value through the steps.
        int checked = 0;
        for (const Planted& value : planted) {
          std::set<uint32_t> pages = {value.page};
          for (const PathStep& step : path) {
            // A step whose field cannot hold the value loses it on every page.
            if (!Holds(step.widths[value.entry], value.value)) pages.clear();
            // The value's page set becomes the pages this step carries it to.
            pages = step.Carry(value.entry, pages);
          }
          for (const uint32_t page : pages) {
            ++checked;
            // Each page the value should reach must hold it at the final template's index for its
            // name.
            ASSERT_EQ(final_pages[page][final_index[value.entry]].value, value.value)
                << from.field_template[value.entry].name << " of page " << value.page << " on page "
                << page;
          }
        }
        // Each path verifies at least one planted value.
        EXPECT_GT(checked, 0);
      }
    }
  }
  // At least 30 paths must run, so losing paths from the table fails the test.
  EXPECT_GE(paths, 30);
}

}  // namespace
