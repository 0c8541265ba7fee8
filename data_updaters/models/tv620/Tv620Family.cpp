#include "Tv620Family.h"

#include <string>

#include "data_updaters/CalibError.h"

namespace {

// A negative voltage is stored as its magnitude in millivolts.
uint32_t MagnitudeParse(const CalibFamily& family, const char* text) {
  const int32_t millivolts = static_cast<int32_t>(CalibParseThousandths(family, text));
  return static_cast<uint32_t>(millivolts < 0 ? -static_cast<int64_t>(millivolts) : millivolts);
}

std::string NegativeFormat(const CalibFamily&, uint32_t raw, bool) {
  return StringPrintf("-%5.3f", raw / 1000.0);
}

std::string Hex4Format(const CalibFamily&, uint32_t raw, bool) {
  return StringPrintf("0x%04X", raw);
}

using T = CalibPublicType;

constexpr CalibStorageKind kHexWord = {T::kHexadecimal, CalibRawDecode, CalibRawEncode,
                                       CalibParseHex,   Hex4Format,     ""};

constexpr CalibStorageKind kTv620Kinds[] = {
    // 0: plain integer
    {T::kDecimal, CalibRawDecode, CalibRawEncode, CalibParseDecimal, CalibFormatDecimal2, ""},
    // 1: hexadecimal code
    {T::kHexadecimal, CalibRawDecode, CalibRawEncode, CalibParseHex, CalibFormatHex2, ""},
    // 2: millivolts
    {T::kThousandths, CalibRawDecode, CalibRawEncode, CalibParseThousandths, CalibFormatThousandths,
     "V"},
    // 3: hundredths of a volt
    {T::kDecimal, CalibRawDecode, CalibRawEncode, CalibParseHundredths, CalibFormatHundredths, "V"},
    // 4: no TV620 field is a gain code; it has no text forms
    {T::kDecimal, CalibRawDecode, CalibRawEncode, nullptr, nullptr, nullptr},
    // 5: plain integer
    {T::kDecimal, CalibRawDecode, CalibRawEncode, CalibParseDecimal, CalibFormatDecimal3, nullptr},
    // 6: negative millivolts, stored as the magnitude
    {T::kThousandths, CalibRawDecode, CalibRawEncode, MagnitudeParse, NegativeFormat, "V"},
    // 7: decimal integer shown in the field lists as hexadecimal
    {T::kHexadecimal, CalibRawDecode, CalibRawEncode, CalibParseDecimal, CalibFormatDecimal3, ""},
    // 8-15: hexadecimal words
    kHexWord,
    kHexWord,
    kHexWord,
    kHexWord,
    kHexWord,
    kHexWord,
    kHexWord,
    kHexWord,
};

}  // namespace

constinit const CalibFamily kTv620Family = {"TV620YV_LN", kTv620Kinds, nullptr, true, true};
