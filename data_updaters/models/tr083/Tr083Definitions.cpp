/*
 * Assembles the TR083 calibration descriptors at compile time from generated include files. Two
 * field templates and two 24 x 4 summary grids are checked by static_assert. They feed
 * CalibDefinition values, which CalibDefinitionDesc turns into the exported CalibDataDesc objects.
 * All Q4-RSE structures share one template and grid through Q4RseDefinition, and structures 3.5 to
 * 3.9 come from a single definition. The Q9-RSE definition has its own family, template and grid.
 */
#include "Tr083Definitions.h"

#include <iterator>

#include "Tr083Family.h"
#include "data_updaters/CalibDefinition.h"
#include "data_updaters/CalibPacking.h"

// The factory templates: the register chain from its highest bit down (the
// number opening each name is the field's lowest chain bit), then the words.
constexpr calib_field_t kTr083Q4RseFieldTemplate[] = {
#include "data_updaters/models/tr083/defaults/TR083_Q4_RSE_Template.inc"
};
// Its bound must equal kTr083Q9RseFieldsCount (85) from the header, or the redeclaration conflicts
// and the build fails.
constexpr calib_field_t kTr083Q9RseFieldTemplate[] = {
#include "data_updaters/models/tr083/defaults/TR083_Q9_RSE_Template.inc"
};

namespace {

// Both grids share this shape; the static_asserts below tie the generated cell counts to it, so a
// grid include with other than 96 cells fails to compile.
constexpr uint32_t kGridRows = 24;
constexpr uint32_t kGridColumns = 4;

constexpr uint16_t kQ4RseGrid[] = {
#include "data_updaters/models/tr083/defaults/TR083_Q4_RSE_Grid.inc"
};
constexpr uint16_t kQ9RseGrid[] = {
#include "data_updaters/models/tr083/defaults/TR083_Q9_RSE_Grid.inc"
};
static_assert(std::size(kQ4RseGrid) == kGridRows * kGridColumns);
static_assert(std::size(kQ9RseGrid) == kGridRows * kGridColumns);
// Each grid is checked against its own template's count: 127 fields for Q4-RSE, 85 for Q9-RSE.
static_assert(CalibGridFits(kQ4RseGrid, kTr083Q4RseFieldsCount));
static_assert(CalibGridFits(kQ9RseGrid, kTr083Q9RseFieldsCount));

// calib_data_kind_prefix defaults to nullptr and only the 3.5-3.9 definition sets it; template,
// grid, scheme A, 128 pages and cell_base 17 are common, so the Q4-RSE definitions differ only in
// class name and prefix.
constexpr CalibDefinition Q4RseDefinition(const char* class_name,
                                          const char* calib_data_kind_prefix = nullptr) {
  return {.class_name = class_name,
          .calib_data_kind_prefix = calib_data_kind_prefix,
          .family = &kTr083Family,
          .field_template = kTr083Q4RseFieldTemplate,
          .fields_count = kTr083Q4RseFieldsCount,
          .scheme = &kCalibSchemeA,
          .pages_count = 128,
          .grid = kQ4RseGrid,
          .rows = kGridRows,
          .columns = kGridColumns,
          .cell_base = 17};
}

constexpr CalibDefinition kV20 = Q4RseDefinition("RegTR083_V2_0_Def");
constexpr CalibDefinition kV21 = Q4RseDefinition("RegTR083_V2_1_Def");
constexpr CalibDefinition kV30 = Q4RseDefinition("RegTR083_V3_0_Def");
constexpr CalibDefinition kV31 = Q4RseDefinition("RegTR083_V3_1_Def");
constexpr CalibDefinition kV32 = Q4RseDefinition("RegTR083_V3_2_Def");
constexpr CalibDefinition kV33 = Q4RseDefinition("RegTR083_V3_3_Def");
constexpr CalibDefinition kV34 = Q4RseDefinition("RegTR083_V3_4_Def");
// One definition with an empty class name serves structures 3.5 to 3.9, so the five descriptors
// below come from the same CalibDefinitionDesc instantiation.
constexpr CalibDefinition kV35To39 = Q4RseDefinition("", "Reg4471K");

// Same scheme, page count, grid shape and cell_base as the Q4-RSE definitions, but
// kTr083Q9RseFamily, whose gain table and gain parsing differ.
constexpr CalibDefinition kQ9Rse = {.class_name = "CalibStructure_TR083_Q9_RSE_V2_0",
                                    .family = &kTr083Q9RseFamily,
                                    .field_template = kTr083Q9RseFieldTemplate,
                                    .fields_count = kTr083Q9RseFieldsCount,
                                    .scheme = &kCalibSchemeA,
                                    .pages_count = 128,
                                    .grid = kQ9RseGrid,
                                    .rows = kGridRows,
                                    .columns = kGridColumns,
                                    .cell_base = 17};

}  // namespace

constinit const CalibDataDesc RegTR083_V2_0_Def = CalibDefinitionDesc<kV20>();
constinit const CalibDataDesc RegTR083_V2_1_Def = CalibDefinitionDesc<kV21>();
constinit const CalibDataDesc RegTR083_V3_0_Def = CalibDefinitionDesc<kV30>();
constinit const CalibDataDesc RegTR083_V3_1_Def = CalibDefinitionDesc<kV31>();
constinit const CalibDataDesc RegTR083_V3_2_Def = CalibDefinitionDesc<kV32>();
constinit const CalibDataDesc RegTR083_V3_3_Def = CalibDefinitionDesc<kV33>();
constinit const CalibDataDesc RegTR083_V3_4_Def = CalibDefinitionDesc<kV34>();
constinit const CalibDataDesc RegTR083_V3_5_Def = CalibDefinitionDesc<kV35To39>();
constinit const CalibDataDesc RegTR083_V3_6_Def = CalibDefinitionDesc<kV35To39>();
constinit const CalibDataDesc RegTR083_V3_7_Def = CalibDefinitionDesc<kV35To39>();
constinit const CalibDataDesc RegTR083_V3_8_Def = CalibDefinitionDesc<kV35To39>();
constinit const CalibDataDesc RegTR083_V3_9_Def = CalibDefinitionDesc<kV35To39>();
constinit const CalibDataDesc CalibStructure_TR083_Q9_RSE_V2_0 = CalibDefinitionDesc<kQ9Rse>();
