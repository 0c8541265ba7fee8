#pragma once
// The TV620 accessor family: storage kinds 0-15 that store every public value as
// it is, widths in descriptor bits 0-8, a type for every entry, no gain table.

#include "data_updaters/CalibFamily.h"

extern const CalibFamily kTv620Family;

using Tv620Accessors = CalibFamilyAccessors<kTv620Family>;
inline constexpr auto& TV620YV_LN_GetFieldValue = Tv620Accessors::GetFieldValue;
inline constexpr auto& TV620YV_LN_SetFieldValue = Tv620Accessors::SetFieldValue;
inline constexpr auto& TV620YV_LN_GetFieldType = Tv620Accessors::GetFieldType;
