/*
 * Implements the three operations a structure description binds through CalibDefinitionOps:
 * Initialize builds the family's gain table, SetVal finds a grid field by name and stores a parsed
 * value, and GetCalibData turns the grid into summary items. Each one first checks the
 * definition's missing-operation flags and throws the class-prefixed "not implemented" text.
 * Values pass through the field's storage kind in the family: parse on the way in, format on the
 * way out, with width and mask taken from the field's descriptor.
 */
#include "CalibDefinition.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "CalibError.h"

namespace {

// Puts the definition's class name before the fixed text. ThrowCDSText reports it to the debugger
// and then throws, so this never returns.
[[noreturn]] void Throw(const CalibDefinition& definition, const char* text) {
  ThrowCDSText(std::string(definition.class_name) + text);
}

}  // namespace

void CalibDefinitionInitialize(const CalibDefinition& definition) {
  if (definition.missing.initialize) Throw(definition, "::Initialize - error, not implemented");
  // Builds the gain table once; it is read-only afterwards.
  if (definition.family->gains != nullptr) definition.family->gains();
}

void CalibDefinitionSetVal(const CalibDefinition& definition, calib_field_t* fields,
                           const char* name, const char* value) {
  if (definition.missing.set_val) Throw(definition, "::SetVal - error, not implemented");
  // The pointer checks come before the search, so a null fields, name or value throws a definition
  // error and is never dereferenced.
  if (fields == nullptr) Throw(definition, "::SetVal - error, data pointer is not valid");
  if (name == nullptr) Throw(definition, "::SetVal - error, name pointer is not valid");
  if (value == nullptr) Throw(definition, "::SetVal - error, value pointer is not valid");
  calib_field_t* field = nullptr;
  // Only the grid's cells are searched, not the whole template, so a name missing from the summary
  // is refused. The loop does not stop early, so if two cells share a name the last one wins.
  // Cells with a null name are skipped.
  for (uint32_t cell = 0; cell < definition.rows * definition.columns; ++cell) {
    calib_field_t& candidate = fields[definition.grid[cell]];
    if (candidate.name != nullptr && std::strcmp(candidate.name, name) == 0) field = &candidate;
  }
  if (field == nullptr)
    Throw(definition,
          "::SetVal - error, could not find respective value in unpacked features list");
  const CalibFamily& family = *definition.family;
  const uint32_t mask = CalibFamilyMask(family, *field);
  // A field of width 0 or 32 has mask 0. It is left unchanged, and its value text is not parsed at
  // all.
  if (mask == 0) return;
  const CalibStorageKind* kind = CalibFamilyKind(family, *field);
  if (kind == nullptr || kind->parse == nullptr)
    Throw(definition, "::setVal - ERROR, unknown data type");
  const uint32_t stored = kind->parse(family, value);
  // A value the field cannot hold is refused, not cut to its bits: "1510" for
  // 1.510 V would otherwise be stored as 1510 V cut to 16 bits.
  const uint32_t width = CalibFamilyWidth(family, *field) % 32;
  // Width 8 gives -128..127 for a signed kind and 0..255 (the mask) for an unsigned one. Width 0
  // cannot reach here, because its mask is 0.
  const int64_t lowest = kind->signed_values ? -(int64_t{1} << (width - 1)) : 0;
  const int64_t highest = kind->signed_values ? (int64_t{1} << (width - 1)) - 1 : mask;
  const int64_t number =
      kind->signed_values ? int64_t{static_cast<int32_t>(stored)} : int64_t{stored};
  if (number < lowest || number > highest)
    throw std::out_of_range("value outside the field's range");
  field->value = stored & mask;
}

void CalibDefinitionGetCalibData(const CalibDefinition& definition, const calib_field_t* fields,
                                 std::vector<calib_data_entry>& items, bool csv) {
  if (definition.missing.calib_data) Throw(definition, "::GetCalibData - not implemented");
  if (fields == nullptr) Throw(definition, "::GetCalibData - error, data pointer is not valid");
  const CalibFamily& family = *definition.family;
  // Clears the caller's vector so it holds only this call's items, one per grid cell.
  items.clear();
  items.reserve(definition.rows * definition.columns);
  // Kinds without a unit of their own keep the one of the item built before.
  std::string unit;
  // The grid is stored row by row but walked column by column. With 2 rows and 3 columns, the
  // items come from cells 0, 3, 1, 4, 2, 5.
  for (uint32_t column = 0; column < definition.columns; ++column) {
    for (uint32_t row = 0; row < definition.rows; ++row) {
      const calib_field_t& field = fields[definition.grid[row * definition.columns + column]];
      const CalibStorageKind* kind = CalibFamilyKind(family, field);
      if (kind == nullptr || kind->format == nullptr) {
        // The unknown-kind text uses calib_data_kind_prefix when it is set, and the class name
        // otherwise.
        const char* prefix = definition.calib_data_kind_prefix != nullptr
                                 ? definition.calib_data_kind_prefix
                                 : definition.class_name;
        ThrowCDSText(std::string(prefix) + "::GetCalibData - ERROR, unknown data type");
      }
      std::string value = kind->format(family, field.value, csv);
      // Items built before any kind sets a unit get an empty unit.
      if (kind->unit != nullptr) unit = kind->unit;
      std::string name = field.name != nullptr ? field.name : "";
      if (!csv) {
        // The name is padded or cut to cell_base minus the value's length, so name and value
        // together fill cell_base characters. With cell_base 20 and value "0x 5", the name takes
        // 16 characters. A value as long as cell_base or longer leaves an empty name.
        const int width =
            std::max(0, static_cast<int>(definition.cell_base) - static_cast<int>(value.size()));
        name = StringPrintf("%-*.*s", width, width, name.c_str());
      }
      items.push_back({std::move(name), std::move(value), unit});
    }
  }
}
