/*
 * Defines the TR083 storage kinds and the two accessor families built on them. Kinds 0-8 each pair
 * decode, encode, parse and format functions, and each family couples the kinds with a gain table
 * supplier. The tables are built on the first call and cached in function statics. The Q9-RSE
 * family reuses every kind except kind 4's parser. The counter helpers define how ADC count
 * settings are packed into raw codes.
 */
#include "Tr083Family.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "data_updaters/CalibError.h"

namespace {

const CalibGainTable& Tr083Gains() {
  // Built once, on the first call; per the header's figures the segments give 0.8 + 24 × 0.2 = 5.6
  // on odd codes 5 to 53 and 6.0 + 21 × 0.5 = 16.5 on even codes 20 to 62, 47 entries in all.
  static const CalibGainTable table = [] {
    CalibGainTable built;
    CalibAddGainSegment(built, 5, 0.8, 0.2, 25, 1.0);
    CalibAddGainSegment(built, 20, 6.0, 0.5, 22, 1.0);
    Tr083AddGainEnd(built);
    return built;
  }();
  return table;
}

const CalibGainTable& Tr083Q9RseGains() {
  static const CalibGainTable table = [] {
    struct Gain {
      double gain;
      int32_t code;
    };
    Gain gains[] = {{0.66, 0}, {1.85, 1}, {2.49, 2}, {3.68, 3}, {1.29, 4}, {4.95, 6}, {7.25, 7}};
    // Sorting puts 0.66 first, so gains[0] is the dB reference and index is the sorted position:
    // 1.29 (code 4) gets index 1 and 20·log10(1.29 / 0.66) ≈ 5.82 dB.
    std::sort(std::begin(gains), std::end(gains),
              [](const Gain& a, const Gain& b) { return a.gain < b.gain; });
    CalibGainTable built;
    for (const Gain& g : gains) {
      const int32_t index = static_cast<int32_t>(built.entries);
      built.slots[built.entries++] = {g.gain, 20.0 * std::log10(g.gain / gains[0].gain), g.code,
                                      index};
    }
    return built;
  }();
  return table;
}

using Counter = CalibCounterKind<Tr083CounterDecode, Tr083CounterEncode>;

std::string HexFormat(const CalibFamily&, uint32_t raw, bool) {
  return StringPrintf("0x%X", raw);
}

// A linear gain, 32768 = 1.0.
uint32_t LinearParse(const CalibFamily&, const char* text) {
  return static_cast<uint32_t>(CalibRound(CalibTextToDouble(text) * 32768.0));
}

std::string LinearFormat(const CalibFamily&, uint32_t raw, bool csv) {
  // CSV output keeps 15 decimals so values read back unchanged: FFC_GAIN 33000 shows as 1.007 on
  // screen, which LinearParse would turn into 32997.
  return StringPrintf(csv ? "%.15f" : "%.3f", raw / 32768.0);
}

std::string Signed16Format(const CalibFamily&, uint32_t raw, bool) {
  // Only the low 16 bits count, read as two's complement: 0xFFE0 shows as -32, 0xFFF0 as -16.
  return StringPrintf("%3d", static_cast<int16_t>(raw & 0xFFFF));
}

// The "Q9-RSE" gains are no multiples of 0.1, so their summary text ("%3.1f")
// lies farther than 0.001 from the gain and a summary read back would store
// code 0, another gain. A text naming no gain within 0.001 takes the entry
// whose summary text it is.
uint32_t Q9RseGainParse(const CalibFamily& family, const char* text) {
  const double gain = CalibTextToDouble(text);
  // For "1.3", the summary of 1.29, no entry lies within 0.001, but "1.3" matches the formatted
  // 1.29 and code 4 is returned; the search runs in sorted-gain order, the first match wins, and
  // an unmatched text returns 0, the code of gain 0.66.
  if (const gain_entry_t* entry = CalibGainNear(family, gain, 0.001)) return entry->code;
  const std::string shown = StringPrintf("%3.1f", gain);
  const CalibGainTable& table = family.gains();
  for (uint32_t i = 0; i < table.entries; ++i)
    if (StringPrintf("%3.1f", table.slots[i].gain) == shown)
      return static_cast<uint32_t>(table.slots[i].code);
  return 0;
}

using T = CalibPublicType;

}  // namespace

