// The TR083 families: gain tables, accessors, summary texts, SetVal rules and
// the error prefixes of the "Q4-RSE" and "Q9-RSE" definitions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/tr083/Tr083Definitions.h"
#include "data_updaters/models/tr083/Tr083Family.h"
#include "tests/data_updaters/CalibTestImages.h"
#include "tests/data_updaters/CalibTestSupport.h"

namespace {

using calibtest::ErrorText;
using calibtest::FieldIndex;

// Builds a lone field of the given kind and width, so the accessors can be driven without a
// template; gain cases pass a width of 6.
calib_field_t Kind(uint32_t kind, uint32_t value, uint32_t width = 16) {
  return {CalibDescriptor(width, kind), value, "k", nullptr};
}

// Copies the whole Q4-RSE template into a new vector, so each test can change values without
// touching the template or other tests.
std::vector<calib_field_t> Q4Fields() {
  return {kTr083Q4RseFieldTemplate, kTr083Q4RseFieldTemplate + kTr083Q4RseFieldsCount};
}

// The summary item of the field named `name`.
calib_data_entry Item(const CalibDataDesc& def, const std::vector<calib_field_t>& fields,
                      const std::string& name, bool csv) {
  std::vector<calib_data_entry> items;
  def.GetCalibData(fields.data(), items, csv);
  // Matches by prefix, not by equality, because the text item's name is padded to fill 17
  // characters with the value; the first item whose name starts with `name` wins.
  for (const calib_data_entry& item : items)
    if (item.name.find(name) == 0) return item;
  // An absent item adds a failure but still returns an empty entry, so the caller's value checks
  // run and fail as well.
  ADD_FAILURE() << "no item " << name;
  return {};
}

TEST(CalibTr083Gains, TablesFollowTheirRules) {
  const CalibGainTable& q4 = kTr083Family.gains();
  // The Q4 table is in gain order but not in code order: slot 24 is code 53 at 5.6 and slot 25 is
  // code 20 at 6.0. Slot 47 ends the table with index -1.
  ASSERT_EQ(q4.entries, 47u);
  EXPECT_EQ(q4.slots[0].code, 5);
  EXPECT_DOUBLE_EQ(q4.slots[0].gain, 0.8);
  EXPECT_EQ(q4.slots[24].code, 53);
  EXPECT_NEAR(q4.slots[24].gain, 5.6, 1e-9);
  EXPECT_EQ(q4.slots[25].code, 20);
  EXPECT_DOUBLE_EQ(q4.slots[25].gain, 6.0);
  EXPECT_EQ(q4.slots[46].code, 62);
  EXPECT_DOUBLE_EQ(q4.slots[46].gain, 16.5);
  EXPECT_NEAR(q4.slots[1].gain_db, 0.0, 1e-9);  // decibels relative to 1
  EXPECT_EQ(q4.slots[47].index, -1);            // the end entry
  EXPECT_EQ(q4.slots[46].index, 46);

  const CalibGainTable& q9 = kTr083Q9RseFamily.gains();
  ASSERT_EQ(q9.entries, 7u);
  // The Q9 table is also in gain order with its codes out of order, and gain_db is measured from
  // the first gain, 0.66. So slot 0 is 0 dB and slot 6 is 20·log10(7.25/0.66), about 20.8 dB.
  const double gains[] = {0.66, 1.29, 1.85, 2.49, 3.68, 4.95, 7.25};
  const int32_t codes[] = {0, 4, 1, 2, 3, 6, 7};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(q9.slots[i].gain, gains[i]) << i;
    EXPECT_EQ(q9.slots[i].code, codes[i]) << i;
    EXPECT_EQ(q9.slots[i].index, static_cast<int32_t>(i));
    EXPECT_NEAR(q9.slots[i].gain_db, 20.0 * std::log10(gains[i] / 0.66), 1e-9);
  }
  // GetEnumValue gives a slot's gain in thousandths (slot 1: 1.29 gives 1290) and GetEnumValueRaw
  // gives its code. Slot 7 lies past the seven entries and reads 0, while index 64 throws.
  EXPECT_EQ(TR083_Q9_RSE_GetEnumValue(1), 1290);
  EXPECT_EQ(TR083_Q9_RSE_GetEnumValueRaw(1), 4u);
  EXPECT_EQ(TR083_Q9_RSE_GetEnumValue(7), 0);
  EXPECT_EQ(ErrorText([] { TR083_Q9_RSE_GetEnumValueRaw(64); }),
            "TR083_Q9_RSE_GetEnumValueRaw - ERROR, index value too high");
}

