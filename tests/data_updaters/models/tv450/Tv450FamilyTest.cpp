// The TV450 accessor family: its storage kinds, gain table and counter code.

#include <gtest/gtest.h>

#include <climits>

#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/tv450/Tv450Family.h"
#include "tests/data_updaters/CalibTestSupport.h"

namespace {

using calibtest::ErrorText;

// An all-zero field; the type test uses it to show that a field with no width has type 0.
constexpr calib_field_t kEnd = {0, 0, nullptr, nullptr};

// Builds a field of the given storage kind, raw value and bit width through CalibDescriptor. The
// width defaults to 16 bits.
calib_field_t Kind(uint32_t kind, uint32_t value, uint32_t width = 16) {
  return {CalibDescriptor(width, kind), value, "k", nullptr};
}

struct GainCase {
  int32_t thousandths;
  uint32_t code;
};

// Traced cases: 1250 is nearer 1200 (code 9). 1300 is a tie between 1200 and 1400, so it takes the
// higher, code 11. 1310 is nearer 1400, so code 11. 7250 is a tie between 7000 (code 24) and 7500
// (code 26), so it takes 26. 400 and 16500 are the table's two ends.
TEST(CalibTv450Accessors, GainSetterTakesTheNearestCodeAndTheHigherOnATie) {
  const GainCase cases[] = {{1300, 11}, {1200, 9},  {1250, 9},  {1310, 11}, {400, 1},
                            {7000, 24}, {7250, 26}, {6600, 63}, {16500, 62}};
  for (const GainCase& c : cases) {
    // Kind 4 is the gain kind, in a 6-bit field.
    calib_field_t field = Kind(4, 0, 6);
    TV450KT_LN_H_SetFieldValue(c.thousandths, field);
    EXPECT_EQ(field.value, c.code) << c.thousandths;
  }
}

TEST(CalibTv450Accessors, GainsOutsideTheTableAreRefused) {
  calib_field_t field = Kind(4, 9, 6);
  // 0.3 lies below the lowest gain of 0.4 and 17 above the highest of 16.5. The message prints the
  // gain in whole units.
  EXPECT_EQ(ErrorText([&] { TV450KT_LN_H_SetFieldValue(300, field); }),
            "TV450KT_LN_H_SetFieldValue - ERROR, unknown gain value (0.3)");
  EXPECT_EQ(ErrorText([&] { TV450KT_LN_H_SetFieldValue(17000, field); }),
            "TV450KT_LN_H_SetFieldValue - ERROR, unknown gain value (17)");
  // After both refusals the field still holds its old code, 9.
  EXPECT_EQ(field.value, 9u);
}

struct GetCase {
  const char* name;
  uint32_t kind;
  uint32_t raw;
  int32_t value;
};

// gtest prints each parameter by its name, and the suite's test names come from it.
void PrintTo(const GetCase& c, std::ostream* os) {
  *os << c.name;
}

class CalibTv450Get : public testing::TestWithParam<GetCase> {};

TEST_P(CalibTv450Get, PublicValueOfAStoredValue) {
  const GetCase& c = GetParam();
  EXPECT_EQ(TV450KT_LN_H_GetFieldValue(Kind(c.kind, c.raw, 21)), c.value);
}

// Every case uses a 21-bit field. Kind 3 is the counter code, where 2085636 reads as -668. Kind 4
// maps a gain code to thousandths, and code 0, which is not in the table, reads as 0. Kind 7 is a
// linear gain with 32768 as unity, read as thousandths of a decibel: a half gives -6021 and zero
// gives INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CalibTv450Get,
    testing::Values(GetCase{"Plain", 0, 1234, 1234}, GetCase{"Hex", 1, 0x5A00, 0x5A00},
                    GetCase{"Millivolts", 2, 1500, 1500},
                    GetCase{"CounterNegative", 3, 2085636, -668},
                    GetCase{"GainCode11", 4, 11, 1400}, GetCase{"GainCode9", 4, 9, 1200},
                    GetCase{"GainCode24", 4, 24, 7000}, GetCase{"GainUnknownCode", 4, 0, 0},
                    GetCase{"Plain5", 5, 42, 42}, GetCase{"Hundredths", 6, 250, 250},
                    GetCase{"LinearGainUnity", 7, 32768, 0},
                    GetCase{"LinearGainHalf", 7, 16384, -6021},
                    GetCase{"LinearGainZero", 7, 0, INT32_MIN}));

// Even values of either sign come back unchanged through the counter code, from 0 down to -65536.
TEST(CalibTv450Accessors, CounterCodeRoundTripsEvenValues) {
  for (int32_t value : {1000, -668, 0, 2, -2, 4094, -65536}) {
    calib_field_t field = Kind(3, 0, 21);
    TV450KT_LN_H_SetFieldValue(value, field);
    EXPECT_EQ(TV450KT_LN_H_GetFieldValue(field), value) << value;
  }
  // The encoded form of -668 matches the raw counter value in the TV450 defaults image.
  EXPECT_EQ(Tv450CounterEncode(-668), 2085636u);
  // The code keeps bits 1-4 and the higher part: an odd value loses its low bit.
  EXPECT_EQ(Tv450CounterDecode(Tv450CounterEncode(1001)), 1000);
}

