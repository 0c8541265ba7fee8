// The TR260 family: the TR083 storage kinds over its own gain table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/tr260/Tr260Definitions.h"
#include "data_updaters/models/tr260/Tr260Family.h"
#include "tests/data_updaters/CalibTestImages.h"
#include "tests/data_updaters/CalibTestSupport.h"

namespace {

using calibtest::ErrorText;
using calibtest::FieldIndex;

// The table holds 50 entries in two runs, slots 0-29 and slots 30-49. The codes restart between
// them, so code 63 at slot 29 is followed by code 24 at slot 30, but the gains still rise across
// the join. Slot 50 is the end marker, with index -1. The loop checks that the gains rise strictly
// over all 50 entries, so no two slots share a gain.
TEST(CalibTr260Gains, FiftyEntriesInTwoSegmentsThenTheEnd) {
  const CalibGainTable& table = kTr260Family.gains();
  ASSERT_EQ(table.entries, 50u);
  EXPECT_EQ(table.slots[0].code, 5);
  EXPECT_DOUBLE_EQ(table.slots[0].gain, 0.8);
  EXPECT_EQ(table.slots[29].code, 63);
  EXPECT_NEAR(table.slots[29].gain, 6.6, 1e-9);
  EXPECT_EQ(table.slots[30].code, 24);
  EXPECT_DOUBLE_EQ(table.slots[30].gain, 7.0);
  EXPECT_EQ(table.slots[49].code, 62);
  EXPECT_DOUBLE_EQ(table.slots[49].gain, 16.5);
  EXPECT_EQ(table.slots[50].index, -1);
  for (uint32_t i = 1; i < table.entries; ++i)
    EXPECT_LT(table.slots[i - 1].gain, table.slots[i].gain);
}

TEST(CalibTr260Accessors, GainsComeFromTheTr260Table) {
  // A gain field of width 6 and kind 4, holding code 63; accessor values are in thousandths, so
  // 6.6 reads as 6600.
  calib_field_t gain = {CalibDescriptor(6, 4), 63, "g", nullptr};
  EXPECT_EQ(TR260_GetFieldValue(gain), 6600);  // no TR083 entry has code 63
  // 6700 is 100 above 6.6 and 300 below 7.0, so the nearer code, 63, is stored.
  TR260_SetFieldValue(6700, gain);             // between 6.6 (code 63) and 7.0 (code 24)
  EXPECT_EQ(gain.value, 63u);
  // 0.3 lies below the table's lowest gain of 0.8, so the setter refuses it; the message prints
  // the value in whole units.
  EXPECT_EQ(ErrorText([&] { TR260_SetFieldValue(300, gain); }),
            "TR260_SetFieldValue - ERROR, unknown gain value (0.3)");
  EXPECT_EQ(TR260_GetFieldType(gain), 6u);
}

TEST(CalibTr260Summary, GainTextAndGridOfTheDefinition) {
  // The test works on a copy of the template, so its edits never touch the shared template array.
  std::vector<calib_field_t> fields(kTr260FieldTemplate, kTr260FieldTemplate + kTr260FieldsCount);
  fields[FieldIndex(fields, "334 PGA_GAIN_T")].value = 63;
  std::vector<calib_data_entry> items;
  RegTR260_V3_0_Def.GetCalibData(fields.data(), items, true);
  // The summary is a grid of 24 rows by 4 columns, and Mode_ID is its last cell.
  ASSERT_EQ(items.size(), 24u * 4);
  EXPECT_EQ(items.back().name, "Mode_ID");
  bool found = false;
  for (const calib_data_entry& item : items) {
    if (item.name != "334 PGA_GAIN_T") continue;
    found = true;
    // Code 63 is shown as the text 6.6, with dB as its unit.
    EXPECT_EQ(item.value, "6.6");
    EXPECT_EQ(item.unit, "dB");
  }
  EXPECT_TRUE(found);
  // Each of the three definition versions is used on the same unpacked array here. The text 16.5
  // maps to code 62, the table's top slot.
  RegTR260_V2_1_Def.SetVal(fields.data(), "334 PGA_GAIN_T", "16.5");
  EXPECT_EQ(fields[FieldIndex(fields, "334 PGA_GAIN_T")].value, 62u);
  // An unknown field name is refused, and the message names the definition that was asked.
  EXPECT_EQ(ErrorText([&] { RegTR260_V2_0_Def.SetVal(fields.data(), "NOPE", "1"); }),
            "RegTR260_V2_0_Def::SetVal - error, could not find respective value in unpacked "
            "features list");
}

}  // namespace
