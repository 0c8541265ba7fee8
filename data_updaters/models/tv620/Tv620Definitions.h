#pragma once
// Structure definitions of the TV620 cameras: 64 pages of 512 bytes packed with
// the check byte, a register chain of 390 fields over 2960 bits (widths in nine
// descriptor bits) and 64 words; structures 2.0 and 2.1 add five entries that are
// never packed. The IMG_CTRL and IMG_CTR2 words are also addressed bit by bit.

#include <cstdint>

#include "data_updaters/CalibDataDesc.h"

constexpr uint32_t kTv620V1FieldsCount = 456;
constexpr uint32_t kTv620V2FieldsCount = 462;

extern const calib_field_t kTv620V1FieldTemplate[kTv620V1FieldsCount];
extern const calib_field_t kTv620V2FieldTemplate[kTv620V2FieldsCount];
// Bits 0-15 of IMG_CTRL, then bits 0-15 of IMG_CTR2.
extern const calib_field_t kTv620SpecificFields[32];

extern const CalibDataDesc RegTV620YV_LN_V1_1_Def;
extern const CalibDataDesc RegTV620YV_LN_V2_0_Def;
extern const CalibDataDesc RegTV620YV_LN_V2_1_Def;
