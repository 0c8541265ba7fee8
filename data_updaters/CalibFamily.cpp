/*
 * Implements the accessor families. A field's descriptor holds its width in bits 0-7 (0-8 for
 * nine-bit families) and its kind in bits 12-15. The kind indexes the family's table of storage
 * kinds, whose functions decode, encode, parse and format stored values. Gain kinds convert PGA
 * codes through the family's gain table, of which GainEntries shows only the used slots. The text
 * readers near the end read CSV value texts whole, throwing std::invalid_argument or
 * std::out_of_range, and the formatters write the summary texts.
 */
#include "CalibFamily.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "CalibError.h"
#include "common/number_text.h"

namespace {

std::string Operation(const CalibFamily& family, const char* accessor) {
  // Prefix "Abc" with "GetFieldValue" gives "Abc_GetFieldValue".
  return std::string(family.accessor_prefix) + "_" + accessor;
}

[[noreturn]] void UnknownKind(const CalibFamily& family, const char* accessor, uint32_t kind) {
  ThrowCDSError(Operation(family, accessor).c_str(), "ERROR, unknown data type",
                std::to_string(kind));
}

const CalibStorageKind& RequireKind(const CalibFamily& family, const calib_field_t& field,
                                    const char* accessor) {
  const CalibStorageKind* kind = CalibFamilyKind(family, field);
  // Reports the kind number from descriptor bits 12-15, the same bits CalibFamilyKind reads.
  if (kind == nullptr) UnknownKind(family, accessor, (field.descriptor >> 12) & 0xF);
  return *kind;
}

// The used entries of the family's gain table; none for a family without one.
std::span<const gain_entry_t> GainEntries(const CalibFamily& family) {
  if (family.gains == nullptr) return {};
  const CalibGainTable& table = family.gains();
  // Only the first `entries` slots are used. The zero slots after them would otherwise match code
  // 0 or gain 0.
  return std::span<const gain_entry_t>(table.slots.data(), table.entries);
}

const gain_entry_t* GainForCode(const CalibFamily& family, uint32_t raw) {
  // The first entry with the code wins, even if later entries repeat it.
  for (const gain_entry_t& entry : GainEntries(family))
    if (static_cast<uint32_t>(entry.code) == raw) return &entry;
  return nullptr;
}

const gain_entry_t& GainSlot(const CalibFamily& family, const char* accessor, uint32_t index) {
  // A family without a gain table reads all-zero slots, so any index below 64 gives gain 0 and
  // code 0.
  static const CalibGainTable kNoGains;
  // Indexes of 64 and up throw. An index past `entries` but below 64 returns a zero slot.
  if (index >= kCalibGainSlots)
    ThrowCDSError(Operation(family, accessor).c_str(), "ERROR, index value too high");
  return (family.gains != nullptr ? family.gains() : kNoGains).slots[index];
}

}  // namespace

uint32_t CalibFamilyWidth(const CalibFamily& family, const calib_field_t& field) {
  // Descriptor 0x3010 gives width 16 and kind 3. With nine-bit widths the width can reach 511.
  return field.descriptor & (family.nine_bit_widths ? 0x1FF : 0xFF);
}

uint32_t CalibFamilyMask(const CalibFamily& family, const calib_field_t& field) {
  // Taking the width mod 32 keeps the shift defined. Width 16 gives 0xFFFF, width 32 gives 0, and
  // width 33 gives 1.
  return (uint32_t{1} << (CalibFamilyWidth(family, field) % 32)) - 1;
}

const CalibStorageKind* CalibFamilyKind(const CalibFamily& family, const calib_field_t& field) {
  const uint32_t kind = (field.descriptor >> 12) & 0xF;
  // Kinds run from 0 to 15. A table shorter than 16 rows leaves the higher kinds unknown (null).
  return kind < family.kinds.size() ? &family.kinds[kind] : nullptr;
}

int32_t CalibFamilyGetFieldValue(const CalibFamily& family, const calib_field_t& field) {
  return RequireKind(family, field, "GetFieldValue").decode(family, field.value);
}

void CalibFamilySetFieldValue(const CalibFamily& family, int32_t value, calib_field_t& field) {
  const uint32_t stored = RequireKind(family, field, "SetFieldValue").encode(family, value);
  const uint32_t mask = CalibFamilyMask(family, field);
  // A field without a public value (width 0 or 32) is never overwritten.
  if (mask != 0) field.value = stored & mask;
}

uint32_t CalibFamilyGetFieldType(const CalibFamily& family, const calib_field_t& field) {
  // Unless typed_without_mask is set, a mask-0 field reports 0 without its kind being looked up,
  // so an unknown kind on such a field does not throw.
  if (!family.typed_without_mask && CalibFamilyMask(family, field) == 0) return 0;
  return ToU32(RequireKind(family, field, "GetFieldType").public_type);
}

