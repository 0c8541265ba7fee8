#pragma once
// Structure definitions of the TR083 cameras. The "Q4-RSE" sensor keeps one
// layout (85 chain fields over 256 bits, 40 words) through structures 2.0, 2.1
// and 3.0 to 3.9; the "Q9-RSE" sensor (43 chain fields over 256 bits, 40 words)
// has one definition for its structures 2.0 and 2.1. Both show a 24 x 4 summary
// grid with cells 17 characters wide.

#include <cstdint>

#include "data_updaters/CalibDataDesc.h"

constexpr uint32_t kTr083Q4RseFieldsCount = 127;
constexpr uint32_t kTr083Q9RseFieldsCount = 85;

extern const calib_field_t kTr083Q4RseFieldTemplate[kTr083Q4RseFieldsCount];
extern const calib_field_t kTr083Q9RseFieldTemplate[kTr083Q9RseFieldsCount];

extern const CalibDataDesc RegTR083_V2_0_Def;
extern const CalibDataDesc RegTR083_V2_1_Def;
extern const CalibDataDesc RegTR083_V3_0_Def;
extern const CalibDataDesc RegTR083_V3_1_Def;
extern const CalibDataDesc RegTR083_V3_2_Def;
extern const CalibDataDesc RegTR083_V3_3_Def;
extern const CalibDataDesc RegTR083_V3_4_Def;
// Structures 3.5 to 3.9 name no class in their errors; their summary names
// "Reg4471K" for a field of an unknown kind.
extern const CalibDataDesc RegTR083_V3_5_Def;
extern const CalibDataDesc RegTR083_V3_6_Def;
extern const CalibDataDesc RegTR083_V3_7_Def;
extern const CalibDataDesc RegTR083_V3_8_Def;
extern const CalibDataDesc RegTR083_V3_9_Def;
extern const CalibDataDesc CalibStructure_TR083_Q9_RSE_V2_0;
