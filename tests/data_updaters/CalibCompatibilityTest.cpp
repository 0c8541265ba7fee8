// The compatibility table's lookups and the TV450 definitions.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "CalibTestSupport.h"
#include "data_updaters/CalibCompatibilityTable.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/tv450/Tv450Definitions.h"
#include "data_updaters/models/tv450/Tv450ModeDefaults.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/RecordingConsole.h"

namespace {

using calibtest::ErrorText;
using calibtest::kTv450H;
using calibtest::kTv450W;

// One CPU firmware case: structure and defaults are the expected versions. A structure of 0 means
// no table row covers the version and an error is expected. The model falls back to kTv450H.
struct CpuCase {
  const char* version;
  int structure;  // 0: no row
  int defaults;
  const char* model = kTv450H;
};

// Prints model and quoted version so a failing case, the empty version included, is easy to spot.
void PrintTo(const CpuCase& c, std::ostream* os) {
  *os << c.model << " \"" << c.version << "\"";
}

class CalibCpuVersions : public testing::TestWithParam<CpuCase> {};

TEST_P(CalibCpuVersions, CurrentFirmwareChoosesTheLastRowOfItsRange) {
  const CpuCase& c = GetParam();
  CalibDataStructureConverter converter;
  converter.SetCameraModel(c.model);
  // With no row, SetCurrentCpuFirmwareVersion itself fails, and its error text comes from the
  // lookup GetEepromDataStructVersionForCurrentCpu with model and version appended.
  if (c.structure == 0) {
    EXPECT_EQ(ErrorText([&] { converter.SetCurrentCpuFirmwareVersion(c.version); }),
              std::string("GetEepromDataStructVersionForCurrentCpu - Missing EEPROM data structure "
                          "definition (") +
                  c.model + " and current CPU firmware " + c.version + ")");
    EXPECT_FALSE(converter.IsCpuFirmwareVersionSupported(c.version));
    return;
  }
  // Setting the version picks the row; the plain getters and the ForCurrentCpu lookups must report
  // the same pair.
  converter.SetCurrentCpuFirmwareVersion(c.version);
  EXPECT_EQ(converter.GetStructureVersion(), c.structure);
  EXPECT_EQ(converter.GetDefaultsVersion(), c.defaults);
  EXPECT_EQ(converter.GetEepromDataStructVersionForCurrentCpu(), c.structure);
  EXPECT_EQ(converter.GetCameraModeDefaultsVersionForCurrentCpu(), c.defaults);
  EXPECT_TRUE(converter.IsCpuFirmwareVersionSupported(c.version));
}

// TV450 H rows span 01.02 to 03.99 with defaults 1, 2 and 3, so any version in range picks the
// last row, 2.3. "3.99" without its leading zero still matches, and 01.01 and 04.00 fall just
// outside.
INSTANTIATE_TEST_SUITE_P(Tv450, CalibCpuVersions,
                         testing::Values(CpuCase{"01.02", 2, 3}, CpuCase{"3.99", 2, 3},
                                         CpuCase{"02.00", 2, 3}, CpuCase{"01.01", 0, 0},
                                         CpuCase{"04.00", 0, 0}, CpuCase{"00.00", 0, 0},
                                         CpuCase{"", 0, 0}));

constexpr char kTestCam01[] = "TestCam01";
constexpr char kTestCam02[] = "TestCam02";
// TestCam01 has ranges 01.30–01.40, 01.50–01.70, 01.80–01.90 and 02.00, so 01.41 falls in a gap
// and 01.85 takes structure 2 from the third row.
INSTANTIATE_TEST_SUITE_P(
    TestModels, CalibCpuVersions,
    testing::Values(CpuCase{"01.30", 1, 0, kTestCam01}, CpuCase{"01.40", 1, 0, kTestCam01},
                    CpuCase{"01.51", 2, 0, kTestCam01}, CpuCase{"01.85", 2, 0, kTestCam01},
                    CpuCase{"02.00", 3, 0, kTestCam01}, CpuCase{"01.29", 0, 0, kTestCam01},
                    CpuCase{"01.41", 0, 0, kTestCam01}, CpuCase{"00.00", 0, 0, kTestCam01},
                    CpuCase{"99.98", 0, 0, kTestCam01}, CpuCase{"", 0, 0, kTestCam01},
                    // Two rows hold 02.00: the last one wins.
                    CpuCase{"02.00", 2, 1, kTestCam02}, CpuCase{"02.01", 0, 0, kTestCam02}));

// For TR083KT-Q4-RSE, 03.11 opens the 03.11–03.99 range, whose last row is 2.1, and 04.99 closes
// the 04.00 range at 3.9. TR260 starts at 03.14, so 03.13 has no row. For TV620YV, 05.00 lies in
// the gap between 03.99 and 06.00.
INSTANTIATE_TEST_SUITE_P(
    OtherModels, CalibCpuVersions,
    testing::Values(CpuCase{"03.11", 2, 1, "TR083KT-Q4-RSE"},
                    CpuCase{"04.99", 3, 9, "TR083KT-Q4-RSE"},
                    CpuCase{"05.00", 0, 0, "TR083KT-Q4-RSE"},
                    CpuCase{"05.50", 2, 1, "TR083-Q9-RSE"}, CpuCase{"03.13", 0, 0, "TR260"},
                    CpuCase{"04.00", 3, 0, "TR260"}, CpuCase{"02.50", 1, 1, "TV620YV"},
                    CpuCase{"03.00", 2, 1, "TV620YV"}, CpuCase{"06.99", 2, 1, "TV620YV"},
                    CpuCase{"05.00", 0, 0, "TV620YV"}));

// Every row of these three models carries firmware type 2, so the derived values are 3 and 7 and
// the file name ends in CPU2. The name buffer holds the 12 characters plus the terminator.
TEST(CalibCompatibility, AssociationsNameTheCpu2FirmwareOfTheTr083AndTr260) {
  using C = CalibDataStructureConverter;
  for (const char* model : {"TR083KT-Q4-RSE", "TR083-Q9-RSE", "TR260"}) {
    uint32_t value = 0;
    C::GetAssociatedFwType(model, &value);
    EXPECT_EQ(value, 2u) << model;
    C::GetAssocQzFwType(model, &value);
    EXPECT_EQ(value, 3u) << model;
    C::GetAccocDevUnitSelector(model, &value);
    EXPECT_EQ(value, 7u) << model;
    char name[13];
    C::GetAssocFfsFileName(model, name, sizeof name);
    EXPECT_STREQ(name, "File_FW_CPU2") << model;
  }
}

// Each lookup names itself in its error and checks the model first, then the current firmware
// version; setting the model alone is not enough.
TEST(CalibCompatibility, VersionLookupsNeedModelAndFirmware) {
  CalibDataStructureConverter converter;
  EXPECT_EQ(ErrorText([&] { converter.GetEepromDataStructVersionForCurrentCpu(); }),
            "GetEepromDataStructVersionForCurrentCpu - Model name is not defined");
  EXPECT_EQ(ErrorText([&] { converter.IsCpuFirmwareVersionSupported("02.00"); }),
            "IsCpuFirmwareVersionSupported - Model name is not defined");
  EXPECT_EQ(ErrorText([&] { converter.IsEEPROMStructModeDefaultsVersionSupported(2, 1); }),
            "IsEEPROMStructModeDefaultsVersionSupported - Model name is not defined");
  converter.SetCameraModel(kTv450W);
  EXPECT_EQ(ErrorText([&] { converter.GetCameraModeDefaultsVersionForCurrentCpu(); }),
            "GetCameraModeDefaultsVersionForCurrentCpu - Current firmware version is not defined");
  EXPECT_EQ(ErrorText([&] { converter.IsEEPROMStructModeDefaultsVersionSupported(2, 1); }),
            "IsEEPROMStructModeDefaultsVersionSupported - Current firmware version is not defined");
}

// 02.10 lies in the TV450 W range 01.02–03.99, whose rows hold structure 2 with defaults 1 to 3;
// neither 2.4 nor 3.1 has a row there.
TEST(CalibCompatibility, StructureAndDefaultsPairsOfTheCurrentFirmware) {
  CalibDataStructureConverter converter;
  converter.SetCameraModel(kTv450W);
  converter.SetCurrentCpuFirmwareVersion("02.10");
  for (uint8_t defaults : {1, 2, 3})
    EXPECT_TRUE(converter.IsEEPROMStructModeDefaultsVersionSupported(2, defaults)) << +defaults;
  EXPECT_FALSE(converter.IsEEPROMStructModeDefaultsVersionSupported(2, 4));
  EXPECT_FALSE(converter.IsEEPROMStructModeDefaultsVersionSupported(3, 1));
}

// Which data versions a CPU firmware reads: one for some rows, several where
// the rows of a range differ only in their versions.
TEST(CalibCompatibility, DataVersionsOfTheCurrentFirmwareEachOnce) {
  using Versions = std::vector<std::pair<uint8_t, uint8_t>>;
  // Expected pairs come in table order: TR260 at 03.50 hits both rows of 03.14–03.99, while
  // TestCam01 at 01.85 hits only the 01.80–01.90 row.
  struct Case {
    const char* model;
    const char* cpu;
    Versions versions;
  };
  const Case cases[] = {
      {kTv450W, "01.50", {{2, 1}, {2, 2}, {2, 3}}},
      {"TR260", "03.50", {{2, 0}, {2, 1}}},
      {"TR260", "04.00", {{3, 0}}},
      {"TV620YV", "02.50", {{1, 1}}},
      {kTestCam01, "01.85", {{2, 0}}},
  };
  for (const Case& c : cases) {
    CalibDataStructureConverter converter;
    converter.SetCameraModel(c.model);
    converter.SetCurrentCpuFirmwareVersion(c.cpu);
    EXPECT_EQ(converter.GetEepromDataVersionsForCurrentCpu(), c.versions)
        << c.model << " " << c.cpu;
  }
  // A model without a current firmware version is refused.
  CalibDataStructureConverter converter;
  converter.SetCameraModel(kTv450W);
  EXPECT_EQ(ErrorText([&] { converter.GetEepromDataVersionsForCurrentCpu(); }),
            "GetEepromDataVersionsForCurrentCpu - Current firmware version is not defined");
}

// Patterns are anchored with ^, so a leading X fails, and matching is case sensitive. The trailing
// .* admits extra characters such as the x in "Hx". nullptr yields false rather than an error.
TEST(CalibCompatibility, ModelPatternsAreSearchedFromTheStart) {
  const std::pair<const char*, bool> models[] = {
      {"TV450KT-T-LN-W", true},
      {"TV450 T-LN-H 12M", true},
      {"TV450KT-T-LN-Hx", true},
      {"XTV450KT-T-LN-W", false},
      {"TV450KT-T-LN-X", false},
      {"tv450KT-T-LN-W", false},
      {"", false},
  };
  for (const auto& [model, supported] : models)
    EXPECT_EQ(CalibDataStructureConverter::IsCameraModelSupported(model), supported) << model;
  EXPECT_FALSE(CalibDataStructureConverter::IsCameraModelSupported(nullptr));
}

// GetCurrentCalibInfo fills desc from the row for the model, structure version and defaults
// version. Calling SetVal with a null value pointer gives an error naming the definition class,
// which shows that the 2.2 H row was chosen.
TEST(CalibCompatibility, CurrentCalibInfoTakesTheRowOfModelAndVersions) {
  testsupport::RecordingConsole recorder;
  CalibDataDesc desc{};
  ASSERT_TRUE(CalibDataStructureConverter::GetCurrentCalibInfo(&desc, kTv450H, 2, 2));
  EXPECT_STREQ(desc.model_pattern, "^TV450.*T-LN-H.*");
  EXPECT_EQ(desc.mode_defaults, kTV450KT_LN_V2_2_ModeDefaults);
  std::vector<calib_field_t> fields(kTv450FieldTemplate, kTv450FieldTemplate + kTv450FieldsCount);
  EXPECT_EQ(ErrorText([&] { desc.SetVal(fields.data(), "VRD", nullptr); }),
            "RegTV450KT_LN_H_V2_2_Def::SetVal - error, value pointer is not valid");
  // Clearing the recorder leaves only the line printed by the failing lookup, which returns false
  // rather than throwing.
  recorder.lines.clear();
  EXPECT_FALSE(CalibDataStructureConverter::GetCurrentCalibInfo(&desc, kTv450W, 2, 4));
  ASSERT_EQ(recorder.lines.size(), 1u);
  EXPECT_EQ(recorder.lines[0],
            "GetCurrentCalibInfo - CDS definition not available (TV450KT-T-LN-W 02.04)\n");
  // A null desc or an empty model throws instead of returning false.
  EXPECT_EQ(
      ErrorText([&] { CalibDataStructureConverter::GetCurrentCalibInfo(nullptr, kTv450W, 2, 1); }),
      "GetCurrentCalibInfo - Invalid input parameters");
  EXPECT_EQ(ErrorText([&] { CalibDataStructureConverter::GetCurrentCalibInfo(&desc, "", 2, 1); }),
            "GetCurrentCalibInfo - Model name is not defined");
}

// After a 64 KiB (0x10000-byte) image is set and unpacked, the converter must switch from the
// description it was configured with to the one matching the image's versions.
TEST(CalibCompatibility, DescriptionFollowsTheVersionsOfTheLoadedPartition) {
  CalibDataStructureConverter converter;
  calibtest::ConfigureTv450(converter);
  EXPECT_EQ(converter.GetPagesCount(), 128u);  // made for 2.3
  const std::vector<uint8_t> image = calibtest::Tv450Image(1);
  converter.SetRawData(image.data(), 0x10000, 1);
  converter.UnpackSensorModesData();
  converter.SelectFieldsPage(0);
  converter.SelectFieldByName("VRD");
  // The copy in use is the 2.1 one: its SetVal names its class.
  testsupport::TempDir dir;
  // The CSV row leads UpdatePagesFromCsv to SetVal, whose error text names the description class
  // in use.
  calibtest::WriteFileText(dir.path() / "u.csv", "0x5A00,VRD\r\n");
  EXPECT_EQ(ErrorText([&] {
              converter.UpdatePagesFromCsv((dir.path() / "u.csv").string().c_str(), 0, 1);
            }),
            "RegTV450KT_LN_W_V2_1_Def::SetVal - error, value pointer is not valid");
}

// TV450 rows carry firmware type 1, giving 2 and 6 for the derived values and File_FW_CPU1. The
// 12-byte buffer is refused because the name needs 13 bytes with its terminator, and TR999 matches
// no pattern.
TEST(CalibCompatibility, AssociationsNameTheCpu1Firmware) {
  using C = CalibDataStructureConverter;
  uint32_t value = 0;
  C::GetAssociatedFwType(kTv450W, &value);
  EXPECT_EQ(value, 1u);
  C::GetAssocQzFwType(kTv450H, &value);
  EXPECT_EQ(value, 2u);
  C::GetAccocDevUnitSelector(kTv450W, &value);
  EXPECT_EQ(value, 6u);
  char name[13];
  C::GetAssocFfsFileName(kTv450W, name, sizeof name);
  EXPECT_STREQ(name, "File_FW_CPU1");
  EXPECT_EQ(ErrorText([&] { C::GetAssocFfsFileName(kTv450W, name, 12); }),
            "GetAssocFfsFileName - Input buffer is too small.");
  EXPECT_EQ(ErrorText([&] { C::GetAssociatedFwType(nullptr, &value); }),
            "GetAssociatedFwType - Input value is not valid.");
  EXPECT_EQ(ErrorText([&] { C::GetAssocQzFwType(kTv450W, nullptr); }),
            "GetAssocQzFwType - Input value is not valid.");
  EXPECT_EQ(ErrorText([&] { C::GetAccocDevUnitSelector("TR999", &value); }),
            "GetAccocDevUnitSelector - Value is not defined.");
}

// The compatibility table as the documents list it, with the layout of each
// row's definition: chain fields and bits, words and summary grid.
struct MemberRow {
  // Expected values of one compatibility row, compared by index, so the order must follow the
  // table. chain_fields and chain_bits count the template entries before the first zero descriptor
  // and sum their widths. grid_rows and grid_columns give the summary grid. image and forced_csv
  // say whether mode defaults or a forced CSV exist. fw_type is the associated firmware type from
  // which the other associations derive.
  const char* pattern;
  const char* cpu_from;
  const char* cpu_to;
  uint8_t structure;
  uint8_t defaults;
  uint32_t pages;
  uint32_t page_size;
  uint32_t fields;
  uint32_t chain_fields;
  uint32_t chain_bits;
  uint32_t grid_rows;
  uint32_t grid_columns;
  bool image;
  bool forced_csv;
  const char* update_from;  // "" for none
  uint32_t fw_type;
};

// TestCam01's 01.80–01.90 row is the only one with a forced defaults CSV instead of an image. The
// TV620 rows use 64 pages of 512 bytes, where the others use 128 pages of 128 bytes.
constexpr MemberRow kMemberRows[] = {
    {"^TestCam01", "01.30", "01.40", 1, 0, 128, 128, 165, 123, 384, 38, 4, true, false, "", 1},
    {"^TestCam01", "01.50", "01.70", 2, 0, 128, 128, 156, 114, 358, 38, 4, true, false, "1.0", 1},
    {"^TestCam01", "01.80", "01.90", 2, 0, 128, 128, 156, 114, 358, 38, 4, false, true, "", 1},
    {"^TestCam01", "02.00", "02.00", 3, 0, 128, 128, 169, 127, 404, 38, 4, true, false, "2.0", 1},
    {"^TestCam02", "02.00", "02.00", 2, 0, 128, 128, 165, 123, 384, 38, 4, true, false, "", 1},
    {"^TestCam02", "02.00", "02.00", 2, 1, 128, 128, 165, 123, 384, 38, 4, true, false, "2.0", 1},
    {"^TestCam03", "01.80", "01.90", 2, 0, 128, 128, 165, 123, 384, 38, 4, true, false, "", 1},
    {"^TestCam03", "02.00", "02.00", 2, 1, 128, 128, 165, 123, 384, 38, 4, true, false, "2.0", 1},
    {"^TV450.*T-LN-W.*", "01.02", "03.99", 2, 1, 128, 128, 165, 123, 384, 38, 4, true, false, "",
     1},
    {"^TV450.*T-LN-W.*", "01.02", "03.99", 2, 2, 128, 128, 165, 123, 384, 38, 4, true, false, "2.1",
     1},
    {"^TV450.*T-LN-W.*", "01.02", "03.99", 2, 3, 128, 128, 165, 123, 384, 38, 4, true, false, "2.2",
     1},
    {"^TV450.*T-LN-H.*", "01.02", "03.99", 2, 1, 128, 128, 165, 123, 384, 38, 4, true, false, "",
     1},
    {"^TV450.*T-LN-H.*", "01.02", "03.99", 2, 2, 128, 128, 165, 123, 384, 38, 4, true, false, "2.1",
     1},
    {"^TV450.*T-LN-H.*", "01.02", "03.99", 2, 3, 128, 128, 165, 123, 384, 38, 4, true, false, "2.2",
     1},
    {"^TR083.*Q4-RSE.*", "03.11", "03.99", 2, 0, 128, 128, 127, 85, 256, 24, 4, true, false, "", 2},
    {"^TR083.*Q4-RSE.*", "03.11", "03.99", 2, 1, 128, 128, 127, 85, 256, 24, 4, true, false, "2.0",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 0, 128, 128, 127, 85, 256, 24, 4, true, false, "2.1",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 1, 128, 128, 127, 85, 256, 24, 4, true, false, "3.0",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 2, 128, 128, 127, 85, 256, 24, 4, true, false, "3.1",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 3, 128, 128, 127, 85, 256, 24, 4, true, false, "3.2",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 4, 128, 128, 127, 85, 256, 24, 4, true, false, "3.3",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 5, 128, 128, 127, 85, 256, 24, 4, true, false, "3.4",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 6, 128, 128, 127, 85, 256, 24, 4, true, false, "3.5",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 7, 128, 128, 127, 85, 256, 24, 4, true, false, "3.6",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 8, 128, 128, 127, 85, 256, 24, 4, true, false, "3.7",
     2},
    {"^TR083.*Q4-RSE.*", "04.00", "04.99", 3, 9, 128, 128, 127, 85, 256, 24, 4, true, false, "3.8",
     2},
    {"^TR083.*Q9-RSE.*", "05.00", "05.99", 2, 0, 128, 128, 85, 43, 256, 24, 4, true, false, "", 2},
    {"^TR083.*Q9-RSE.*", "05.00", "05.99", 2, 1, 128, 128, 85, 43, 256, 24, 4, true, false, "2.0",
     2},
    {"^TR260.*", "03.14", "03.99", 2, 0, 128, 128, 125, 83, 384, 24, 4, true, false, "", 2},
    {"^TR260.*", "03.14", "03.99", 2, 1, 128, 128, 125, 83, 384, 24, 4, true, false, "2.0", 2},
    {"^TR260.*", "04.00", "04.99", 3, 0, 128, 128, 125, 83, 384, 24, 4, true, false, "2.1", 2},
    {"^TV620.*", "02.00", "02.99", 1, 1, 64, 512, 456, 390, 2960, 32, 5, true, false, "", 1},
    {"^TV620.*", "03.00", "03.99", 2, 0, 64, 512, 462, 390, 2960, 35, 5, true, false, "1.1", 1},
    {"^TV620.*", "03.00", "03.99", 2, 1, 64, 512, 462, 390, 2960, 35, 5, true, false, "2.0", 1},
    {"^TV620.*", "06.00", "06.99", 2, 1, 64, 512, 462, 390, 2960, 35, 5, false, false, "", 1},
};

// Formats the update procedure's source as structure.defaults, e.g. "2.1", or "" when the row has
// no update procedure.
std::string UpdateFrom(const CalibDataDesc& row) {
  if (row.update_procedure == nullptr) return "";
  return std::to_string(row.update_procedure->from_structure_version) + "." +
         std::to_string(row.update_procedure->from_defaults_version);
}

TEST(CalibCompatibility, RowsFollowTheMemberTable) {
  const std::span<const CalibDataDesc> table = GetCalibCompatibilityTable();
  ASSERT_EQ(table.size(), std::size(kMemberRows));
  for (size_t i = 0; i < table.size(); ++i) {
    const CalibDataDesc& row = table[i];
    const MemberRow& want = kMemberRows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_STREQ(row.model_pattern, want.pattern);
    EXPECT_STREQ(row.cpu_version_from, want.cpu_from);
    EXPECT_STREQ(row.cpu_version_to, want.cpu_to);
    EXPECT_EQ(row.structure_version, want.structure);
    EXPECT_EQ(row.defaults_version, want.defaults);
    EXPECT_EQ(row.pages_count, want.pages);
    EXPECT_EQ(row.packed_page_size, want.page_size);
    EXPECT_EQ(row.fields_count, want.fields);
    EXPECT_EQ(row.GetFieldsCount(), want.fields);
    // An unpacked page is the field array itself, one calib_field_t per template field.
    EXPECT_EQ(row.entry_size, sizeof(calib_field_t));
    EXPECT_EQ(row.unpacked_page_size, row.fields_count * row.entry_size);
    EXPECT_EQ(row.GetCalibRowsCount(), want.grid_rows);
    EXPECT_EQ(row.GetCalibColumnsCount(), want.grid_columns);
    EXPECT_EQ(row.mode_defaults != nullptr, want.image);
    EXPECT_EQ(row.forced_defaults_csv != nullptr, want.forced_csv);
    EXPECT_EQ(UpdateFrom(row), want.update_from);
    EXPECT_EQ(row.associated_fw_type, want.fw_type);
    // The other associations follow from fw_type: type 2 gives qz type 3, selector 7 and
    // File_FW_CPU2.
    EXPECT_EQ(row.associated_qz_fw_type, want.fw_type + 1);
    EXPECT_EQ(row.device_unit_selector, want.fw_type + 5);
    EXPECT_EQ(row.ffs_file_name, "File_FW_CPU" + std::to_string(want.fw_type));
    // The chain, then 40 words (64 on 512-byte pages), each list ending inside
    // the template; widths take nine bits on 512-byte pages.
    const uint32_t width_mask = row.packed_page_size == kSchemeBPageSize ? 0x1FF : 0xFF;
    uint32_t entry = 0;
    uint32_t chain_bits = 0;
    // A zero descriptor ends the chain; for example, the TV450 rows have 123 chain fields whose
    // widths add up to 384 bits, or 48 bytes.
    for (; row.field_template[entry].descriptor != 0; ++entry)
      chain_bits += row.field_template[entry].descriptor & width_mask;
    EXPECT_EQ(entry, want.chain_fields);
    EXPECT_EQ(chain_bits, want.chain_bits);
    uint32_t words = 0;
    // The first increment steps over the chain's terminating zero before counting the words up to
    // the next zero.
    for (++entry; row.field_template[entry].descriptor != 0; ++entry) ++words;
    EXPECT_EQ(words, row.packed_page_size == kSchemeBPageSize ? 64u : 40u);
    // This checks that the word list's terminator lies inside fields_count entries.
    EXPECT_LT(entry, row.fields_count);
  }
}

// Every row with a summary names fields of its template and, but for the
// "Q9-RSE" grid, ends with the mode identifier; every image names its modes.
TEST(CalibCompatibility, EveryRowIsConsistentWithItsTemplateAndImage) {
  // GetCalibData lists the summary fields of a row, and rows that throw the not implemented error
  // are skipped. A row with a summary yields rows × columns items, e.g. 38 × 4 = 152 for TV450.
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    SCOPED_TRACE(row.model_pattern + std::string(" ") + std::to_string(row.structure_version) +
                 "." + std::to_string(row.defaults_version));
    std::vector<calib_data_entry> items;
    try {
      row.GetCalibData(row.field_template, items, true);
    } catch (const std::exception& e) {
      EXPECT_TRUE(std::string(e.what()).ends_with("::GetCalibData - not implemented")) << e.what();
      continue;
    }
    ASSERT_EQ(items.size(), row.GetCalibRowsCount() * row.GetCalibColumnsCount());
    // Only the Q9-RSE grid ends in something other than Mode_ID.
    if (std::string(row.model_pattern) == "^TR083.*Q9-RSE.*")
      EXPECT_NE(items.back().name, "Mode_ID");
    else
      EXPECT_EQ(items.back().name, "Mode_ID");
    if (row.mode_defaults == nullptr) continue;
    // Each defaults page begins with its little-endian identifier, 0x5A00 plus the page index, so
    // page 3 starts with 0x03, 0x5A.
    for (uint32_t p = 0; p < row.pages_count; ++p) {
      const uint8_t* page = row.mode_defaults + p * row.packed_page_size;
      ASSERT_EQ(page[0] | (page[1] << 8), 0x5A00 + static_cast<int>(p)) << "page " << p;
    }
  }
}

