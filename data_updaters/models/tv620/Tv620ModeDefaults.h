#pragma once
// The TV620 factory mode-defaults images built into the program (see defaults/
// beside this file): 64 pages of 512 bytes each.

#include <cstdint>

constexpr uint32_t kTv620ModeDefaultsSize = 64 * 512;

extern const uint8_t kTV620YV_LN_V1_1_ModeDefaults[kTv620ModeDefaultsSize];
extern const uint8_t kTV620YV_LN_V2_0_ModeDefaults[kTv620ModeDefaultsSize];
extern const uint8_t kTV620YV_LN_V2_1_ModeDefaults[kTv620ModeDefaultsSize];
