#pragma once
// The TR083 factory mode-defaults images built into the program: each the packed
// camera modes table of one structure and defaults version (see defaults/ beside
// this file).

#include <cstdint>

constexpr uint32_t kTr083ModeDefaultsSize = 128 * 128;

extern const uint8_t kTR083_Q4_RSE_V2_0_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V2_1_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_0_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_1_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_2_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_3_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_4_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_5_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_6_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_7_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_8_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q4_RSE_V3_9_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q9_RSE_V2_0_ModeDefaults[kTr083ModeDefaultsSize];
extern const uint8_t kTR083_Q9_RSE_V2_1_ModeDefaults[kTr083ModeDefaultsSize];
