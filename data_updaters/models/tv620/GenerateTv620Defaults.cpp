// Writes the factory data of the TV620 cameras (see data_updaters/defaults/README.md):
//   tv620_defaults_generator OUT_DIR
// The field templates of structure 1.1 and of structures 2.x (the same register
// chain and words, plus five entries that are never packed), their summary
// grids, and one mode-defaults image per version (512-byte pages, each with its
// check byte).

#include <cstdio>
#include <string>
#include <vector>

#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/CalibFactoryData.h"

namespace {

// Page count of each mode-defaults image. Together with kSchemeBPageSize it sets the image size
// passed to both WriteFactoryVersions calls, and Tv620Definitions uses the same 64 pages.
constexpr uint32_t kPages = 64;
// Field count the register chain is filled to. The 53 named fields and the four blocks (64 + 64 +
// 48 + 160) give 389 fields, so filling adds one reserved field.
constexpr uint32_t kChainFields = 390;
// Chain length in bits. The named fields take 271 bits and the blocks take 640 + 576 + 576 + 640 =
// 2432 bits, so the reserved field gets 2960 - 2703 = 257 bits.
constexpr uint32_t kChainBits = 2960;
// Nine-bit mask passed to both Expect checks; the reserved width of 257 is above the eight-bit
// maximum of 255.
constexpr uint32_t kNineBitWidths = 0x1FF;

// Named head of the register chain, in chain order. Each entry gives the width in bits, a storage
// kind from the TV620 family table, the default and an optional comment, and Grid reuses these
// names as its first chain cells.
std::vector<FactoryField> NamedChain() {
  return {
      {"SENSOR_MODE", 4, 0, 0, "Readout mode"},
      {"ADC_BITS", 2, 0, 2, "ADC resolution: 8, 10, 12, 14 bits"},
      {"PGA_COARSE", 3, 0, 1},
      {"PGA_FINE", 6, 0, 32},
      {"BLC_TARGET", 10, 5, 64, "Black level target"},
      {"BLC_EN", 1, 0, 1},
      {"DPC_THRESH", 8, 0, 40, "Defect pixel threshold"},
      {"DPC_EN", 1, 0, 1},
      {"FPN_EN", 1, 0, 1},
      {"HDR_MODE", 2, 0, 0},
      {"HDR_RATIO", 4, 0, 4},
      {"EXP_LINES", 16, 5, 1000, "Exposure in lines"},
      {"EXP_FINE", 12, 5, 0},
      {"FRAME_LEN", 16, 5, 3000},
      {"LINE_LEN", 14, 5, 1100},
      {"ROI_X", 12, 5, 0},
      {"ROI_Y", 12, 5, 0},
      // 4096 does not fit 12 bits: the factory images have always held 0 here.
      {"ROI_W", 12, 5, 0},
      {"ROI_H", 12, 5, 3072},
      {"BIN_H", 2, 0, 0},
      {"BIN_V", 2, 0, 0},
      {"SKIP_H", 2, 0, 0},
      {"SKIP_V", 2, 0, 0},
      {"MIRROR", 1, 0, 0},
      {"FLIP", 1, 0, 0},
      {"TEST_PAT", 4, 1, 0},
      {"TEST_PAT_EN", 1, 0, 0},
      {"LVDS_LANES", 3, 0, 3},
      {"LVDS_SWING", 4, 1, 8},
      {"LVDS_CM", 4, 1, 6},
      {"PLL_MULT", 8, 0, 40},
      {"PLL_DIV", 4, 0, 2},
      {"CLK_SEL", 2, 0, 1},
      {"STANDBY", 1, 0, 0},
      {"GLOBAL_SH", 1, 0, 1, "Global shutter"},
      {"TRIG_MODE", 2, 0, 0},
      {"TRIG_DELAY", 10, 5, 0},
      {"STROBE_LEN", 10, 5, 100},
      {"STROBE_EN", 1, 0, 0},
      {"TEMP_OFFS", 8, 0, 128},
      {"TEMP_EN", 1, 0, 1},
      {"OTP_ADDR", 8, 1, 0},
      {"OTP_EN", 1, 0, 0},
      {"RAMP_GAIN", 5, 0, 16},
      {"RAMP_OFFS", 6, 0, 32},
      {"COMP_BIAS", 5, 0, 12},
      {"COL_BIAS", 5, 0, 10},
      {"PIX_BIAS", 5, 0, 8},
      {"ROW_DRV", 4, 0, 6},
      {"TX_LOW_SEL", 3, 0, 2},
      {"RST_LOW_SEL", 3, 0, 2},
      {"SPARE_A", 2, 1, 0},
      {"SPARE_B", 2, 1, 0},
  };
}

// The 30 named words come first, and the loop below pads the list to 64 sixteen-bit words.
std::vector<FactoryField> Words() {
  std::vector<FactoryField> words = {
      {"Mode_ID", 16, 1, 0x5A00},
      {"IMG_CTRL", 16, 8, 0x0001, "Image control bits"},
      {"IMG_CTR2", 16, 8, 0x0004, "Image control bits 2"},
      {"VDD_ANA", 16, 2, 2800},
      {"VDD_DIG", 16, 2, 1200},
      {"VDD_PIX", 16, 2, 3300},
      {"VREF_ADC", 16, 2, 1000},
      {"VRAMP_HI", 16, 2, 1800},
      {"VRAMP_LO", 16, 2, 600},
      {"VCLAMP", 16, 2, 1500},
      {"VBLACK", 16, 2, 900},
      {"VBIAS_H", 16, 3, 250, "Hundredths of a volt"},
      {"VBIAS_L", 16, 3, 50},
      {"VTX_H", 16, 3, 330},
      {"VRST", 16, 3, 280},
      {"VTX_LOW", 16, 6, 1200, "Negative, stored as millivolts"},
      {"VNEG_PIX", 16, 6, 800},
      {"VSUB", 16, 6, 500},
      {"EXPOSURE_MIN", 16, 0, 1},
      {"EXPOSURE_MAX", 16, 0, 65000},
      {"LINE_TIME", 16, 0, 1100},
      {"FRAME_LINES", 16, 0, 3000},
      {"HDR_GAIN", 16, 5, 4300},
      {"BLACK_LEVEL", 16, 5, 64},
      {"FFC_OT", 16, 5, 1000},
      {"FFC_OB", 16, 5, 1000},
      {"SENSOR_REV", 16, 7, 3},
      {"OTP_CRC", 16, 9, 0xBEEF},
      {"FFC_CTR", 16, 1, 0},
      {"TEST_PATTERN", 16, 1, 0},
  };
  // The loop runs on the vector size, not on i, so it appends _TM00 to _TM33 (34 words) with
  // defaults of 10 * i; _TM33 therefore defaults to 330.
  for (uint32_t i = 0; words.size() < 64; ++i) {
    char name[8];
    // Each name is five characters plus the terminator, which fits the eight-byte buffer while i
    // stays below 100.
    std::snprintf(name, sizeof name, "_TM%02u", i);
    words.push_back({name, 16, 5, 10 * i});
  }
  return words;
}

// Calibration of structures 2.x that is never packed: the camera computes it.
std::vector<FactoryField> Unpacked() {
  return {
      {"TEMP_COEF", 16, 5, 100}, {"DARK_OFFSET", 16, 0, 16}, {"GAIN_CAL", 16, 3, 100},
      {"VNEG_CAL", 16, 6, 500},  {"ID_CODE", 16, 8, 0x0620},
  };
}

// Three chain columns, then two word columns ending with the mode identifier.
std::vector<uint16_t> Grid(const FactoryTemplate& fields, uint32_t rows,
                           const std::vector<std::string>& extra_words) {
  // Chain columns start with the 53 named field names, in chain order.
  std::vector<std::string> chain_cells = FactoryNames(NamedChain());
  // Adds COL_GAIN names until the list is ten cells short of rows * 3. For 32 rows that is 86
  // cells, COL_GAIN00 to COL_GAIN32; for 35 rows it is 95 cells, COL_GAIN00 to COL_GAIN41. Both
  // stay within the 64-field block.
  for (uint32_t i = 0; chain_cells.size() < rows * 3 - 10; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "COL_GAIN%02u", i);
    chain_cells.push_back(name);
  }
  // Appends ten default-constructed strings, giving 96 or 105 chain cells.
  chain_cells.resize(rows * 3);
  std::vector<std::string> word_cells;
  // Word columns take every word except Mode_ID, which must be the very last cell.
  for (const FactoryField& word : Words())
    if (word.name != "Mode_ID") word_cells.push_back(word.name);
  word_cells.insert(word_cells.end(), extra_words.begin(), extra_words.end());
  // Version 1.1 has exactly 63 words here, which equals rows * 2 - 1 for 32 rows. Version 2.x has
  // 68 words with the five extras and gets one padding cell to reach 69.
  word_cells.resize(rows * 2 - 1);
  // With Mode_ID the word cells number 64 or 70. The totals are then 96 + 64 = 160 or 105 + 70 =
  // 175, which is rows * 5 in both cases.
  word_cells.push_back("Mode_ID");
  // Lays the cells out as three chain columns beside two word columns and resolves them against
  // the given template; Tv620Definitions checks that the result holds rows * 5 entries.
  return FactoryGrid(fields, FactoryGridCells(chain_cells, word_cells, 3, 2));
}

