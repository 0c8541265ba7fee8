#pragma once
// The TV450 accessor family, shared by the TV450 definitions and the test models:
// storage kinds 0-7, the 52-entry PGA gain table and the ADC counter code.

#include <cstdint>

#include "data_updaters/CalibDataDesc.h"
#include "data_updaters/CalibFamily.h"

constexpr uint32_t kTv450GainEntries = 52;
constexpr uint32_t kTv450GainSlots = kCalibGainSlots;

extern const CalibFamily kTv450Family;

// The gain table: 64 slots, entries 0-51 used, in increasing gain.
const gain_entry_t* Tv450GainTable();

int32_t Tv450CounterDecode(uint32_t raw);
uint32_t Tv450CounterEncode(int32_t value);

// The family's accessors under their own names.
using Tv450Accessors = CalibFamilyAccessors<kTv450Family>;
inline constexpr auto& TV450KT_LN_H_GetFieldValue = Tv450Accessors::GetFieldValue;
inline constexpr auto& TV450KT_LN_H_SetFieldValue = Tv450Accessors::SetFieldValue;
inline constexpr auto& TV450KT_LN_H_GetFieldType = Tv450Accessors::GetFieldType;
inline constexpr auto& TV450KT_LN_H_GetEnumValue = Tv450Accessors::GetEnumValue;
inline constexpr auto& TV450KT_LN_H_GetEnumValueRaw = Tv450Accessors::GetEnumValueRaw;