TEST(CalibTr083Accessors, CounterGainAndRawKinds) {
  calib_field_t counter = Kind(3, 0);
  TR083_SetFieldValue(1000, counter);
  // Trace for 1000: 4000 - 0x80 = 0xF20, masking gives 0xF00, and adding 8 and 0x20 stores 0xF28.
  // The decoder returns 1000 from it, and 1100 survives a full round trip.
  EXPECT_EQ(counter.value, 0xF08u + 0x20);  // ((4000 - 0x80) & 0xFF80) + 8 + 0x20
  EXPECT_EQ(TR083_GetFieldValue(counter), 1000);
  EXPECT_EQ(Tr083CounterDecode(Tr083CounterEncode(1100)), 1100);

  // For gain kind 4, code 7 is the table's gain 1.0, so the value reads 1000.
  calib_field_t gain = Kind(4, 7, 6);
  EXPECT_EQ(TR083_GetFieldValue(gain), 1000);
  gain.value = 0;  // no code of the table
  EXPECT_EQ(TR083_GetFieldValue(gain), 0);
  TR083_SetFieldValue(1300, gain);  // between 1.2 and 1.4: a tie takes the higher gain
  EXPECT_EQ(gain.value, 11u);
  TR083_SetFieldValue(5800, gain);  // between 5.6 (code 53) and 6.0 (code 20)
  EXPECT_EQ(gain.value, 20u);
  // Only the table's own entries count: a gain of 0 finds no code in the empty
  // slots after them.
  EXPECT_EQ(ErrorText([&] { TR083_SetFieldValue(0, gain); }),
            "TR083_SetFieldValue - ERROR, unknown gain value (0)");
  // 17000 lies above the largest gain, 16.5. The message prints the requested value divided by
  // 1000.
  EXPECT_EQ(ErrorText([&] { TR083_SetFieldValue(17000, gain); }),
            "TR083_SetFieldValue - ERROR, unknown gain value (17)");

  // Kinds 7 and 8 keep the raw value; only their types tell.
  EXPECT_EQ(TR083_GetFieldValue(Kind(7, 16384)), 16384);
  EXPECT_EQ(TR083_GetFieldValue(Kind(8, 0xFFE0)), 0xFFE0);
  // Expected types for kinds 0 to 8 in order; kind 9 has no entry and throws.
  const uint32_t types[] = {1, 5, 3, 1, 6, 1, 2, 4, 1};
  for (uint32_t kind = 0; kind < 9; ++kind)
    EXPECT_EQ(TR083_GetFieldType(Kind(kind, 0)), types[kind]) << kind;
  EXPECT_EQ(ErrorText([] { TR083_GetFieldType(Kind(9, 0)); }),
            "TR083_GetFieldType - ERROR, unknown data type (9)");
}

// One field's expected summary: the raw value to store, the value in the text summary, the value
// in the CSV summary and the CSV unit.
struct TextCase {
  const char* name;
  uint32_t raw;
  const char* text;
  const char* csv;
  const char* unit;
};

TEST(CalibTr083Summary, ValueTextsAndUnitsOfEachKind) {
  std::vector<calib_field_t> fields = Q4Fields();
  // Worked cases: FFC_GAIN 16384 reads as 0.500, half of 32768, shown with 3 decimals in text and
  // 15 in CSV. BLACK_LEVEL 0xFFE0 reads as the signed 16-bit value -32. GAIN_DB 50 is shown in
  // hundredths as 0.50.
  const TextCase cases[] = {
      {"Mode_ID", 0x5A05, "0x5A05", "0x5A05", "dB"},
      {"228 CNT_INT_T", Tr083CounterEncode(1100), "1100", "1100", ""},
      {"206 PGA_GAIN_T", 9, "1.2", "1.2", "dB"},
      {"VRD", 1550, "1.550", "1.550", "V"},
      {"GAIN_DB", 50, " 0.50", " 0.50", "dB"},
      {"FFC_GAIN", 16384, "0.500", "0.500000000000000", "V"},
      {"BLACK_LEVEL", 0xFFE0, "-32", "-32", "dB"},
      {"HDR_GAIN", 4300, "4300", "4300", "V"},
  };
  // All raw values are set before any item is read, so every summary built below sees the whole
  // set of cases.
  for (const TextCase& c : cases) fields[FieldIndex(fields, c.name)].value = c.raw;
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const calib_data_entry text = Item(RegTR083_V2_0_Def, fields, c.name, false);
    EXPECT_EQ(text.value, c.text);
    // The name fills 17 characters beside the value.
    EXPECT_EQ(text.name.size() + text.value.size(), 17u);
    const calib_data_entry csv = Item(RegTR083_V2_0_Def, fields, c.name, true);
    // Unlike the padded text item, the CSV item carries the bare field name.
    EXPECT_EQ(csv.name, c.name);
    EXPECT_EQ(csv.value, c.csv);
    EXPECT_EQ(csv.unit, c.unit);
  }
}