constexpr CalibStorageKind kTr083StorageKinds[9] = {
    // 0: plain integer
    {T::kDecimal, CalibRawDecode, CalibRawEncode, CalibParseDecimal, CalibFormatDecimal2, nullptr},
    // 1: hexadecimal code
    {T::kHexadecimal, CalibRawDecode, CalibRawEncode, CalibParseHex, HexFormat, nullptr},
    // 2: millivolts
    {T::kThousandths, CalibRawDecode, CalibRawEncode, CalibParseThousandths, CalibFormatThousandths,
     "V"},
    // 3: ADC counter code
    {T::kDecimal, Counter::Decode, Counter::Encode, Counter::Parse, Counter::Format, nullptr},
    // 4: PGA gain code
    {T::kGainThousandths, CalibGainDecode, CalibGainEncode, CalibGainParse, CalibGainFormat, "dB"},
    // 5: plain integer
    {T::kDecimal, CalibRawDecode, CalibRawEncode, CalibParseDecimal, CalibFormatDecimal3, nullptr},
    // 6: hundredths of a dB
    {T::kHundredths, CalibRawDecode, CalibRawEncode, CalibParseHundredths, CalibFormatHundredths,
     "dB"},
    // 7: linear gain, 32768 = 1.0
    {T::kPer32768, CalibRawDecode, CalibRawEncode, LinearParse, LinearFormat, nullptr},
    // 8: signed 16-bit integer
    {T::kDecimal, CalibRawDecode, CalibRawEncode, CalibParseDecimal, Signed16Format, nullptr, true},
};

constinit const CalibFamily kTr083Family = {"TR083", kTr083StorageKinds, Tr083Gains, false, false};
namespace {

// The TR083 kinds with the "Q9-RSE" reading of gain texts.
constexpr std::array<CalibStorageKind, 9> Q9RseKinds() {
  std::array<CalibStorageKind, 9> kinds{};
  for (size_t i = 0; i < kinds.size(); ++i) kinds[i] = kTr083StorageKinds[i];
  // Only kind 4's parser changes; decode, encode and formatting stay shared with
  // kTr083StorageKinds, so both families store gain codes alike.
  kinds[4].parse = Q9RseGainParse;
  return kinds;
}
constinit const std::array<CalibStorageKind, 9> kQ9RseKinds = Q9RseKinds();

}  // namespace

constinit const CalibFamily kTr083Q9RseFamily = {"TR083_Q9_RSE", kQ9RseKinds, Tr083Q9RseGains,
                                                 false, false};

// Decode adds raw bits 7 to 17, shifted down two, to raw's low seven bits; encode's subtracted
// 0x80 and added 0x20 cancel there: 1024 encodes to 3968 + 0 + 32 = 4000, which decodes to 992 +
// 32 = 1024, and 1100 gives 4224 + 12 + 32 = 4268 and back.
int32_t Tr083CounterDecode(uint32_t raw) {
  return static_cast<int32_t>(((raw >> 2) & 0xFFE0) + (raw & 0x7F));
}

uint32_t Tr083CounterEncode(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  return ((v * 4 - 0x80) & 0xFF80) + (v & 0x1F) + 0x20;
}

void Tr083AddGainEnd(CalibGainTable& table) {
  // The end entry goes just past the counted entries and entries is not incremented, so loops
  // bounded by entries never see it; a full table gets none.
  if (table.entries < kCalibGainSlots) table.slots[table.entries] = {0.0, 0.0, 0, -1};
}
