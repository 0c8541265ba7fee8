/*
 * Supplies the field lists that the TR083 and TR260 factory generators share: the named register
 * chain, the 40 calibration words and the word column of the summary grid. Each FactoryField reads
 * as name, bit width, storage kind (the index of a kTr083StorageKinds entry), default value and an
 * optional description. The generators append blocks to the chain, number it and pair it with the
 * words. The grid cells name fields by these names.
 */
#pragma once
// The field lists the TR083 and TR260 generators build their templates from
// (generator code only).

#include <string>
#include <vector>

#include "data_updaters/models/CalibFactoryData.h"

// The named register fields of the sensors' bit chains, in chain order (first
// on the highest bits); the counters are kind 3 holding `counter`, the PGA gains
// kind 4 of `gain_width` bits holding `gain_code`.
inline std::vector<FactoryField> Tr083NamedChain(uint32_t gain_width, uint32_t gain_code,
                                                 uint32_t counter) {
  // Order matters: the Q9-RSE generator keeps only the first 42 entries, dropping the final six
  // (I_DDR_DRIV to SER_BIN_EN), so fields both sensors share must stay ahead of I_DDR_DRIV.
  // counter arrives already encoded, e.g. Tr083CounterEncode(1024) = 4000.
  return {
      {"I_VBN_TEST", 5, 0, 8, "Test bias"},
      {"LP_ADC_EN", 1, 0, 1},
      {"CLK_MAIN_EN", 1, 0, 1},
      {"SAMP_READ_EN", 1, 0, 1},
      {"ADC_MODE", 2, 0, 1, "ADC conversion mode"},
      {"ADC_RES", 2, 0, 2, "ADC resolution: 10, 11, 12 bits"},
      {"CNT_INT_T", 16, 3, counter, "ADC count setting for top readout chain"},
      {"CNT_INT_B", 16, 3, counter, "ADC count setting for bottom readout chain"},
      {"PGA_GAIN_T", gain_width, 4, gain_code, "PGA gain of top readout chain"},
      {"PGA_GAIN_B", gain_width, 4, gain_code, "PGA gain of bottom readout chain"},
      {"VRAMP_SLOPE", 6, 0, 24, "ADC ramp slope control"},
      {"DIG_GAIN", 4, 0, 8, "ADC ramp slope control, large steps"},
      {"I_RAMP_OTA", 3, 0, 2},
      {"I_COMP", 5, 0, 5, "Analog bias of ADC comparator"},
      {"I_PGA", 5, 0, 4, "Analog bias of PGA OTA"},
      {"I_COL_LOAD", 5, 0, 4, "Analog bias of pixel bus load"},
      {"I_ROW_LOGIC", 5, 0, 8, "Slew rate control of row decoder"},
      {"V_CLIP_SIG", 6, 0, 2, "Clip voltage for signal sampling"},
      {"V_CLIP_RST", 6, 0, 41, "Clip voltage for reset sampling"},
      {"V_CLIP_EN", 1, 0, 1},
      {"I_DRIV_CLIP", 5, 0, 8},
      {"LVDS_EN", 8, 1, 255, "Enable of LVDS output channels"},
      {"LVDS_CLK_EN", 1, 0, 1},
      {"I_LVDS", 5, 0, 1, "Current setting for LVDS output driver"},
      {"TRAIN_DATA", 12, 1, 0x98E, "Training pattern"},
      {"HDR_EN", 1, 0, 0},
      {"HDR_CTR", 1, 0, 1},
      {"RST_CTR", 1, 0, 1},
      {"BLOCK_SEL_EN", 1, 0, 1},
      {"BW_LIM", 2, 0, 0, "PGA bandwidth limiter"},
      {"COL_EB_CTR", 1, 0, 1},
      {"TANA", 4, 0, 0, "Analog test pin"},
      {"TDIG", 5, 0, 0, "Digital test pin"},
      {"BIN_EN", 1, 0, 0},
      {"BIN_2TO1_EN", 1, 0, 0},
      {"SKIP_EN", 1, 0, 0},
      {"VREF_EN", 2, 0, 1},
      {"VTREF_EN", 2, 0, 0},
      {"VTSIG_EN", 2, 0, 0},
      {"V_VREF", 6, 0, 32, "Reference voltage setting for PGA bias"},
      {"VREF_INT_EN", 1, 0, 1},
      {"I_COMP_INV", 5, 0, 5},
      {"I_DDR_DRIV", 5, 0, 8},
      {"RAMP_SEL", 1, 0, 0},
      {"CBUS_CTRL", 2, 0, 2},
      {"DEC_SEL_EN", 1, 0, 1},
      {"FA_EN", 1, 0, 1},
      {"SER_BIN_EN", 1, 0, 1},
  };
}

