// Number texts read alike on every system, including the texts where the C
// libraries of Linux and Windows disagree.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/number_text.h"

namespace {

// Expected result of one read: used counts every character consumed, leading white space and sign
// included, and is 0 when no digit was found.
struct Case {
  const char* name;
  std::string text;
  int base;
  uint64_t magnitude;
  bool negative;
  bool overflow;
  size_t used;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class NumberTexts : public testing::TestWithParam<Case> {};

TEST_P(NumberTexts, ReadAsTheCStandardReadsThem) {
  const Case& c = GetParam();
  // With base 0 the base comes from the prefix as in C: "0x" gives 16, a leading 0 gives 8,
  // anything else 10.
  const qz::NumberText number = qz::ReadNumberText(c.text, c.base);
  EXPECT_EQ(number.magnitude, c.magnitude);
  EXPECT_EQ(number.negative, c.negative);
  EXPECT_EQ(number.overflow, c.overflow);
  EXPECT_EQ(number.used, c.used);
}

// In "WhiteSpaceAndSign", " \t-42x" uses 5 characters (two blanks, the sign and two digits), and
// the x stops the read. Past 2^64 the magnitude stays at UINT64_MAX with overflow set, while used
// still covers all 20 digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberTexts,
    testing::Values(
        // "0x%2X" writes a small value as "0x 5": the 0 is read and the x ends it.
        Case{"PrefixWithoutHexDigitReadsTheZero", "0x 5", 16, 0, false, false, 1},
        Case{"PrefixAtTheEnd", "0x", 16, 0, false, false, 1},
        Case{"PrefixedHex", "0x1F", 16, 0x1F, false, false, 4},
        Case{"UpperCasePrefix", "0XfF", 16, 0xFF, false, false, 4},
        Case{"HexWithoutPrefix", "ab", 16, 0xAB, false, false, 2},
        // Wider than Windows's 32-bit long, which std::stoul refuses there.
        Case{"HexPast32Bits", "FFFFFFFFFF", 16, 0xFFFFFFFFFF, false, false, 10},
        Case{"Largest64Bits", "18446744073709551615", 10, UINT64_MAX, false, false, 20},
        Case{"Past64Bits", "18446744073709551616", 10, UINT64_MAX, false, true, 20},
        Case{"WhiteSpaceAndSign", " \t-42x", 10, 42, true, false, 5},
        Case{"PlusSign", "+7", 10, 7, false, false, 2},
        Case{"PrefixIgnoredInDecimal", "0x10", 10, 0, false, false, 1},
        Case{"BaseZeroHex", "0x10", 0, 16, false, false, 4},
        Case{"BaseZeroOctal", "010", 0, 8, false, false, 3},
        Case{"BaseZeroDecimal", "90", 0, 90, false, false, 2},
        Case{"NoDigits", "-", 10, 0, false, false, 0}, Case{"Empty", "", 16, 0, false, false, 0},
        Case{"LetterOnly", "g", 16, 0, false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberTextConversions, ThrowAsTheStandardConversionsDo) {
  EXPECT_EQ(qz::TextToInt32("2147483647"), INT32_MAX);
  EXPECT_EQ(qz::TextToInt32("-2147483648"), INT32_MIN);
  EXPECT_THROW(qz::TextToInt32("2147483648"), std::out_of_range);
  EXPECT_THROW(qz::TextToInt32("-2147483649"), std::out_of_range);
  EXPECT_THROW(qz::TextToInt32("abc"), std::invalid_argument);
  // Text after the digits is ignored, as with std::stoi.
  EXPECT_EQ(qz::TextToInt32("12 apples"), 12);

  // Both read only the leading 0, so a hex prefix with no digit after it gives 0 rather than an
  // error.
  EXPECT_EQ(qz::TextToUint64("0x 0", 16), 0u);
  EXPECT_EQ(qz::TextToUint64("0x 5", 16), 0u);
  EXPECT_EQ(qz::TextToUint64("1FFFFFFFF", 16), 0x1FFFFFFFFu);
  EXPECT_EQ(qz::TextToUint64("-1", 16), UINT64_MAX) << "a minus sign wraps, as in C";
  // 10^20 is past UINT64_MAX (about 1.8 × 10^19), so this throws.
  EXPECT_THROW(qz::TextToUint64("1" + std::string(20, '0'), 10), std::out_of_range);
  EXPECT_THROW(qz::TextToUint64("", 16), std::invalid_argument);

  // Starting at 99 shows that used is written even when no digit is read.
  size_t used = 99;
  EXPECT_EQ(qz::LeadingInt64("2.05", 10, &used), 2);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(qz::LeadingInt64("x", 10, &used), 0);
  EXPECT_EQ(used, 0u);
  // LeadingInt64 saturates at INT64_MAX or INT64_MIN instead of throwing.
  EXPECT_EQ(qz::LeadingInt64("99999999999999999999"), INT64_MAX);
  EXPECT_EQ(qz::LeadingInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(qz::LeadingInt64("-99999999999999999999"), INT64_MIN);
}

}  // namespace
