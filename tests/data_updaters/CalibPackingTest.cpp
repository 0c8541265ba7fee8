// Page packing schemes.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "CalibTestSupport.h"
#include "data_updaters/CalibPacking.h"

namespace {

// Terminator entry: a descriptor of 0 ends the chain run and then the word run, so each array here
// lists chain fields, kEnd, word fields, kEnd.
constexpr calib_field_t kEnd = {0, 0, nullptr, nullptr};

// Builds one field of the given width and kind; the name is fixed because these tests never look a
// field up by name.
calib_field_t Field(uint32_t width, uint32_t kind, uint32_t value) {
  return {CalibDescriptor(width, kind), value, "f", nullptr};
}

// The chain 01000 then 1, written most significant bit first from bit 7 of byte 127 downwards,
// gives 0100 0100 = 0x44; the 0xAA fill shows the packer also clears every byte no field covers.
TEST(CalibSchemeA, FirstChainBitIsBitSevenOfTheLastByte) {
  const calib_field_t fields[] = {Field(5, 0, 8), Field(1, 0, 1), kEnd, kEnd};
  uint8_t page[128];
  std::memset(page, 0xAA, sizeof page);
  PackSchemeA(page, fields);
  EXPECT_EQ(page[127], 0x44);
  for (int i = 0; i < 127; ++i) EXPECT_EQ(page[i], 0) << i;
}

TEST(CalibSchemeA, WordsFollowEachOtherFromByteZeroLittleEndian) {
  // The leading kEnd leaves the chain empty, so only the two words are packed.
  const calib_field_t fields[] = {kEnd, Field(16, 1, 0x5A01), Field(16, 2, 0x10234), kEnd};
  uint8_t page[128];
  PackSchemeA(page, fields);
  EXPECT_EQ(page[0], 0x01);
  EXPECT_EQ(page[1], 0x5A);
  EXPECT_EQ(page[2], 0x34);  // only the low 16 bits travel
  EXPECT_EQ(page[3], 0x02);
}

TEST(CalibSchemeA, RoundTripKeepsFieldBytesAndClearsTheGap) {
  // 13 chain bits (bytes 127 and the top five bits of 126) and two words.
  const calib_field_t layout[] = {Field(8, 0, 0),  Field(5, 0, 0),  kEnd,
                                  Field(16, 0, 0), Field(16, 0, 0), kEnd};
  uint8_t page[128];
  // Because 37 is odd, i*37+11 differs for each of the 128 bytes, so a byte copied from the wrong
  // place would show.
  for (int i = 0; i < 128; ++i) page[i] = static_cast<uint8_t>(i * 37 + 11);
  calib_field_t fields[6];
  std::memcpy(fields, layout, sizeof layout);
  UnpackSchemeA(page, fields);
  uint8_t packed[128];
  PackSchemeA(packed, fields);
  // Starts zeroed: bytes 4 to 125 and the low three bits of byte 126 belong to no field and must
  // come back as zero.
  std::array<uint8_t, 128> expected{};
  std::memcpy(expected.data(), page, 4);
  expected[127] = page[127];
  expected[126] = page[126] & 0xF8;
  EXPECT_EQ(std::vector<uint8_t>(packed, packed + 128),
            std::vector<uint8_t>(expected.begin(), expected.end()));
}

TEST(CalibSchemeA, FieldWiderThan32BitsPacksZerosAboveBit31) {
  // Forty chain bits from bit 7 of byte 127 downwards fill bytes 127 to 123, high bits first, so
  // only byte 127 carries the zeros above bit 31.
  const calib_field_t fields[] = {Field(40, 0, 0xFFFFFFFF), kEnd, kEnd};
  uint8_t page[128];
  PackSchemeA(page, fields);
  EXPECT_EQ(page[127], 0x00);  // bits 39-32
  EXPECT_EQ(page[126], 0xFF);
  EXPECT_EQ(page[123], 0xFF);
  // Reading back keeps the last 32 bits read.
  std::memset(page, 0xFF, sizeof page);
  calib_field_t read[] = {Field(40, 0, 0), kEnd, kEnd};
  UnpackSchemeA(page, read);
  EXPECT_EQ(read[0].value, 0xFFFFFFFFu);
}

TEST(CalibSchemeB, ErasedOrZeroPageFailsTheCheckAndKeepsTheDefaults) {
  // Both fills stand for a blank page; an unpack that fails its check must leave the template
  // values untouched.
  for (uint8_t fill : {0x00, 0xFF}) {
    std::vector<uint8_t> page(512, fill);
    calib_field_t fields[calibtest::TestCamBTable::kFields];
    std::memcpy(fields, calibtest::TestCamBTable::kTemplate, sizeof fields);
    EXPECT_FALSE(UnpackSchemeB(page.data(), fields));
    EXPECT_EQ(std::memcmp(fields, calibtest::TestCamBTable::kTemplate, sizeof fields), 0);
  }
}

TEST(CalibSchemeB, PackedPagesPassTheCheckEvenWhenAllFieldsAreZero) {
  calib_field_t fields[calibtest::TestCamBTable::kFields];
  std::memcpy(fields, calibtest::TestCamBTable::kTemplate, sizeof fields);
  std::vector<uint8_t> page(512);
  for (uint32_t value : {0u, 1u, 0x1234u, 0xFFFFu}) {
    // Only entries with a descriptor get the value; terminators keep 0 so the runs still end where
    // they did.
    for (calib_field_t& field : fields) field.value = field.descriptor != 0 ? value : 0;
    PackSchemeB(page.data(), fields);
    EXPECT_TRUE(IsSchemeBPageValid(page.data())) << value;
    // The packer makes the end-around-carry sum of all 512 bytes 1 even when every field is zero,
    // a sum a zero page (0) or an erased one (0xFF) cannot reach.
    EXPECT_EQ(EndAroundCarrySum(page.data(), 512), 1) << value;
  }
}

TEST(CalibSchemeB, ChainRunsFromTheLastFieldLeastSignificantBitFirst) {
  const calib_field_t fields[] = {Field(3, 0, 0b101), Field(6, 0, 0b110001), kEnd,
                                  Field(16, 1, 0x5A03), kEnd};
  std::vector<uint8_t> page(512);
  PackSchemeB(page.data(), fields);
  // The 6-bit field fills bits 0-5 of byte 128, the 3-bit field bits 6, 7 and
  // bit 0 of byte 129.
  EXPECT_EQ(page[128], 0b01110001);
  EXPECT_EQ(page[129], 0b1);
  EXPECT_EQ(page[0], 0x03);
  EXPECT_EQ(page[1], 0x5A);
  // read starts as a copy with every value cleared, so the comparison below proves the values came
  // from the page.
  calib_field_t read[5];
  std::memcpy(read, fields, sizeof read);
  for (calib_field_t& field : read) field.value = 0;
  ASSERT_TRUE(UnpackSchemeB(page.data(), read));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read[i].value, fields[i].value) << i;
}