TEST(CalibTr083SetVal, TextsConvertByKind) {
  struct Case {
    const char* name;
    const char* text;
    uint32_t stored;
  };
  // SetVal converts text by kind. A gain must lie within 0.001 of a table gain or 0 is stored.
  // Counters go through the counter encoding, VRD is stored in thousandths and GAIN_DB in
  // hundredths, and -32 becomes 16-bit 0xFFE0.
  const Case cases[] = {
      {"206 PGA_GAIN_T", "1.2", 9},
      {"206 PGA_GAIN_T", "1.25", 0},  // no gain within 0.001
      {"228 CNT_INT_T", "1100", Tr083CounterEncode(1100)},
      {"FFC_GAIN", "0.5", 16384},
      {"BLACK_LEVEL", "-32", 0xFFE0},
      {"VRD", "1.55", 1550},
      {"GAIN_DB", "0.5", 50},
      {"Mode_ID", "0x5A05", 0x5A05},
      {"_TM0", "42", 42},
  };
  for (const Case& c : cases) {
    // Each case starts from fresh fields, so no value stored by an earlier case can make a later
    // one pass.
    std::vector<calib_field_t> fields = Q4Fields();
    RegTR083_V3_0_Def.SetVal(fields.data(), c.name, c.text);
    EXPECT_EQ(fields[FieldIndex(fields, c.name)].value, c.stored) << c.name << " " << c.text;
  }
  std::vector<calib_field_t> q9(kTr083Q9RseFieldTemplate,
                                kTr083Q9RseFieldTemplate + kTr083Q9RseFieldsCount);
  // On Q9 the gain 3.68 is slot 4, whose code is 3.
  CalibStructure_TR083_Q9_RSE_V2_0.SetVal(q9.data(), "209 PGA_GAIN_T", "3.68");
  EXPECT_EQ(q9[FieldIndex(q9, "209 PGA_GAIN_T")].value, 3u);
}

TEST(CalibTr083Errors, StructuresThreePointFiveToNineNameNoClass) {
  std::vector<calib_field_t> fields = Q4Fields();
  // Error messages start with the structure's name, but from 3.5 to 3.9 that name is empty, so
  // their text begins at "::". These checks cover null data, name and value pointers and an
  // unknown field name.
  EXPECT_EQ(ErrorText([&] { RegTR083_V3_4_Def.SetVal(nullptr, "VRD", "1"); }),
            "RegTR083_V3_4_Def::SetVal - error, data pointer is not valid");
  EXPECT_EQ(ErrorText([&] { RegTR083_V3_5_Def.SetVal(nullptr, "VRD", "1"); }),
            "::SetVal - error, data pointer is not valid");
  EXPECT_EQ(ErrorText([&] { RegTR083_V3_9_Def.SetVal(fields.data(), nullptr, "1"); }),
            "::SetVal - error, name pointer is not valid");
  EXPECT_EQ(ErrorText([&] { RegTR083_V3_7_Def.SetVal(fields.data(), "NOPE", "1"); }),
            "::SetVal - error, could not find respective value in unpacked features list");
  EXPECT_EQ(
      ErrorText([&] { CalibStructure_TR083_Q9_RSE_V2_0.SetVal(fields.data(), "VRD", nullptr); }),
      "CalibStructure_TR083_Q9_RSE_V2_0::SetVal - error, value pointer is not valid");
  std::vector<calib_data_entry> items;
  EXPECT_EQ(ErrorText([&] { RegTR083_V3_6_Def.GetCalibData(nullptr, items, false); }),
            "::GetCalibData - error, data pointer is not valid");
  // A field of a kind the family lacks.
  fields[FieldIndex(fields, "VRD")].descriptor = CalibDescriptor(16, 9);
  // With kind 9 in the fields, each call reports its own prefix and spelling. The 3.8 text summary
  // names Reg4471K, the 3.4 CSV summary names its own structure, and 3.5 SetVal writes "setVal".
  EXPECT_EQ(ErrorText([&] { RegTR083_V3_8_Def.GetCalibData(fields.data(), items, false); }),
            "Reg4471K::GetCalibData - ERROR, unknown data type");
  EXPECT_EQ(ErrorText([&] { RegTR083_V3_4_Def.GetCalibData(fields.data(), items, true); }),
            "RegTR083_V3_4_Def::GetCalibData - ERROR, unknown data type");
  EXPECT_EQ(ErrorText([&] { RegTR083_V3_5_Def.SetVal(fields.data(), "VRD", "1"); }),
            "::setVal - ERROR, unknown data type");
}