int32_t CalibFamilyGetEnumValue(const CalibFamily& family, uint32_t index) {
  // The gain is truncated to thousandths toward zero: 1.9995 becomes 1999.
  return static_cast<int32_t>(std::trunc(GainSlot(family, "GetEnumValue", index).gain * 1000.0));
}

uint32_t CalibFamilyGetEnumValueRaw(const CalibFamily& family, uint32_t index) {
  return static_cast<uint32_t>(GainSlot(family, "GetEnumValueRaw", index).code);
}

int64_t CalibRound(double value) {
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  // -inf (a zero linear gain in dB) ends at the lowest value, not in an
  // undefined conversion.
  if (std::isnan(value)) return 0;
  // NaN is checked first. Infinities end at the int32 limits. llround rounds halves away from
  // zero, so 2.5 gives 3 and -2.5 gives -3.
  if (value <= kLow) return std::numeric_limits<int32_t>::min();
  if (value >= kHigh) return std::numeric_limits<int32_t>::max();
  return std::llround(value);
}

int32_t CalibRawDecode(const CalibFamily&, uint32_t raw) {
  return static_cast<int32_t>(raw);
}

uint32_t CalibRawEncode(const CalibFamily&, int32_t value) {
  return static_cast<uint32_t>(value);
}

void CalibAddGainSegment(CalibGainTable& table, int32_t first_code, double first_gain,
                         double gain_step, uint32_t count, double db_reference) {
  // Appending stops silently once all 64 slots are full. A segment starting at code 0 with gain
  // 1.0, step 0.5 and count 3 adds codes 0, 2, 4 with gains 1.0, 1.5, 2.0. With db_reference 1,
  // gain 2.0 gets about 6.02 dB. Each entry's index is its slot position.
  for (uint32_t k = 0; k < count && table.entries < kCalibGainSlots; ++k) {
    const double gain = first_gain + gain_step * k;
    const int32_t index = static_cast<int32_t>(table.entries);
    table.slots[table.entries++] = {gain, 20.0 * std::log10(gain / db_reference),
                                    first_code + 2 * static_cast<int32_t>(k), index};
  }
}

int32_t CalibGainDecode(const CalibFamily& family, uint32_t raw) {
  const gain_entry_t* entry = GainForCode(family, raw);
  // An unknown code decodes to 0; it does not throw.
  return entry == nullptr ? 0 : static_cast<int32_t>(std::trunc(entry->gain * 1000.0));
}

uint32_t CalibGainEncode(const CalibFamily& family, int32_t value) {
  const std::span<const gain_entry_t> table = GainEntries(family);
  // The value is in thousandths: 1300 becomes 1.3.
  const double g = value / 1000.0;
  // Only the family's own entries: the zero slots after them are no gains, and a
  // gain of 0 must not find a code there.
  for (size_t i = 1; i < table.size(); ++i) {
    // The first pair of adjacent entries whose gains enclose g decides the code. With gains 1.0
    // (code 0) and 1.5 (code 2), g 1.25 is a tie and takes code 2, while g 1.2 takes code 0. A
    // table with fewer than two entries, or a g no pair encloses, reaches the throw below.
    if (table[i - 1].gain <= g && g <= table[i].gain) {
      const double d1 = std::fabs(g - table[i - 1].gain);
      const double d2 = std::fabs(g - table[i].gain);
      // Table gains are sums of binary fractions; a decimal midpoint such as 1.3
      // must still count as a tie.
      return static_cast<uint32_t>(d2 > d1 + 1e-9 ? table[i - 1].code : table[i].code);
    }
  }
  std::ostringstream gain;
  // The detail shows g with the stream's default six significant digits.
  gain << g;
  ThrowCDSError(Operation(family, "SetFieldValue").c_str(), "ERROR, unknown gain value",
                gain.str());
}

const gain_entry_t* CalibGainNear(const CalibFamily& family, double gain, double tolerance) {
  const gain_entry_t* near = nullptr;
  for (const gain_entry_t& entry : GainEntries(family))
    if (std::fabs(entry.gain - gain) < tolerance) near = &entry;
  return near;
}

uint32_t CalibGainParse(const CalibFamily& family, const char* text) {
  // Text that is not a number throws in CalibTextToDouble. A number with no gain within 0.001
  // gives code 0.
  const gain_entry_t* entry = CalibGainNear(family, CalibTextToDouble(text), 0.001);
  return entry == nullptr ? 0 : static_cast<uint32_t>(entry->code);
}

std::string CalibGainFormat(const CalibFamily& family, uint32_t raw, bool) {
  const gain_entry_t* entry = GainForCode(family, raw);
  // An unknown code shows "0.0".
  return StringPrintf("%3.1f", entry == nullptr ? 0.0 : entry->gain);
}