TEST(CalibTv450Accessors, LinearGainSetterStoresDecibelsAsLinear) {
  // Kind 7 is the linear gain, in a 16-bit field.
  calib_field_t field = Kind(7, 0);
  TV450KT_LN_H_SetFieldValue(0, field);
  EXPECT_EQ(field.value, 32768u);
  // -6.021 dB is a little below one half: the public value, not the raw one,
  // survives the round trip.
  TV450KT_LN_H_SetFieldValue(-6021, field);
  // -6.021 dB is just under a ratio of 0.5, so it stores 16383 rather than 16384; reading 16383
  // still rounds back to -6021.
  EXPECT_EQ(field.value, 16383u);
  EXPECT_EQ(TV450KT_LN_H_GetFieldValue(field), -6021);
}

TEST(CalibTv450Accessors, StoredValuesAreMaskedAndValuelessFieldsKept) {
  // 40 is binary 101000; masked to 5 bits it becomes 01000, which is 8.
  calib_field_t narrow = Kind(0, 0, 5);
  TV450KT_LN_H_SetFieldValue(40, narrow);
  EXPECT_EQ(narrow.value, 8u);
  // At width 32 the field has no mask, so the setter leaves its stored value as it was.
  calib_field_t full = Kind(0, 0x12345678, 32);
  TV450KT_LN_H_SetFieldValue(1, full);
  EXPECT_EQ(full.value, 0x12345678u);
}

TEST(CalibTv450Accessors, TypesByKindAndNoTypeWithoutMask) {
  // The expected type for each of kinds 0 to 7, in order.
  const uint32_t types[] = {1, 5, 3, 1, 6, 1, 2, 3};
  for (uint32_t kind = 0; kind < 8; ++kind)
    EXPECT_EQ(TV450KT_LN_H_GetFieldType(Kind(kind, 0)), types[kind]) << kind;
  // A 32-bit gain field has no mask and so gets type 0, as does the zero-width kEnd.
  EXPECT_EQ(TV450KT_LN_H_GetFieldType(Kind(4, 0, 32)), 0u);
  EXPECT_EQ(TV450KT_LN_H_GetFieldType(kEnd), 0u);
}

// Kind 8 is one past the last known kind. Each of the three accessors refuses it, and each message
// names the kind.
TEST(CalibTv450Accessors, KindsAboveSevenAreRefusedByEveryAccessor) {
  calib_field_t field = Kind(8, 0);
  EXPECT_EQ(ErrorText([&] { TV450KT_LN_H_GetFieldValue(field); }),
            "TV450KT_LN_H_GetFieldValue - ERROR, unknown data type (8)");
  EXPECT_EQ(ErrorText([&] { TV450KT_LN_H_SetFieldValue(1, field); }),
            "TV450KT_LN_H_SetFieldValue - ERROR, unknown data type (8)");
  EXPECT_EQ(ErrorText([&] { TV450KT_LN_H_GetFieldType(field); }),
            "TV450KT_LN_H_GetFieldType - ERROR, unknown data type (8)");
}

// An enum index is a slot of the gain table. GetEnumValue gives the slot's gain in thousandths and
// GetEnumValueRaw gives its code. Slot 63 is empty and reads as 0, and index 64 is refused, so the
// valid indices are 0 to 63.
TEST(CalibTv450Accessors, EnumValuesComeFromTheGainTable) {
  EXPECT_EQ(TV450KT_LN_H_GetEnumValue(0), 400);
  EXPECT_EQ(TV450KT_LN_H_GetEnumValue(5), 1400);
  EXPECT_EQ(TV450KT_LN_H_GetEnumValueRaw(5), 11u);
  EXPECT_EQ(TV450KT_LN_H_GetEnumValue(51), 16500);
  EXPECT_EQ(TV450KT_LN_H_GetEnumValueRaw(32), 24u);
  EXPECT_EQ(TV450KT_LN_H_GetEnumValue(63), 0);  // unused slot
  EXPECT_EQ(ErrorText([] { TV450KT_LN_H_GetEnumValue(64); }),
            "TV450KT_LN_H_GetEnumValue - ERROR, index value too high");
  EXPECT_EQ(ErrorText([] { TV450KT_LN_H_GetEnumValueRaw(64); }),
            "TV450KT_LN_H_GetEnumValueRaw - ERROR, index value too high");
}

TEST(CalibTv450Accessors, GainTableRisesFromPointFourToSixteenAndAHalf) {
  const gain_entry_t* table = Tv450GainTable();
  for (uint32_t i = 1; i < kTv450GainEntries; ++i) EXPECT_LT(table[i - 1].gain, table[i].gain);
  // Slot 5 holds gain 1.4 (code 11), the point where gain_db is 0.
  EXPECT_DOUBLE_EQ(table[5].gain_db, 0.0);  // decibels relative to 1.4
  EXPECT_EQ(table[33].code, 26);
  EXPECT_DOUBLE_EQ(table[33].gain, 7.5);
  // Each entry's index field equals its slot number.
  EXPECT_EQ(table[51].index, 51);
}

}  // namespace