// Every page of every defaults image unpacks into its row's template and packs
// back to the same bytes.
TEST(CalibCompatibility, EveryDefaultsImageRoundTrips) {
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    if (row.mode_defaults == nullptr) continue;
    SCOPED_TRACE(row.model_pattern + std::string(" ") + std::to_string(row.structure_version) +
                 "." + std::to_string(row.defaults_version));
    // One packed buffer serves every page of the row.
    std::vector<uint8_t> packed(row.packed_page_size);
    for (uint32_t p = 0; p < row.pages_count; ++p) {
      const uint8_t* image = row.mode_defaults + p * row.packed_page_size;
      // A fresh copy of the template for each page keeps values from the previous page out of the
      // next unpack.
      std::vector<calib_field_t> fields(row.field_template, row.field_template + row.fields_count);
      ASSERT_TRUE(row.Unpack(image, fields.data())) << "page " << p;
      row.Pack(packed.data(), fields.data());
      // The repacked page must equal the image byte for byte over the full packed page size.
      ASSERT_EQ(std::memcmp(packed.data(), image, packed.size()), 0) << "page " << p;
    }
  }
}

// Load a whole image, unpack every page and write the summary text and CSV.
TEST(CalibPerformance, WholeImageToSummaryTextAndCsv) {
  testsupport::TempDir dir;
  const auto image_file = dir.path() / "eeprom.bin";
  const std::vector<uint8_t> image = calibtest::Tv450Image(3);
  // The string built from the byte range keeps any zero bytes of the image.
  calibtest::WriteFileText(image_file, std::string(image.begin(), image.end()));
  // Timing starts after the file is written, so it covers only configuring, reading, unpacking and
  // writing both summaries.
  const auto start = std::chrono::steady_clock::now();
  CalibDataStructureConverter converter;
  calibtest::ConfigureTv450(converter);
  converter.ReadRawData(image_file.string().c_str(), 1);
  converter.UnpackSensorModesData();
  // false writes the text summary and true writes the CSV, as the file names show.
  converter.WriteUnpackedCalibData((dir.path() / "summary.txt").string().c_str(), false);
  converter.WriteUnpackedCalibData((dir.path() / "summary.csv").string().c_str(), true);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("64 KiB TV450 image to summary text and CSV: %.1f ms host time\n", ms);
  // RecordProperty puts the time into the test report.
  RecordProperty("host_ms", std::to_string(ms));
  // The time is a figure for the reader, not a verdict: a busy machine is no fault.
  EXPECT_GT(std::filesystem::file_size(dir.path() / "summary.txt"), 0u);
  EXPECT_GT(std::filesystem::file_size(dir.path() / "summary.csv"), 0u);
}

}  // namespace