namespace {

bool IsTextSpace(char c) {
  // Space, tab, newline, vertical tab, form feed and carriage return.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether only white space is left of `text` from `at`.
bool OnlySpaceFrom(std::string_view text, size_t at) {
  for (; at < text.size(); ++at)
    if (!IsTextSpace(text[at])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (size_t i = 0; i < start.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(start[i])))
      return false;
  return true;
}

}  // namespace

int32_t CalibTextToInt32(const char* text) {
  const std::string_view view = text != nullptr ? text : "";
  const qz::NumberText number = qz::ReadNumberText(view, 10);
  // The number must have been read and be followed only by white space; otherwise this throws
  // invalid_argument, named as std::stoi would.
  if (number.used == 0 || !OnlySpaceFrom(view, number.used)) throw std::invalid_argument("stoi");
  return qz::TextToInt32(view);  // range checked there
}

double CalibTextToDouble(const char* text, const char* unit) {
  std::string_view view = text != nullptr ? text : "";
  while (!view.empty() && IsTextSpace(view.front())) view.remove_prefix(1);
  // from_chars takes a minus sign, not a plus; it reads the same in every
  // locale, where strtod would want a decimal comma in some.
  if (view.starts_with('+') && view.size() > 1 && view[1] != '-') view.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error == std::errc::result_out_of_range) throw std::out_of_range("stod");
  // from_chars accepts "inf" and "nan", and the isfinite check refuses them here.
  if (error != std::errc() || !std::isfinite(value)) throw std::invalid_argument("stod");
  std::string_view rest(end, static_cast<size_t>(view.data() + view.size() - end));
  while (!rest.empty() && IsTextSpace(rest.front())) rest.remove_prefix(1);
  // For "-6.021 db" with unit "dB", the rest "db" matches regardless of case and is dropped. Only
  // white space may remain after it.
  if (unit != nullptr && StartsWithNoCase(rest, unit)) rest.remove_prefix(std::strlen(unit));
  if (!OnlySpaceFrom(rest, 0)) throw std::invalid_argument("stod");
  return value;
}

uint32_t CalibParseDecimal(const CalibFamily&, const char* text) {
  // A negative count wraps: "-1" becomes 0xFFFFFFFF. SetVal's range check then decides, depending
  // on whether the kind is signed.
  return static_cast<uint32_t>(CalibTextToInt32(text));
}

uint32_t CalibParseHex(const CalibFamily&, const char* text) {
  // The summary writes hexadecimal values "0x%2X": a value below 16 reads
  // "0x 5", and must come back as 5, not as the 0 before the "x".
  std::string digits = text;
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    const size_t start = digits.find_first_not_of(' ', 2);
    // "0x" followed only by spaces reads as 0.
    if (start == std::string::npos) return 0;
    digits.erase(0, start);
  }
  const qz::NumberText number = qz::ReadNumberText(digits, 16);
  if (number.used == 0 || !OnlySpaceFrom(digits, number.used)) throw std::invalid_argument("stoul");
  // "-0" is accepted as 0. Any other negative hexadecimal value is refused.
  if (number.negative && number.magnitude != 0) throw std::out_of_range("stoul");
  // Values past 32 bits are capped at UINT32_MAX, which fails SetVal's range check for every width
  // that reaches that check.
  return number.magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(number.magnitude);
}

uint32_t CalibParseThousandths(const CalibFamily&, const char* text) {
  // "1.510" becomes 1510. "-0.5" becomes -500, stored as its two's complement bits.
  return static_cast<uint32_t>(CalibRound(CalibTextToDouble(text) * 1000.0));
}

uint32_t CalibParseHundredths(const CalibFamily&, const char* text) {
  return static_cast<uint32_t>(CalibRound(CalibTextToDouble(text) * 100.0));
}

std::string CalibFormatDecimal2(const CalibFamily&, uint32_t raw, bool) {
  // The raw bits are read as signed, so 0xFFFFFFFF shows as "-1".
  return StringPrintf("%2d", static_cast<int32_t>(raw));
}

std::string CalibFormatDecimal3(const CalibFamily&, uint32_t raw, bool) {
  return StringPrintf("%3d", static_cast<int32_t>(raw));
}

std::string CalibFormatHex2(const CalibFamily&, uint32_t raw, bool) {
  // Values below 16 are padded with a space, as in "0x 5", and CalibParseHex reads that back as 5.
  return StringPrintf("0x%2X", raw);
}

std::string CalibFormatThousandths(const CalibFamily&, uint32_t raw, bool) {
  // 1510 shows as "1.510".
  return StringPrintf("%5.3f", raw / 1000.0);
}

std::string CalibFormatHundredths(const CalibFamily&, uint32_t raw, bool) {
  return StringPrintf("%5.2f", raw / 100.0);
}
