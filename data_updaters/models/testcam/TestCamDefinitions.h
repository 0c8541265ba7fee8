#pragma once
// Structure definitions of the test camera models, on the TV450 accessor family.
// TestCam01 structure 1.0, TestCam02 and TestCam03 use the TV450 layout with the
// word "Vdd1.8A"; TestCam01 structures 2.0 (114 chain fields over 358 bits) and
// 3.0 (127 over 404 bits) change the layout and implement no summary, no SetVal
// and no Initialize; 1.0 has no SetVal.

#include <cstdint>

#include "data_updaters/CalibDataDesc.h"

constexpr uint32_t kTestCamFieldsCount = 165;
constexpr uint32_t kTestCam01V2FieldsCount = 156;
constexpr uint32_t kTestCam01V3FieldsCount = 169;

extern const calib_field_t kTestCamFieldTemplate[kTestCamFieldsCount];
extern const calib_field_t kTestCam01V2FieldTemplate[kTestCam01V2FieldsCount];
extern const calib_field_t kTestCam01V3FieldTemplate[kTestCam01V3FieldsCount];

extern const CalibDataDesc RegTestCam01_V1_0_Def;
extern const CalibDataDesc RegTestCam01_V2_0_Def;
extern const CalibDataDesc RegTestCam01_V3_0_Def;
extern const CalibDataDesc RegTestCam02_V2_0_Def;
extern const CalibDataDesc RegTestCam02_V2_1_Def;
extern const CalibDataDesc RegTestCam03_V2_0_Def;
extern const CalibDataDesc RegTestCam03_V2_1_Def;
