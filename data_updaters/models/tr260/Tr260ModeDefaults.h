#pragma once
// The TR260 factory mode-defaults images built into the program (see defaults/
// beside this file).

#include <cstdint>

constexpr uint32_t kTr260ModeDefaultsSize = 128 * 128;

extern const uint8_t kTR260_V2_0_ModeDefaults[kTr260ModeDefaultsSize];
extern const uint8_t kTR260_V2_1_ModeDefaults[kTr260ModeDefaultsSize];
extern const uint8_t kTR260_V3_0_ModeDefaults[kTr260ModeDefaultsSize];