// The 40 calibration words of the TR083 and TR260 pages.
inline std::vector<FactoryField> Tr083Words() {
  // The kind picks the formatting: 1 (hexadecimal) for Mode_ID and FFC_CTR, 2 for the DAC
  // voltages, 7 for FFC_GAIN, 6 for GAIN_DB and 8 for BLACK_LEVEL, whose default 0xFFF0 shows as
  // -16.
  std::vector<FactoryField> words = {
      {"Mode_ID", 16, 1, 0x5A00},
      {"DAC0x", 16, 2, 0, "DAC 0 (---)"},
      {"VRD", 16, 2, 1500, "DAC 1 (1.5V 0..2.5V)"},
      {"VLDC", 16, 2, 2000, "DAC 2 (2.0V 0..2.5V)"},
      {"VRF", 16, 2, 1300, "DAC 3 (1.3V 0..2.5V)"},
      {"VPC", 16, 2, 1500, "DAC 4 (1.5V 0..2.5V)"},
      {"VRS", 16, 2, 1300, "DAC 5 (1.3V 0..2.5V)"},
      {"VDRL", 16, 2, 0, "DAC 6 (0V 0..2.5V)"},
      {"VDRV", 16, 2, 5000, "DAC 7 (5.0V 5..6.7V)"},
      {"VDDSF", 16, 2, 5800, "DAC 8 (5.8V 2.2..6.7V)"},
      {"VTD", 16, 2, 5000, "DAC 9 (5.0V 0..8V)"},
      {"VddPIX", 16, 2, 6100, "DAC 10 (6.1V 0..8V)"},
      {"VTXH", 16, 2, 5000, "DAC 11 (5.0V 0..8V)"},
      {"VRH_VDRH", 16, 2, 7000, "DAC 13 (7.0V 0..8V)"},
      {"Vdd1_8A", 16, 2, 1850, "DAC 14 (1.85V 1.6..1.9V)"},
      {"Vdd5A", 16, 2, 6500, "DAC 15 (6.5V 2.2..6.7V)"},
      {"HDR_GAIN", 16, 5, 4300, "HDR : G1"},
      {"FFC_GAIN", 16, 7, 32768, "Flat-field gain, 32768 = 1.0"},
      {"GAIN_DB", 16, 6, 0, "Digital gain in hundredths of a dB"},
      {"BLACK_LEVEL", 16, 8, 0xFFF0, "Black level offset (signed)"},
      {"FFC_CTR", 16, 1, 0},
      {"Sensor S/N", 16, 5, 1, "Sensor S/N"},
      {"FFC_OT", 16, 5, 1000},
      {"FFC_OB", 16, 5, 1000},
      {"Crop X", 16, 5, 0},
      {"Crop Y", 16, 5, 0},
  };
  // The 26 named words leave 14 slots, filled with _TM0 to _TM13 holding 0, 10, … 130. The loop
  // only pads: with 40 or more named words it adds nothing and trims nothing, and since the
  // generators and the word column use _TM0 to _TM2, the named list must stay at 37 words or
  // fewer.
  for (uint32_t i = 0; words.size() < 40; ++i)
    words.push_back({"_TM" + std::to_string(i), 16, 5, 10 * i});
  return words;
}

// The summary grid's word column, row by row, ending with the mode identifier.
inline std::vector<std::string> Tr083WordColumn() {
  // 24 names, one per row of the 24-row grid, all drawn from Tr083Words.
  return {"VRD",     "VLDC",   "VRF",      "VPC",      "VRS",     "VDRL",
          "VDRV",    "VDDSF",  "VTD",      "VddPIX",   "VTXH",    "VRH_VDRH",
          "Vdd1_8A", "Vdd5A",  "HDR_GAIN", "FFC_GAIN", "GAIN_DB", "BLACK_LEVEL",
          "FFC_OT",  "FFC_OB", "FFC_CTR",  "_TM0",     "_TM1",    "Mode_ID"};
}
