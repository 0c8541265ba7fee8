#include "Tv450Family.h"

#include <cmath>
#include <string>

#include "data_updaters/CalibError.h"

namespace {

// Gains 0.4 to 6.6 in steps of 0.2 (odd codes 1 to 63), 7.0 (code 24), then 7.5
// to 16.5 in steps of 0.5 (even codes 26 to 62); dB relative to 1.4.
const CalibGainTable& Tv450Gains() {
  static const CalibGainTable table = [] {
    CalibGainTable built;
    CalibAddGainSegment(built, 1, 0.4, 0.2, 32, 1.4);
    CalibAddGainSegment(built, 24, 7.0, 0.0, 1, 1.4);
    CalibAddGainSegment(built, 26, 7.5, 0.5, 19, 1.4);
    return built;
  }();
  return table;
}

using Counter = CalibCounterKind<Tv450CounterDecode, Tv450CounterEncode>;

// A linear gain (32768 = 1.0) in dB, and back.
double LinearGainDb(uint32_t raw) {
  return 20.0 * std::log10(raw / 32768.0);
}
uint32_t LinearGainFromDb(double db) {
  return static_cast<uint32_t>(CalibRound(32768.0 * std::pow(10.0, db / 20.0)));
}

int32_t DbDecode(const CalibFamily&, uint32_t raw) {
  return static_cast<int32_t>(CalibRound(LinearGainDb(raw) * 1000.0));
}

uint32_t DbEncode(const CalibFamily&, int32_t value) {
  return LinearGainFromDb(value / 1000.0);
}

uint32_t DbParse(const CalibFamily&, const char* text) {
  return LinearGainFromDb(CalibTextToDouble(text, "db"));
}

std::string DbFormat(const CalibFamily&, uint32_t raw, bool) {
  return StringPrintf("%5.3f db", LinearGainDb(raw));
}

using T = CalibPublicType;

constexpr CalibStorageKind kTv450Kinds[] = {
    // 0: plain integer
    {T::kDecimal, CalibRawDecode, CalibRawEncode, CalibParseDecimal, CalibFormatDecimal2, nullptr},
    // 1: hexadecimal code
    {T::kHexadecimal, CalibRawDecode, CalibRawEncode, CalibParseHex, CalibFormatHex2, nullptr},
    // 2: millivolts
    {T::kThousandths, CalibRawDecode, CalibRawEncode, CalibParseThousandths, CalibFormatThousandths,
     "V"},
    // 3: ADC counter code
    {T::kDecimal, Counter::Decode, Counter::Encode, Counter::Parse, Counter::Format, nullptr},
    // 4: PGA gain code
    {T::kGainThousandths, CalibGainDecode, CalibGainEncode, CalibGainParse, CalibGainFormat, "x"},
    // 5: plain integer
    {T::kDecimal, CalibRawDecode, CalibRawEncode, CalibParseDecimal, CalibFormatDecimal3, nullptr},
    // 6: hundredths of a dB
    {T::kHundredths, CalibRawDecode, CalibRawEncode, CalibParseHundredths, CalibFormatHundredths,
     "db"},
    // 7: linear gain, 32768 = 1.0, public in thousandths of a dB
    {T::kThousandths, DbDecode, DbEncode, DbParse, DbFormat, "db"},
};

}  // namespace

constinit const CalibFamily kTv450Family = {"TV450KT_LN_H", kTv450Kinds, Tv450Gains, false, false};

const gain_entry_t* Tv450GainTable() {
  return Tv450Gains().slots.data();
}

int32_t Tv450CounterDecode(uint32_t raw) {
  const uint32_t d = ((raw & 0x1FFE00) >> 4) + ((raw & 0x1F8) >> 2) + (raw & 7);
  // Sign-extend from 17 bits.
  return static_cast<int32_t>((d & 0x1FFFF) ^ 0x10000) - 0x10000;
}

uint32_t Tv450CounterEncode(int32_t value) {
  const uint32_t x = static_cast<uint32_t>(value) - 4;
  return (((x - 0x40) & 0x1FFE0) << 4) + ((x & 0x1E) << 2) + 0x104;
}
