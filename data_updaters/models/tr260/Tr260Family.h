#pragma once
// The TR260 accessor family: the TR083 storage kinds with the TR260 gain table.

#include "data_updaters/CalibFamily.h"

// 50 entries: gains 0.8 to 6.6 in steps of 0.2 (odd codes 5 to 63), then 7.0 to
// 16.5 in steps of 0.5 (even codes 24 to 62); dB relative to 1; an end entry.
extern const CalibFamily kTr260Family;

using Tr260Accessors = CalibFamilyAccessors<kTr260Family>;
inline constexpr auto& TR260_GetFieldValue = Tr260Accessors::GetFieldValue;
inline constexpr auto& TR260_SetFieldValue = Tr260Accessors::SetFieldValue;
inline constexpr auto& TR260_GetFieldType = Tr260Accessors::GetFieldType;