// Builds the chain once and derives both templates from it. It then checks their sizes and writes
// two templates, two grids and three mode-defaults images into dir.
void WriteTv620(const std::string& dir) {
  std::vector<FactoryField> chain = NamedChain();
  // Four generated blocks follow the named fields: 64 ten-bit COL_GAIN fields at 512, 64 nine-bit
  // COL_OFFSET fields at 256, 48 twelve-bit ROW_TIMING fields at 100 and 160 four-bit LUT fields
  // at 0.
  FactoryAppend(chain, FactoryBlock("COL_GAIN%02u", 64, 10, 0, 512));
  FactoryAppend(chain, FactoryBlock("COL_OFFSET%02u", 64, 9, 0, 256));
  FactoryAppend(chain, FactoryBlock("ROW_TIMING%02u", 48, 12, 5, 100));
  FactoryAppend(chain, FactoryBlock("LUT%03u", 160, 4, 1, 0));
  // One reserved field over more than 255 bits: widths take nine bits here.
  FactoryFillChain(chain, kChainFields, kChainBits);

  // Version 1.1 holds only the chain and the words. Expect compares it against 390 chain fields,
  // 2960 bits, 64 words, 456 entries and the nine-bit mask.
  const FactoryTemplate v1(chain, Words());
  v1.Expect(kChainFields, kChainBits, 64, 456, kNineBitWidths);
  // Structures 2.x add the Unpacked entries to the same chain and words and are checked at 462
  // entries.
  const FactoryTemplate v2(chain, Words(), Unpacked());
  v2.Expect(kChainFields, kChainBits, 64, 462, kNineBitWidths);
  WriteFactoryFile(dir, "TV620YV_LN_V1_1_Template.inc", FactoryTemplateText(v1));
  WriteFactoryFile(dir, "TV620YV_LN_V2_Template.inc", FactoryTemplateText(v2));
  // The 1.1 grid has 32 rows. The 2.x grid has 35 rows so that the five Unpacked names fit among
  // the word cells. Both are printed with 5, the column count Tv620Definitions declares.
  WriteFactoryFile(dir, "TV620YV_LN_V1_1_Grid.inc", FactoryGridText(Grid(v1, 32, {}), 5));
  WriteFactoryFile(dir, "TV620YV_LN_V2_Grid.inc",
                   FactoryGridText(Grid(v2, 35, FactoryNames(Unpacked())), 5));

  // Settings shared between images: V1_1 uses them unchanged and V2_0 lists all three before its
  // own.
  const std::vector<FactorySetting> v11 = {
      {"EXP_LINES", 1000, 10},  // exposure rises with the mode number
      {"IMG_CTRL", 0x0081},
      {"IMG_CTR2", 0x0024},
  };
  // One image for version 1.1: 64 pages of kSchemeBPageSize bytes, packed by PackSchemeB with the
  // v11 settings.
  WriteFactoryVersions(dir, v1, kPages, kSchemeBPageSize, PackSchemeB,
                       {{"TV620YV_LN_V1_1.bin", v11}});
  // Both 2.x images use the 2.x template. V2_0 starts from v11 and sets VTX_LOW to 1300 (kind 6,
  // shown as -1.300 V) and VBIAS_H to 255 (kind 3, hundredths, 2.55 V). V2_1 does not take the v11
  // settings and only changes VDD_ANA, HDR_RATIO and COL_OFFSET00.
  WriteFactoryVersions(
      dir, v2, kPages, kSchemeBPageSize, PackSchemeB,
      {
          {"TV620YV_LN_V2_0.bin",
           {v11[0],
            v11[1],
            v11[2],
            {"VTX_LOW", 1300},
            {"VBIAS_H", 255},
            {"IMG_CTR2", 0x0064},
            {"BLC_TARGET", 60}}},
          {"TV620YV_LN_V2_1.bin", {{"VDD_ANA", 2850}, {"HDR_RATIO", 8}, {"COL_OFFSET00", 250, 1}}},
      });
}
}  // namespace

int main(int argc, char** argv) {
  // FactoryMain receives the arguments and WriteTv620 as its writer, and its result becomes the
  // exit status.
  return FactoryMain(argc, argv, WriteTv620);
}
