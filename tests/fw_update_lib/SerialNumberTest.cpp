/*
 * Checks the conversion between twelve-character serial texts and their packed form: round trips,
 * the bit position of each field, refusal of out-of-alphabet or short texts, masking of numbers
 * too big for their field, the validity check on packed values, and eight-digit hex legacy
 * serials. Expected packed values are built with Packed, so each field can be written as a shift.
 */
#include "firmware/update/fw_update_lib/SerialNumber.h"

#include <gtest/gtest.h>

#include <string>

#include "common/little_endian.h"
#include "common/text_exception.h"

namespace {

// Puts word0 in bytes 0 to 3 and word1 in bytes 4 to 7, low byte first.
PackedSerialNumber Packed(uint32_t word0, uint32_t word1) {
  PackedSerialNumber packed{};
  WriteLe32(packed.data(), word0);
  WriteLe32(packed.data() + 4, word1);
  return packed;
}

TEST(SerialNumber, TextsRoundTrip) {
  for (const char* text :
       {"ABCDE1234FGH", "BAAAA0100000", "777769963VVV", "QZSIM1234000", "A2B3C0001UV9"}) {
    PackedSerialNumber packed{};
    ASSERT_EQ(SerialNumberFromText(text, packed), 0) << text;
    EXPECT_EQ(SerialNumberToText(packed), text);
  }
}

TEST(SerialNumber, PacksIntoTheDocumentedBits) {
  PackedSerialNumber packed{};
  // C=2, D=3, E=4, F=5, G=6; 12; 34; H=17, 1=1, V=31.
  ASSERT_EQ(SerialNumberFromText("CDEFG1234H1V", packed), 0);
  // Five 5-bit fields fill bits 0 to 24 and the first number takes the top 7 bits; word1 holds the
  // second number in 6 bits, then three 5-bit fields from bit 6.
  const uint32_t word0 = 2 | 3 << 5 | 4 << 10 | 5 << 15 | 6 << 20 | 12u << 25;
  const uint32_t word1 = 34 | 17 << 6 | 1 << 11 | 31 << 16;
  EXPECT_EQ(packed, Packed(word0, word1));
}

TEST(SerialNumber, CharacterOutsideItsAlphabetIsRefused) {
  for (const char* text : {"aBCDE1234FGH",  // lower case
                           "1BCDE1234FGH",  // '1' is no Base32 digit
                           "ABCDE1234FGW",  // 'W' is past base32hex
                           "ABCDE1234FG",   // too short
                           "ABCDE1234fGH"}) {
    PackedSerialNumber packed{};
    EXPECT_NE(SerialNumberFromText(text, packed), 0) << text;
    // A refused text must leave the output untouched, here still all zero.
    EXPECT_EQ(packed, PackedSerialNumber{}) << text;
  }
}

TEST(SerialNumber, NumberFieldsAreMaskedNotChecked) {
  PackedSerialNumber packed{};
  // Digits are not validated: "99" fits, "64" in the 6-bit field wraps to 0.
  ASSERT_EQ(SerialNumberFromText("AAAAA9964000", packed), 0);
  // The 7-bit top field holds 99 as is; the 6-bit field keeps only 64 & 0x3F, which is 0.
  EXPECT_EQ(ReadLe32(packed.data()) >> 25, 99u);
  EXPECT_EQ(ReadLe32(packed.data() + 4) & 0x3F, 0u);
}

TEST(SerialNumber, Validity) {
  struct Case {
    const char* name;
    PackedSerialNumber packed;
    int expected;
  };
  const Case cases[] = {
      {"AllZero", Packed(0, 0), kSerialNumberInvalid},
      {"FirstIndex31", Packed(31 | 5u << 25, 0), kSerialNumberInvalid},
      {"Number127", Packed(127u << 25, 0), kSerialNumberInvalid},
      {"Erased", Packed(0xFFFFFFFF, 0xFFFFFFFF), kSerialNumberInvalid},
      {"Normal", Packed(1 | 12u << 25, 34), kSerialNumberValid},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSerialNumberValid(c.packed), c.expected) << c.name;
}

TEST(SerialNumber, LegacySerialIsLittleEndianHex) {
  uint8_t out[4] = {};
  DecodeLegacySN("1A2b3C4d", out);
  // Mixed case is accepted and the value is stored low byte first, so out[0] is 0x4D.
  EXPECT_EQ(ReadLe32(out), 0x1A2B3C4Du);
  EXPECT_THROW(DecodeLegacySN("1234567", out), TextException);
}

}  // namespace
