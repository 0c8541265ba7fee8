#pragma once
// The TR083 accessor families: storage kinds 0-8 shared by the TR083 "Q4-RSE",
// TR083 "Q9-RSE" and TR260 definitions, which differ in their gain tables.

#include <cstdint>

#include "data_updaters/CalibFamily.h"

// Kinds 0-8 of the TR083 families.
extern const CalibStorageKind kTr083StorageKinds[9];

// 47 entries: gains 0.8 to 5.6 in steps of 0.2 (odd codes 5 to 53), then 6.0 to
// 16.5 in steps of 0.5 (even codes 20 to 62); dB relative to 1; an end entry.
extern const CalibFamily kTr083Family;
// 7 entries, sorted by gain: 0.66, 1.29, 1.85, 2.49, 3.68, 4.95, 7.25 (codes 0,
// 4, 1, 2, 3, 6, 7); dB relative to the smallest gain.
extern const CalibFamily kTr083Q9RseFamily;

// The ADC counter code of the family.
int32_t Tr083CounterDecode(uint32_t raw);
uint32_t Tr083CounterEncode(int32_t value);

// Appends the end entry (index -1) after a table's entries.
void Tr083AddGainEnd(CalibGainTable& table);

using Tr083Accessors = CalibFamilyAccessors<kTr083Family>;
inline constexpr auto& TR083_GetFieldValue = Tr083Accessors::GetFieldValue;
inline constexpr auto& TR083_SetFieldValue = Tr083Accessors::SetFieldValue;
inline constexpr auto& TR083_GetFieldType = Tr083Accessors::GetFieldType;
using Tr083Q9RseAccessors = CalibFamilyAccessors<kTr083Q9RseFamily>;
inline constexpr auto& TR083_Q9_RSE_GetEnumValue = Tr083Q9RseAccessors::GetEnumValue;
inline constexpr auto& TR083_Q9_RSE_GetEnumValueRaw = Tr083Q9RseAccessors::GetEnumValueRaw;
