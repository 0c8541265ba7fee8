/*
 * Builds the three TR260 structure descriptors from one shared definition: factory template, 24 x
 * 4 grid, TR260 family, scheme A and 128 pages. Only the class name differs, so grid or template
 * edits reach all three.
 */
#include "Tr260Definitions.h"

#include <iterator>

#include "Tr260Family.h"
#include "data_updaters/CalibDefinition.h"
#include "data_updaters/CalibPacking.h"

// The factory template: the register chain from its highest bit down (the
// number opening each name is the field's lowest chain bit), then the words.
constexpr calib_field_t kTr260FieldTemplate[] = {
#include "data_updaters/models/tr260/defaults/TR260_Template.inc"
};

namespace {

constexpr uint32_t kGridRows = 24;
constexpr uint32_t kGridColumns = 4;

constexpr uint16_t kGrid[] = {
#include "data_updaters/models/tr260/defaults/TR260_Grid.inc"
};
// Stops the build unless the grid has exactly one entry per cell, 24 x 4 = 96.
static_assert(std::size(kGrid) == kGridRows * kGridColumns);
// Passes the grid and the template's field count to CalibGridFits at compile time, so a grid it
// rejects fails the build.
static_assert(CalibGridFits(kGrid, kTr260FieldsCount));

constexpr CalibDefinition Tr260Definition(const char* class_name) {
  return {.class_name = class_name,
          .family = &kTr260Family,
          .field_template = kTr260FieldTemplate,
          .fields_count = kTr260FieldsCount,
          .scheme = &kCalibSchemeA,
          .pages_count = 128,
          .grid = kGrid,
          .rows = kGridRows,
          .columns = kGridColumns,
          .cell_base = 17};
}

constexpr CalibDefinition kV20 = Tr260Definition("RegTR260_V2_0_Def");
constexpr CalibDefinition kV21 = Tr260Definition("RegTR260_V2_1_Def");
constexpr CalibDefinition kV30 = Tr260Definition("RegTR260_V3_0_Def");

}  // namespace

// constinit makes each descriptor constant-initialized, so other static objects can read it during
// startup.
constinit const CalibDataDesc RegTR260_V2_0_Def = CalibDefinitionDesc<kV20>();
constinit const CalibDataDesc RegTR260_V2_1_Def = CalibDefinitionDesc<kV21>();
constinit const CalibDataDesc RegTR260_V3_0_Def = CalibDefinitionDesc<kV30>();
