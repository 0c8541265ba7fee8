#pragma once
// An accessor family: how the structure definitions of one sensor family read,
// write, parse and show the stored values of their fields. Each storage kind is
// one row of the family's table; the gain table, when the family has one,
// converts PGA register codes to gains.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>

#include "CalibDataDesc.h"
#include "common/number_text.h"

// What GetFieldType reports for a field: how its public value reads.
enum class CalibPublicType : uint32_t {
  kNoValue = 0,          // no public value (mask 0)
  kDecimal = 1,          // decimal integer
  kHundredths = 2,       // hundredths
  kThousandths = 3,      // thousandths
  kPer32768 = 4,         // units of 1/32768
  kHexadecimal = 5,      // hexadecimal integer
  kGainThousandths = 6,  // gain in thousandths (enum items: gains)
  kGainCode = 7,         // set only by SetFieldType: enum items are register codes
};

constexpr uint32_t ToU32(CalibPublicType type) {
  return static_cast<uint32_t>(type);
}

struct CalibFamily;

// One storage kind. The functions receive the family for its gain table. A null
// parse or format makes SetVal or the summary refuse the kind.
struct CalibStorageKind {
  CalibPublicType public_type;
  int32_t (*decode)(const CalibFamily& family, uint32_t raw);                // stored -> public
  uint32_t (*encode)(const CalibFamily& family, int32_t value);              // public -> stored
  uint32_t (*parse)(const CalibFamily& family, const char* text);            // CSV value -> stored
  std::string (*format)(const CalibFamily& family, uint32_t raw, bool csv);  // summary text
  const char* unit;  // the unit the summary item sets; null keeps the unit of the item before
  // The stored value is a two's complement number of the field's width: a
  // negative value fits. Otherwise it is unsigned.
  bool signed_values = false;
};

constexpr uint32_t kCalibGainSlots = 64;

// A PGA gain table: `entries` used slots from 0, the rest zero.
struct CalibGainTable {
  std::array<gain_entry_t, kCalibGainSlots> slots{};
  uint32_t entries = 0;
};

struct CalibFamily {
  // Accessor errors name "<prefix>_GetFieldValue" and so on.
  const char* accessor_prefix;
  std::span<const CalibStorageKind> kinds;
  // The family's gain table, built on first use; null for a family without one.
  const CalibGainTable& (*gains)();
  // Width in descriptor bits 0-8 instead of 0-7 (the 512-byte page family).
  bool nine_bit_widths;
  // Every entry has a type, width 0 included; otherwise fields without a mask have none.
  bool typed_without_mask;
};

uint32_t CalibFamilyWidth(const CalibFamily& family, const calib_field_t& field);
// (1 << (width mod 32)) - 1: zero for fields that carry no public value.
uint32_t CalibFamilyMask(const CalibFamily& family, const calib_field_t& field);

// The family's row of the field's kind, or null for a kind the family lacks.
const CalibStorageKind* CalibFamilyKind(const CalibFamily& family, const calib_field_t& field);

// The model accessors of a structure description, over one family.
int32_t CalibFamilyGetFieldValue(const CalibFamily& family, const calib_field_t& field);
void CalibFamilySetFieldValue(const CalibFamily& family, int32_t value, calib_field_t& field);
uint32_t CalibFamilyGetFieldType(const CalibFamily& family, const calib_field_t& field);
int32_t CalibFamilyGetEnumValue(const CalibFamily& family, uint32_t index);
uint32_t CalibFamilyGetEnumValueRaw(const CalibFamily& family, uint32_t index);

// The accessors bound to one family, as the description's operations.
template <const CalibFamily& kFamily>
struct CalibFamilyAccessors {
  static int32_t GetFieldValue(const calib_field_t& field) {
    return CalibFamilyGetFieldValue(kFamily, field);
  }
  static void SetFieldValue(int32_t value, calib_field_t& field) {
    CalibFamilySetFieldValue(kFamily, value, field);
  }
  static uint32_t GetFieldType(const calib_field_t& field) {
    return CalibFamilyGetFieldType(kFamily, field);
  }
  static int32_t GetEnumValue(uint32_t index) { return CalibFamilyGetEnumValue(kFamily, index); }
  static uint32_t GetEnumValueRaw(uint32_t index) {
    return CalibFamilyGetEnumValueRaw(kFamily, index);
  }
};

