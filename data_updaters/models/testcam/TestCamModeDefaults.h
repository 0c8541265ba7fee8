#pragma once
// The test models' factory data built into the program (see defaults/ beside
// this file): mode-defaults images and the forced-defaults CSV of TestCam01
// structure 2.0.

#include <cstdint>

constexpr uint32_t kTestCamModeDefaultsSize = 128 * 128;

extern const uint8_t kTestCam01_V1_0_ModeDefaults[kTestCamModeDefaultsSize];
extern const uint8_t kTestCam01_V2_0_ModeDefaults[kTestCamModeDefaultsSize];
extern const uint8_t kTestCam01_V3_0_ModeDefaults[kTestCamModeDefaultsSize];
extern const uint8_t kTestCam02_V2_0_ModeDefaults[kTestCamModeDefaultsSize];
extern const uint8_t kTestCam02_V2_1_ModeDefaults[kTestCamModeDefaultsSize];
extern const uint8_t kTestCam03_V2_0_ModeDefaults[kTestCamModeDefaultsSize];
extern const uint8_t kTestCam03_V2_1_ModeDefaults[kTestCamModeDefaultsSize];

// "Mode ID,Name,Value,Unit" and 15 lines of mode 0x5A00.
extern const char kTestCam01_V2_0_ForcedDefaults[];