// The "Q9-RSE" grid ends with another field, yet every summary CSV line names
// its page's mode, so the file reads back into the pages.
TEST(CalibTr083Summary, Q9RseSummaryCsvNamesTheModesAndReadsBack) {
  testsupport::TempDir dir;
  CalibDataStructureConverter converter;
  calibtest::LoadImage(converter, "TR083KT-Q9-RSE", "05.00", "05.00",
                       calibtest::DefaultsImage("TR083KT-Q9-RSE", 2, 1));
  converter.UnpackSensorModesData();
  const std::string file = (dir.path() / "summary.csv").string();
  converter.WriteUnpackedCalibData(file.c_str(), true);
  std::string text = calibtest::ReadFileText(file);
  // Page 0 holds code 1, gain 1.85, which is shown with one decimal as 1.9. The last page's line
  // names mode 0x5A7F.
  EXPECT_NE(text.find("\r\n0x5A00,209 PGA_GAIN_T,1.9,dB\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n0x5A7F,VRD,1.520,V\r\n"), std::string::npos);
  const size_t vrd = text.find("0x5A7F,VRD,1.520");
  // The 16 characters are exactly "0x5A7F,VRD,1.520", so only page 127's value changes and its
  // line ending stays.
  text.replace(vrd, 16, "0x5A7F,VRD,1.610");
  calibtest::WriteFileText(file, text);
  // Page 126 keeps 1520, which shows that each line goes only to the page whose mode it names.
  converter.UpdateAllPagesFromCsv(file.c_str());
  EXPECT_EQ(calibtest::FieldValue(converter, 127, "VRD"), 1610);
  EXPECT_EQ(calibtest::FieldValue(converter, 126, "VRD"), 1520);
  // Gains shown with one decimal read back as the gains they show.
  for (uint32_t page : {0u, 127u})
    EXPECT_EQ(calibtest::RawFieldValue(converter, page, "209 PGA_GAIN_T"), 1u) << page;
}

TEST(CalibTr083SetVal, Q9RseGainsAreFoundByTheirSummaryText) {
  std::vector<calib_field_t> fields(kTr083Q9RseFieldTemplate,
                                    kTr083Q9RseFieldTemplate + kTr083Q9RseFieldsCount);
  struct Case {
    const char* text;
    uint32_t code;
  };
  // A text finds a gain when it equals that gain or the gain's one-decimal summary text: 0.66
  // shows as 0.7, 1.85 as 1.9, 4.95 as 5.0 and 7.25 as 7.2. The text 2.0 matches no gain and
  // stores 0.
  const Case cases[] = {{"0.66", 0}, {"0.7", 0}, {"1.29", 4}, {"1.3", 4}, {"1.9", 1},
                        {"5.0", 6},  {"7.2", 7}, {"7.25", 7}, {"2.0", 0}};
  for (const Case& c : cases) {
    // Every case starts from 5, so a stored 0 can only come from SetVal.
    fields[FieldIndex(fields, "209 PGA_GAIN_T")].value = 5;
    CalibStructure_TR083_Q9_RSE_V2_0.SetVal(fields.data(), "209 PGA_GAIN_T", c.text);
    EXPECT_EQ(fields[FieldIndex(fields, "209 PGA_GAIN_T")].value, c.code) << c.text;
  }
}

}  // namespace
