#pragma once
// Structure definitions of the TV450 cameras, "T-LN-W" and "T-LN-H" variants,
// structure version 2 with mode-defaults versions 1 to 3. All six share one field
// template (123 chain fields over 384 bits, 40 words), one summary grid and the
// TV450 accessor family; their compatibility rows give them their mode-defaults
// images.

#include <cstdint>

#include "data_updaters/CalibDataDesc.h"

constexpr uint32_t kTv450FieldsCount = 165;

constexpr uint32_t kTv450GridRows = 38;
constexpr uint32_t kTv450GridColumns = 4;

extern const calib_field_t kTv450FieldTemplate[kTv450FieldsCount];
// The summary grid, row by row (template indices).
extern const uint16_t kTv450Grid[kTv450GridRows * kTv450GridColumns];

// Model parts of the compatibility rows.
extern const CalibDataDesc RegTV450KT_LN_W_V2_1_Def;
extern const CalibDataDesc RegTV450KT_LN_W_V2_2_Def;
extern const CalibDataDesc RegTV450KT_LN_W_V2_3_Def;
extern const CalibDataDesc RegTV450KT_LN_H_V2_1_Def;
extern const CalibDataDesc RegTV450KT_LN_H_V2_2_Def;
extern const CalibDataDesc RegTV450KT_LN_H_V2_3_Def;
