// The test models: the "Vdd1.8A" word, the operations TestCam01 2.0 and 3.0
// leave out, and the 3.0 chain whose last bits lie under the words.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/testcam/TestCamDefinitions.h"
#include "tests/data_updaters/CalibTestImages.h"
#include "tests/data_updaters/CalibTestSupport.h"

namespace {

using calibtest::ErrorText;
using calibtest::FieldIndex;

TEST(CalibTestCam, TestModelsNameTheSupplyWithAPoint) {
  for (const CalibDataDesc* def :
       {&RegTestCam01_V1_0_Def, &RegTestCam02_V2_0_Def, &RegTestCam02_V2_1_Def,
        &RegTestCam03_V2_0_Def, &RegTestCam03_V2_1_Def}) {
    std::vector<calib_data_entry> items;
    def->GetCalibData(def->field_template, items, true);
    EXPECT_EQ(items[3 * 38 + 12].name, "Vdd1.8A");
  }
  // A CSV update takes the name for a control-word bit: without such bits the
  // line changes nothing.
  testsupport::TempDir dir;
  CalibDataStructureConverter converter;
  calibtest::LoadImage(converter, "TestCam02", "02.00", "02.00",
                       calibtest::DefaultsImage("TestCam02", 2, 1));
  converter.UnpackSensorModesData();
  const std::string file = (dir.path() / "u.csv").string();
  calibtest::WriteFileText(file, "0x5A00,Vdd1.8A,1.900,V\r\n");
  converter.UpdatePagesFromCsv(file.c_str(), 0, 0);
  EXPECT_EQ(calibtest::RawFieldValue(converter, 0, "Vdd1.8A"), 1850u);
  converter.SelectFieldsPage(0);
  EXPECT_EQ(ErrorText([&] { converter.SelectFieldByName("Vdd1.8A"); }),
            "SelectSpecificFieldByName - ERROR, not supported for specified camera model and "
            "EEPROM version");
}

TEST(CalibTestCam, TestCam01LeavesOutTheSummaryOperations) {
  std::vector<calib_data_entry> items;
  std::vector<calib_field_t> fields(kTestCam01V2FieldTemplate,
                                    kTestCam01V2FieldTemplate + kTestCam01V2FieldsCount);
  EXPECT_EQ(ErrorText([&] { RegTestCam01_V2_0_Def.GetCalibData(fields.data(), items, false); }),
            "RegTestCam01_V2_0_Def::GetCalibData - not implemented");
  EXPECT_EQ(ErrorText([] { RegTestCam01_V2_0_Def.Initialize(); }),
            "RegTestCam01_V2_0_Def::Initialize - error, not implemented");
  EXPECT_EQ(ErrorText([&] { RegTestCam01_V3_0_Def.SetVal(fields.data(), "VRD", "1.5"); }),
            "RegTestCam01_V3_0_Def::SetVal - error, not implemented");
  EXPECT_EQ(ErrorText([&] { RegTestCam01_V1_0_Def.SetVal(fields.data(), "VRD", "1.5"); }),
            "RegTestCam01_V1_0_Def::SetVal - error, not implemented");
  EXPECT_EQ(RegTestCam01_V2_0_Def.GetCalibRowsCount(), 38u);
  EXPECT_EQ(RegTestCam01_V3_0_Def.GetCalibColumnsCount(), 4u);

  // A converter of the 2.0 layout refuses a summary at its first step.
  testsupport::TempDir dir;
  CalibDataStructureConverter converter;
  calibtest::LoadImage(converter, "TestCam01", "01.50", "01.50",
                       calibtest::DefaultsImage("TestCam01", 2, 0));
  converter.UnpackSensorModesData();
  EXPECT_EQ(ErrorText([&] {
              converter.WriteUnpackedCalibData((dir.path() / "s.txt").string().c_str(), false);
            }),
            "RegTestCam01_V2_0_Def::Initialize - error, not implemented");
  EXPECT_EQ(calibtest::FieldValue(converter, 3, "Mode_ID"), 0x5A03);
}

// The 3.0 chain runs 20 bits into the words; the words are packed after it and
// win, and a reserved field holds those bits.
TEST(CalibTestCam, TestCam01ThreePointZeroWordsWinOverTheChainTail) {
  std::vector<calib_field_t> fields(kTestCam01V3FieldTemplate,
                                    kTestCam01V3FieldTemplate + kTestCam01V3FieldsCount);
  fields[FieldIndex(fields, "_TM14")].value = 0xABCD;
  fields[FieldIndex(fields, "_TM15")].value = 0x1234;
  fields[FieldIndex(fields, " 20 TEST_PAT_SEL")].value = 0x2A;
  fields[FieldIndex(fields, "  0 No use under words")].value = 0xFFFFF;
  uint8_t page[128];
  RegTestCam01_V3_0_Def.Pack(page, fields.data());
  std::vector<calib_field_t> read(kTestCam01V3FieldTemplate,
                                  kTestCam01V3FieldTemplate + kTestCam01V3FieldsCount);
  RegTestCam01_V3_0_Def.Unpack(page, read.data());
  EXPECT_EQ(read[FieldIndex(read, "_TM14")].value, 0xABCDu);
  EXPECT_EQ(read[FieldIndex(read, "_TM15")].value, 0x1234u);
  EXPECT_EQ(read[FieldIndex(read, " 20 TEST_PAT_SEL")].value, 0x2Au);
  // Bits 19-0 of the chain are the bytes of words 39 and 38 (its top half).
  EXPECT_EQ(read[FieldIndex(read, "  0 No use under words")].value, 0x1234Au);
}

}  // namespace
