// The TV450 definitions, their template and their mode-defaults images.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/tv450/Tv450Definitions.h"
#include "data_updaters/models/tv450/Tv450ModeDefaults.h"
#include "tests/data_updaters/CalibTestSupport.h"
#include "tests/support/ProcessRunner.h"

namespace {

// Each defaults image is 128 pages of 128 bytes. Every page is unpacked into a fresh copy of the
// template, so no values carry over from the page before. It is then packed again and must equal
// its source bytes exactly.
TEST(CalibSchemeA, EveryTv450DefaultsPageRoundTripsBitExactly) {
  for (const uint8_t* image : {kTV450KT_LN_V2_1_ModeDefaults, kTV450KT_LN_V2_2_ModeDefaults,
                               kTV450KT_LN_V2_3_ModeDefaults}) {
    for (uint32_t p = 0; p < 128; ++p) {
      calib_field_t fields[kTv450FieldsCount];
      std::memcpy(fields, kTv450FieldTemplate, sizeof fields);
      // UnpackSchemeA reads one 128-byte page at offset p * 128 of the image.
      UnpackSchemeA(image + p * 128, fields);
      uint8_t packed[128];
      PackSchemeA(packed, fields);
      ASSERT_EQ(std::memcmp(packed, image + p * 128, 128), 0) << "page " << p;
    }
  }
}

TEST(CalibTv450Definitions, DefaultsImagesHoldTheFactoryValues) {
  // Read straight from the bytes: words from byte 0, chain bit n in byte 80 + n / 8.
  const uint8_t* v21 = kTV450KT_LN_V2_1_ModeDefaults;
  // Words are little-endian: the low byte comes first, so bytes 4 and 5 give VRD.
  EXPECT_EQ(v21[4] | (v21[5] << 8), 1500);                   // VRD
  // ChainBits takes the high bit and then the low bit, so 302..297 is the gain's 6-bit code and
  // 289..269 is the counter's 21 bits.
  EXPECT_EQ(calibtest::ChainBits(v21, 302, 297), 11u);       // 297 PGA_GAIN_T
  EXPECT_EQ(calibtest::ChainBits(v21, 129, 124), 11u);       // 124 PGA_GAIN_B
  // 2085636 is the counter code of -668, as the family test's Tv450CounterEncode shows.
  EXPECT_EQ(calibtest::ChainBits(v21, 289, 269), 2085636u);  // 269 CNT_INT_T
  EXPECT_EQ(calibtest::ChainBits(v21, 383, 379), 8u);        // 379 I_VBN_VTEST
  const uint8_t* last = v21 + 127 * 128;
  // Word 0 of page 127 reads 0x5A7F, which is 0x5A00 + 127.
  EXPECT_EQ(last[0] | (last[1] << 8), 0x5A7F);
  // Each later version changes a few defaults.
  const uint8_t* v22 = kTV450KT_LN_V2_2_ModeDefaults;
  const uint8_t* v23 = kTV450KT_LN_V2_3_ModeDefaults;
  EXPECT_EQ(calibtest::ChainBits(v21, 56, 51), 29u);  // " 51 VRAMP_SLOPE"
  // VRAMP_SLOPE goes from 29 in version 2.1 to 31 in version 2.2.
  EXPECT_EQ(calibtest::ChainBits(v22, 56, 51), 31u);
  EXPECT_EQ(v22[6] | (v22[7] << 8), 2050);    // VLDC
  EXPECT_EQ(v22[34] | (v22[35] << 8), 4300);  // HDR_GAIN
  EXPECT_EQ(v23[34] | (v23[35] << 8), 4500);
  EXPECT_EQ(v23[44] | (v23[45] << 8), 1024);  // FFC_OT
  // Page 1 is compared whole to show that at least one later page also differs between 2.1 and
  // 2.2.
  EXPECT_EQ(std::memcmp(v21 + 128, v22 + 128, 128) == 0, false);
}

// Entry 43 is a gain field. Type 6 and public value 1200 are what the family tests give for kind 4
// holding code 9.
TEST(CalibTv450Definitions, TemplateDefaultsReadAsDocumented) {
  const CalibDataDesc& def = RegTV450KT_LN_W_V2_1_Def;
  const calib_field_t& gain = kTv450FieldTemplate[43];
  EXPECT_STREQ(gain.name, "297 PGA_GAIN_T");
  EXPECT_EQ(def.GetFieldType(gain), 6u);
  EXPECT_EQ(def.GetFieldValue(gain), 1200);
  // Entry 48 holds the counter code that reads as -668.
  EXPECT_EQ(def.GetFieldValue(kTv450FieldTemplate[48]), -668);  // "269 CNT_INT_T"
  EXPECT_EQ(gain.descriptor, 0x4006u);
  // The definition has no specific-fields hook.
  EXPECT_EQ(def.GetSpecificFields, nullptr);
  // The summary grid is 38 rows by 4 columns.
  EXPECT_EQ(def.GetCalibRowsCount(), 38u);
  EXPECT_EQ(def.GetCalibColumnsCount(), 4u);
}

// The generator program writes its images into a temporary directory. The ASSERT on its exit code
// stops the test before it reads files that may not exist. Each generated image must match the
// committed file of the same name in size and in every byte.
TEST(CalibTv450Definitions, GeneratorReproducesTheCommittedImages) {
  testsupport::TempDir dir;
  const testsupport::RunResult run =
      testsupport::RunProgram(QZ_TV450_GENERATOR, {dir.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* name : {"TV450KT_LN_V2_1.bin", "TV450KT_LN_V2_2.bin", "TV450KT_LN_V2_3.bin"}) {
    const std::vector<uint8_t> generated = calibtest::ReadFileBytes(dir.path() / name);
    EXPECT_EQ(generated.size(), kTv450ModeDefaultsSize) << name;
    EXPECT_EQ(generated, calibtest::ReadFileBytes(std::filesystem::path(QZ_MODELS_DIR) /
                                                  "tv450/defaults" / name))
        << name;
  }
}

}  // namespace
