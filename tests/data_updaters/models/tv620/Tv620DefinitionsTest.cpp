// The TV620 definitions: 512-byte pages with their check byte, nine-bit widths,
// a type for every entry, the summary texts and SetVal rules of the family, the
// IMG_CTRL and IMG_CTR2 bits and the entries that are never packed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/tv620/Tv620Definitions.h"
#include "data_updaters/models/tv620/Tv620Family.h"
#include "tests/data_updaters/CalibTestImages.h"
#include "tests/data_updaters/CalibTestSupport.h"

namespace {

using calibtest::ErrorText;
using calibtest::FieldIndex;
using calibtest::FieldValue;

// Every image in this file is loaded as this model.
constexpr char kModel[] = "TV620YV-LN-12M";

// A TV620 converter holding the 2.1 factory defaults, unpacked.
class CalibTv620 : public testing::Test {
 protected:
  // Loads the version 2.1 factory-defaults image with CPU firmware 03.20 as both the current and
  // the prepared version, then unpacks it. Each test therefore starts from unpacked pages.
  void SetUp() override {
    calibtest::LoadImage(converter, kModel, "03.20", "03.20",
                         calibtest::DefaultsImage(kModel, 2, 1));
    converter.UnpackSensorModesData();
  }
  // Resolves a file name inside the fixture's temporary directory.
  std::string File(const char* name) const { return (dir.path() / name).string(); }
  testsupport::TempDir dir;
  CalibDataStructureConverter converter;
};

TEST_F(CalibTv620, NegativeVoltageIsStoredAsItsMagnitudeAndShownWithItsSign) {
  calibtest::WriteFileText(File("u.csv"),
                           "0x5A00,VTX_LOW,-1.35,V\r\n0x5A01,VTX_LOW,1.4,V\r\n"
                           "0x5A00,VBIAS_H,2.47,V\r\n0x5A00,IMG_CTRL,0x00F0,\r\n");
  converter.UpdatePagesFromCsv(File("u.csv").c_str(), 0, 1);
  EXPECT_EQ(FieldValue(converter, 0, "VTX_LOW"), 1350);
  EXPECT_EQ(FieldValue(converter, 1, "VTX_LOW"), 1400);
  EXPECT_EQ(FieldValue(converter, 0, "VBIAS_H"), 247);
  EXPECT_EQ(FieldValue(converter, 0, "IMG_CTRL"), 0xF0);
  converter.WriteUnpackedCalibData(File("s.csv").c_str(), true);
  const std::string csv = calibtest::ReadFileText(File("s.csv"));
  EXPECT_NE(csv.find("\r\n0x5A00,VTX_LOW,-1.350,V\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\r\n0x5A00,VBIAS_H, 2.47,V\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\r\n0x5A00,IMG_CTRL,0x00F0,\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\r\n0x5A00,OTP_CRC,0xBEEF,\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\r\n0x5A00,SENSOR_REV,  3,\r\n"), std::string::npos);
  // Kind 5 keeps the unit of the item before it.
  EXPECT_NE(csv.find("\r\n0x5A3F,EXP_LINES,1630,"), std::string::npos);
}

TEST_F(CalibTv620, EditedPagesPackWithAValidCheckByte) {
  // The edits go to page 5, after which the whole image is packed again.
  converter.SelectFieldsPage(5);
  converter.SelectFieldByName("COL_GAIN07");
  converter.SetFieldValueInt32(1000);
  converter.SelectFieldByName("VDD_ANA");
  converter.SetFieldValueInt32(2900);
  std::vector<uint8_t> image = calibtest::WholeImage(converter);
  // Every one of the 64 pages, edited or not, must carry a valid check byte.
  for (uint32_t p = 0; p < 64; ++p)
    ASSERT_TRUE(IsSchemeBPageValid(image.data() + p * kSchemeBPageSize)) << p;
  CalibDataStructureConverter reread;
  calibtest::LoadImage(reread, kModel, "03.20", "03.20", image);
  reread.UnpackSensorModesData();
  EXPECT_EQ(FieldValue(reread, 5, "COL_GAIN07"), 1000);
  EXPECT_EQ(FieldValue(reread, 5, "VDD_ANA"), 2900);
  // A damaged page fails its check and reads as the template's defaults.
  image[5 * kSchemeBPageSize + 300] ^= 0x10;
  CalibDataStructureConverter damaged;
  calibtest::LoadImage(damaged, kModel, "03.20", "03.20", image);
  damaged.UnpackSensorModesData();
  EXPECT_EQ(FieldValue(damaged, 5, "COL_GAIN07"), 512);
  EXPECT_EQ(FieldValue(damaged, 5, "Mode_ID"), 0x5A00);
}

// IMG_CTR2 goes from 0x64 to 0x44 when BLC_EN is cleared, which puts BLC_EN at bit 0x20. The text
// dump lists each named bit as a "name : value" line.
TEST_F(CalibTv620, ControlWordBitsHaveNames) {
  // The 2.1 defaults set IMG_CTRL to 0x0081 and IMG_CTR2 to 0x0064.
  converter.SelectFieldsPage(0);
  converter.SelectFieldByName("IMG_CTRL.FLIP_H");
  EXPECT_EQ(converter.GetFieldValueInt32(), 1);
  converter.SelectFieldByName("IMG_CTRL.ROI_EN");
  EXPECT_EQ(converter.GetFieldValueInt32(), 1);
  converter.SelectFieldByName("IMG_CTR2.BLC_EN");
  EXPECT_EQ(converter.GetFieldValueInt32(), 1);
  converter.SetFieldValueInt32(0);
  EXPECT_EQ(FieldValue(converter, 0, "IMG_CTR2"), 0x44);
  converter.WriteUnpackedCalibData(File("s.txt").c_str(), false);
  const std::string text = calibtest::ReadFileText(File("s.txt"));
  EXPECT_NE(text.find("\r\nIMG_CTRL.FLIP_V : 0\r\nIMG_CTRL.BIN_2X : 0\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nIMG_CTR2.RESERVED31 : 0\r\n"), std::string::npos);
}

TEST_F(CalibTv620, EveryEntryHasATypeAndTheUnpackedOnesAreNeverStored) {
  converter.SelectFieldsPage(0);
  // Index 390 is chosen because the terminator, too, must report a type.
  converter.SelectFieldByIndex(390);  // the chain's terminator
  EXPECT_EQ(converter.GetFieldType(), 1u);
  converter.WriteUnpackedCalibDataCsv(File("f.csv").c_str());
  const std::string csv = calibtest::ReadFileText(File("f.csv"));
  // One header line plus 462 lines for each of the 64 pages.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 64 * 462);
  EXPECT_NE(csv.find("\r\n0000,,0\r\n"), std::string::npos);
  // The five entries after the words are calibration the camera computes.
  converter.SelectFieldByName("TEMP_COEF");
  // TEMP_COEF is changed, but after packing and reloading it reads 100 again, because that entry
  // is never written to the image.
  converter.SetFieldValueInt32(250);
  CalibDataStructureConverter reread;
  calibtest::LoadImage(reread, kModel, "03.20", "03.20", calibtest::WholeImage(converter));
  reread.UnpackSensorModesData();
  EXPECT_EQ(FieldValue(reread, 0, "TEMP_COEF"), 100);
}

// An erased modes table fails every page's check: the pages show the template
// defaults, and the image written from them must hold the same values.
TEST(CalibTv620Erased, PagesFailingTheirCheckAreWrittenAsTheyShow) {
  // The converter is set up by hand here, with calibration data version 02.01, instead of through
  // LoadImage.
  CalibDataStructureConverter converter;
  converter.AllocateCacheIfNeeded();
  converter.SetCameraModel(kModel);
  converter.SetCurrentCpuFirmwareVersion("03.00");
  converter.SetPreparedCpuFirmwareVersion("03.00");
  converter.SetCameraCalibDataVersion("02.01");
  // An image of 0x4000 bytes, all 0xFF, as an erased table.
  const std::vector<uint8_t> erased(0x4000, 0xFF);
  converter.SetRawData(erased.data(), 0x4000, 4);
  converter.UnpackSensorModesData();
  // The image packed from the pages that failed their check is reloaded. Pages 0 and 63 must then
  // hold exactly the values the first converter showed.
  CalibDataStructureConverter reread;
  calibtest::LoadImage(reread, kModel, "03.00", "03.00", calibtest::WholeImage(converter));
  reread.UnpackSensorModesData();
  for (const uint32_t page : {0u, 63u}) {
    const std::vector<calib_field_t>& shown = converter.GetPages()[page]->unpacked_data;
    const std::vector<calib_field_t>& stored = reread.GetPages()[page]->unpacked_data;
    ASSERT_EQ(shown.size(), stored.size());
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_EQ(stored[i].value, shown[i].value) << "page " << page << ", " << shown[i].name;
  }
  // ROI_H comes through as the template's 3072.
  EXPECT_EQ(FieldValue(reread, 0, "ROI_H"), 3072);
}

TEST(CalibTv620Family, KindsStoreValuesAsGivenWithinNineBitWidths) {
  // Widths use nine bits, so 300 fits.
  calib_field_t wide = {CalibDescriptor(300, 0), 0, "w", nullptr};
  EXPECT_EQ(CalibFamilyWidth(kTv620Family, wide), 300u);
  EXPECT_EQ(TV620YV_LN_GetFieldType(wide), 1u);
  calib_field_t hex = {CalibDescriptor(16, 9), 0, "h", nullptr};
  // Kind 9 stores hexadecimal values masked to the field's 16 bits, so 0x1BEEF becomes 0xBEEF.
  TV620YV_LN_SetFieldValue(0x1BEEF, hex);
  EXPECT_EQ(hex.value, 0xBEEFu);
  EXPECT_EQ(TV620YV_LN_GetFieldValue(hex), 0xBEEF);
  // The expected type for each of the 16 kinds, in order.
  const uint32_t types[] = {1, 5, 3, 1, 1, 1, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  for (uint32_t kind = 0; kind < 16; ++kind) {
    const calib_field_t field = {CalibDescriptor(16, kind), 0, "k", nullptr};
    EXPECT_EQ(TV620YV_LN_GetFieldType(field), types[kind]) << kind;
  }
  // No TV620 field is a gain: kind 4 has no text forms.
  std::vector<calib_field_t> fields(kTv620V1FieldTemplate,
                                    kTv620V1FieldTemplate + kTv620V1FieldsCount);
  // VDD_ANA is made a kind-4 field. Both the summary and SetVal have no text form for that kind
  // and throw.
  fields[FieldIndex(fields, "VDD_ANA")].descriptor = CalibDescriptor(16, 4);
  std::vector<calib_data_entry> items;
  EXPECT_EQ(ErrorText([&] { RegTV620YV_LN_V1_1_Def.GetCalibData(fields.data(), items, false); }),
            "RegTV620YV_LN_V1_1_Def::GetCalibData - ERROR, unknown data type");
  EXPECT_EQ(ErrorText([&] { RegTV620YV_LN_V1_1_Def.SetVal(fields.data(), "VDD_ANA", "1"); }),
            "RegTV620YV_LN_V1_1_Def::setVal - ERROR, unknown data type");
  // The V2_0 definition hands out the family's specific-fields table; its entry 16 is ADC_10B.
  EXPECT_EQ(RegTV620YV_LN_V2_0_Def.GetSpecificFields(), kTv620SpecificFields);
  EXPECT_STREQ(kTv620SpecificFields[16].name, "ADC_10B");
}

}  // namespace
