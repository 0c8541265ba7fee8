#pragma once
// A structure definition: the field template of one sensor layout, its packing
// scheme, its accessor family and its calibration summary grid, made into the
// model part of a structure description (the compatibility rows add their
// versions, images and upgrade steps).

#include <cstdint>
#include <string>
#include <vector>

#include "CalibDataDesc.h"
#include "CalibFamily.h"
#include "CalibPacking.h"

// How the pages of a definition are packed.
struct CalibPageScheme {
  uint32_t page_size;
  void (*Pack)(uint8_t* packed, const calib_field_t* fields);
  bool (*Unpack)(const uint8_t* packed, calib_field_t* fields);
};

inline constexpr CalibPageScheme kCalibSchemeA = {kSchemeAPageSize, PackSchemeA, UnpackSchemeA};
inline constexpr CalibPageScheme kCalibSchemeB = {kSchemeBPageSize, PackSchemeB, UnpackSchemeB};

// Operations a definition leaves out: each throws its "not implemented" text.
struct CalibMissingOperations {
  bool initialize = false;
  bool set_val = false;
  bool calib_data = false;
};

struct CalibDefinition {
  // Prefix of the definition's error texts; empty for definitions without one.
  const char* class_name;
  // Prefix of the summary's unknown-kind error; null: the class name.
  const char* calib_data_kind_prefix = nullptr;
  const CalibFamily* family;
  const calib_field_t* field_template;
  uint32_t fields_count;  // terminators included
  const CalibPageScheme* scheme;
  uint32_t pages_count;
  // Summary grid: rows * columns template indices, row by row; also the names
  // SetVal accepts.
  const uint16_t* grid = nullptr;
  uint32_t rows = 0;
  uint32_t columns = 0;
  uint32_t cell_base = 0;  // text cells are cell_base characters wide with the value
  // 32 entries naming bits 0-15 of IMG_CTRL and then of IMG_CTR2, or null.
  const calib_field_t* specific_fields = nullptr;
  CalibMissingOperations missing = {};
};

// Whether every cell of a grid names an entry of a template of `fields` entries.
template <size_t N>
constexpr bool CalibGridFits(const uint16_t (&grid)[N], uint32_t fields) {
  for (const uint16_t cell : grid)
    if (cell >= fields) return false;
  return true;
}

void CalibDefinitionInitialize(const CalibDefinition& definition);
void CalibDefinitionSetVal(const CalibDefinition& definition, calib_field_t* fields,
                           const char* name, const char* value);
void CalibDefinitionGetCalibData(const CalibDefinition& definition, const calib_field_t* fields,
                                 std::vector<calib_data_entry>& items, bool csv);

// The operations of a description, bound to one definition.
template <const CalibDefinition& kDefinition>
struct CalibDefinitionOps {
  static void Initialize() { CalibDefinitionInitialize(kDefinition); }
  static void SetVal(calib_field_t* fields, const char* name, const char* value) {
    CalibDefinitionSetVal(kDefinition, fields, name, value);
  }
  static void GetCalibData(const calib_field_t* fields, std::vector<calib_data_entry>& items,
                           bool csv) {
    CalibDefinitionGetCalibData(kDefinition, fields, items, csv);
  }
  static uint32_t GetCalibRowsCount() { return kDefinition.rows; }
  static uint32_t GetCalibColumnsCount() { return kDefinition.columns; }
  static uint32_t GetFieldsCount() { return kDefinition.fields_count; }
  static const calib_field_t* GetSpecificFields() { return kDefinition.specific_fields; }
};

// The model part of a structure description: geometry, template and the
// definition's operations; versions, image, forced defaults, update procedure,
// pattern, CPU range and associations are the compatibility row's.
template <const CalibDefinition& kDefinition>
constexpr CalibDataDesc CalibDefinitionDesc() {
  using Ops = CalibDefinitionOps<kDefinition>;
  using Accessors = CalibFamilyAccessors<*kDefinition.family>;
  CalibDataDesc desc{};
  desc.pages_count = kDefinition.pages_count;
  desc.packed_page_size = kDefinition.scheme->page_size;
  desc.field_template = kDefinition.field_template;
  desc.unpacked_page_size = kDefinition.fields_count * sizeof(calib_field_t);
  desc.entry_size = sizeof(calib_field_t);
  desc.fields_count = kDefinition.fields_count;
  desc.Initialize = Ops::Initialize;
  desc.Pack = kDefinition.scheme->Pack;
  desc.Unpack = kDefinition.scheme->Unpack;
  desc.SetVal = Ops::SetVal;
  desc.GetCalibRowsCount = Ops::GetCalibRowsCount;
  desc.GetCalibColumnsCount = Ops::GetCalibColumnsCount;
  desc.GetCalibData = Ops::GetCalibData;
  desc.GetFieldValue = Accessors::GetFieldValue;
  desc.SetFieldValue = Accessors::SetFieldValue;
  desc.GetFieldType = Accessors::GetFieldType;
  desc.GetFieldsCount = Ops::GetFieldsCount;
  desc.GetSpecificFields =
      kDefinition.specific_fields != nullptr ? Ops::GetSpecificFields : nullptr;
  desc.GetEnumValue = Accessors::GetEnumValue;
  desc.GetEnumValueRaw = Accessors::GetEnumValueRaw;
  return desc;
}
