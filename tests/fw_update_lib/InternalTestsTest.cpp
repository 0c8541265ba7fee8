#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_updaters/CalibCompatibilityTable.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "firmware/update/fw_update_lib/FrontEnd.h"
#include "firmware/update/fw_update_lib/api/ModelSteps.h"
#include "tests/support/CapturedError.h"

namespace {

// Runs the self-tests with standard output captured; returns the error text
// ("" when they pass) and the output.
std::string RunCaptured(std::string& out) {
  return testsupport::CapturedError(RunInternalTests, &out);
}

CalibDataDesc Row(const char* model, uint8_t structure, uint8_t defaults) {
  CalibDataDesc row{};
  EXPECT_TRUE(CalibDataStructureConverter::GetCurrentCalibInfo(&row, model, structure, defaults));
  return row;
}

// The self-tests over a compatibility table of the rows given.
std::string RunWithRows(const std::vector<CalibDataDesc>& rows) {
  const auto previous = SetCalibCompatibilityTable(rows);
  std::string out;
  std::string error = RunCaptured(out);
  SetCalibCompatibilityTable(previous);
  return error;
}

TEST(InternalTests, BuiltInTablesPass) {
  std::string out;
  EXPECT_EQ(RunCaptured(out), "");
  EXPECT_EQ(out, "Checksum of all 8 firmwares are OK\n");
}

TEST(InternalTests, DamagedModeDefaultsImageIsReported) {
  CalibDataDesc row = Row("TV450KT-T-LN-W", 2, 1);
  std::vector<uint8_t> image(row.mode_defaults, row.mode_defaults + 128 * 128);
  image[3 * 128] ^= 1;  // page 3 names mode 0x5A02
  row.mode_defaults = image.data();
  EXPECT_EQ(RunWithRows({row}),
            "internal test CalibModeDefaults failed: ^TV450.*T-LN-W.* 2.1 page 3 mode");
}

// Only the last 16 bytes of an image count in its checksum: a damaged byte there
// is found, the first of the image is not even looked at.
TEST(InternalTests, BootloaderImageWithAnotherChecksumIsReported) {
  const std::span<const FirmwareBinary> builtin = GetFirmwareBinaries();
  std::vector<FirmwareBinary> rows(builtin.begin(), builtin.end());
  std::vector<uint8_t> image(rows[3].image, rows[3].image + rows[3].size);
  image[image.size() - 3] ^= 0x10;
  rows[3].image = image.data();
  SetFirmwareBinaries(rows);
  std::string out;
  const std::string error = RunCaptured(out);
  SetFirmwareBinaries({});
  EXPECT_EQ(error,
            "Firmware checksum error. Please update version and cheksum in structure "
            "firmware_binaries");
  EXPECT_EQ(out,
            "Checksum of firmware type 4, version 0x30161 calculated 0x3744 is different than "
            "real binary\n");
  EXPECT_EQ(BootloaderChecksum(image.data(), static_cast<uint32_t>(image.size())), 0x3744);
  image[0] ^= 0xFF;
  EXPECT_EQ(BootloaderChecksum(image.data(), static_cast<uint32_t>(image.size())), 0x3744);
}

TEST(InternalTests, InconsistentDefinitionsAreReported) {
  // A forced default naming a field the template does not have.
  CalibDataDesc forced = Row("TV450KT-T-LN-W", 2, 1);
  forced.forced_defaults_csv = "Mode ID,Name,Value,Unit\r\n0x5A00,NO_SUCH_FIELD,1,x\r\n";
  EXPECT_EQ(RunWithRows({forced}),
            "internal test CalibDefinitions failed: ^TV450.*T-LN-W.* 2.1 forced defaults");

  // An update step from a version the table does not have.
  EXPECT_EQ(RunWithRows({Row("TV450KT-T-LN-W", 2, 2)}),
            "internal test CalibDefinitions failed: ^TV450.*T-LN-W.* 2.2 has no version to "
            "update from");

  // A page mapping past the pages of the step.
  CalibDataDesc from = GetCalibCompatibilityTable()[1];  // TestCam01 2.0 with its defaults
  ASSERT_NE(from.mode_defaults, nullptr);
  from.update_procedure = nullptr;
  CalibDataDesc to = Row("TestCam01", 3, 0);
  static constexpr CalibPageMapping kPastTheEnd[] = {{"page", 200, 0}};
  static constexpr CalibUpdateProcedure kBadStep = {2, 0, kPastTheEnd};
  to.update_procedure = &kBadStep;
  EXPECT_EQ(RunWithRows({from, to}),
            "internal test CalibDefinitions failed: ^TestCam01 3.0 update: RunCameraDataUpdate - "
            "Invalid page index value 'from' provided");

  // A version whose factory defaults no row carries.
  EXPECT_EQ(RunWithRows({GetCalibCompatibilityTable()[2]}),
            "internal test CalibDefinitions failed: ^TestCam01 2.0 defaults: "
            "LoadAndUnpackDstModeDefaults - ERROR mode defaults file is not defined");
}

}  // namespace