TEST(CalibSchemeB, FieldWiderThan32BitsPacksZerosAboveBit31) {
  // Scheme B puts the chain least significant bit first from byte 128, so bits 0-31 fill bytes 128
  // to 131 and bits 32-39, packed as zeros, fill byte 132.
  const calib_field_t fields[] = {Field(40, 0, 0xFFFFFFFF), kEnd, kEnd};
  std::vector<uint8_t> page(512);
  PackSchemeB(page.data(), fields);
  EXPECT_EQ(page[131], 0xFF);
  EXPECT_EQ(page[132], 0x00);
}

// Byte sums whose carry out of bit 7 is added back into bit 0: 0xFF+0x01 = 0x100 wraps to 0x01,
// and over all four bytes 0x01+0x80 = 0x81, then 0x81+0x80 = 0x101 wraps to 0x02.
TEST(CalibEndAroundCarry, CarryWrapsIntoTheLowBit) {
  const uint8_t bytes[] = {0xFF, 0x01, 0x80, 0x80};
  EXPECT_EQ(EndAroundCarrySum(bytes, 2), 1);
  EXPECT_EQ(EndAroundCarrySum(bytes + 2, 2), 1);
  EXPECT_EQ(EndAroundCarrySum(bytes, 4), 2);
}

}  // namespace
