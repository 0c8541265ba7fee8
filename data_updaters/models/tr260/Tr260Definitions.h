#pragma once
// Structure definitions of the TR260 cameras: one layout (83 chain fields over
// 384 bits, 40 words) for structures 2.0, 2.1 and 3.0, a 24 x 4 summary grid
// with cells 17 characters wide.

#include <cstdint>

#include "data_updaters/CalibDataDesc.h"

constexpr uint32_t kTr260FieldsCount = 125;

extern const calib_field_t kTr260FieldTemplate[kTr260FieldsCount];

extern const CalibDataDesc RegTR260_V2_0_Def;
extern const CalibDataDesc RegTR260_V2_1_Def;
extern const CalibDataDesc RegTR260_V3_0_Def;