// --- Pieces the families build their kind tables from -------------------------

// Round half away from zero into the int32 range.
int64_t CalibRound(double value);

// The stored value is the public value.
int32_t CalibRawDecode(const CalibFamily& family, uint32_t raw);
uint32_t CalibRawEncode(const CalibFamily& family, int32_t value);

// Appends `count` entries to a gain table: codes first_code, first_code + 2, ...,
// gains first_gain + gain_step * i, dB 20 * log10(gain / db_reference), indexes
// by position.
void CalibAddGainSegment(CalibGainTable& table, int32_t first_code, double first_gain,
                         double gain_step, uint32_t count, double db_reference);

// PGA gain codes through the family's gain table: the gain of the first entry
// with the code (thousandths, 0 for none); the code of the nearest gain (a tie
// takes the higher gain, a gain outside the table is refused).
int32_t CalibGainDecode(const CalibFamily& family, uint32_t raw);
uint32_t CalibGainEncode(const CalibFamily& family, int32_t value);
// The last entry within `tolerance` of `gain`, or null.
const gain_entry_t* CalibGainNear(const CalibFamily& family, double gain, double tolerance);
// The code of the last entry within 0.001 of the text's gain; 0 for none.
uint32_t CalibGainParse(const CalibFamily& family, const char* text);
// "%3.1f" of the gain of the first entry with the code, "0.0" for none.
std::string CalibGainFormat(const CalibFamily& family, uint32_t raw, bool csv);

// Numbers of CSV value texts, read whole: white space may stand around the
// number, nothing else may follow it ("1,48" is no 1, "1.5" no integer). A
// text that holds no such number throws std::invalid_argument, one too large
// to read std::out_of_range. `unit` (optional) may follow a fraction, as the
// summary writes it into some value texts ("-6.021 db"); case does not matter.
int32_t CalibTextToInt32(const char* text);
double CalibTextToDouble(const char* text, const char* unit = nullptr);

// CSV value texts: decimal and hexadecimal integers, and decimal fractions
// rounded to thousandths and hundredths. A hexadecimal value past 32 bits
// reads as UINT32_MAX, which no field holds.
uint32_t CalibParseDecimal(const CalibFamily& family, const char* text);
uint32_t CalibParseHex(const CalibFamily& family, const char* text);
uint32_t CalibParseThousandths(const CalibFamily& family, const char* text);
uint32_t CalibParseHundredths(const CalibFamily& family, const char* text);

// Summary value texts of the stored value: "%2d", "%3d", "0x%2X", "%5.3f" of
// thousandths and "%5.2f" of hundredths.
std::string CalibFormatDecimal2(const CalibFamily& family, uint32_t raw, bool csv);
std::string CalibFormatDecimal3(const CalibFamily& family, uint32_t raw, bool csv);
std::string CalibFormatHex2(const CalibFamily& family, uint32_t raw, bool csv);
std::string CalibFormatThousandths(const CalibFamily& family, uint32_t raw, bool csv);
std::string CalibFormatHundredths(const CalibFamily& family, uint32_t raw, bool csv);

// The kind functions of an ADC counter code, over the family's own decoding and
// encoding of it; the summary shows the decoded value with "%2d".
template <int32_t (*kDecode)(uint32_t), uint32_t (*kEncode)(int32_t)>
struct CalibCounterKind {
  static int32_t Decode(const CalibFamily&, uint32_t raw) { return kDecode(raw); }
  static uint32_t Encode(const CalibFamily&, int32_t value) { return kEncode(value); }
  // Counts outside the code's range wrap in its bits; a count the code keeps
  // to within its step of 2 (odd counts are kept as the even count below) is
  // in range.
  static uint32_t Parse(const CalibFamily&, const char* text) {
    const int32_t count = CalibTextToInt32(text);
    const uint32_t code = kEncode(count);
    if (std::llabs(int64_t{kDecode(code)} - count) > 1)
      throw std::out_of_range("count outside the counter's range");
    return code;
  }
  static std::string Format(const CalibFamily& family, uint32_t raw, bool csv) {
    return CalibFormatDecimal2(family, static_cast<uint32_t>(kDecode(raw)), csv);
  }
};
