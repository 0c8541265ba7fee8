/*
 * Binds the generated TV620 templates and grids into three structure descriptors. The .inc files
 * written by the defaults generator are included into constexpr arrays, and static_assert checks
 * their sizes at compile time. Tv620Definition then joins each template, grid and row count with
 * the TV620 family, scheme B, 64 pages and the 32 bit-level entries for IMG_CTRL and IMG_CTR2.
 * Versions 2.0 and 2.1 share one template and grid and differ only in class name. The descriptors
 * are constinit, so they hold their values before any dynamic initialization runs.
 */
#include "Tv620Definitions.h"

#include <iterator>

#include "Tv620Family.h"
#include "data_updaters/CalibDefinition.h"
#include "data_updaters/CalibPacking.h"

// The factory templates: the register chain (packed last field first), the
// words and, from structure 2.0 on, the entries that are never packed.
constexpr calib_field_t kTv620V1FieldTemplate[] = {
#include "data_updaters/models/tv620/defaults/TV620YV_LN_V1_1_Template.inc"
};
constexpr calib_field_t kTv620V2FieldTemplate[] = {
#include "data_updaters/models/tv620/defaults/TV620YV_LN_V2_Template.inc"
};

// Indices 0-15 name IMG_CTRL bits 0-15 and indices 16-31 name IMG_CTR2 bits 0-15; the two leading
// values are zero in every entry.
constexpr calib_field_t kTv620SpecificFields[32] = {
    {0, 0, "FLIP_H", "IMG_CTRL bit 0"},    {0, 0, "FLIP_V", "IMG_CTRL bit 1"},
    {0, 0, "BIN_2X", "IMG_CTRL bit 2"},    {0, 0, "SKIP_2X", "IMG_CTRL bit 3"},
    {0, 0, "HDR_ON", "IMG_CTRL bit 4"},    {0, 0, "TEST_PAT", "IMG_CTRL bit 5"},
    {0, 0, "DARK_REF", "IMG_CTRL bit 6"},  {0, 0, "ROI_EN", "IMG_CTRL bit 7"},
    {0, 0, "LVDS_8CH", "IMG_CTRL bit 8"},  {0, 0, "LVDS_4CH", "IMG_CTRL bit 9"},
    {0, 0, "CLK_DIV2", "IMG_CTRL bit 10"}, {0, 0, "GLOBAL_SH", "IMG_CTRL bit 11"},
    {0, 0, "ROLL_SH", "IMG_CTRL bit 12"},  {0, 0, "EXT_TRIG", "IMG_CTRL bit 13"},
    {0, 0, "STROBE", "IMG_CTRL bit 14"},   {0, 0, "RESERVED15", "IMG_CTRL bit 15"},
    {0, 0, "ADC_10B", "IMG_CTR2 bit 0"},   {0, 0, "ADC_12B", "IMG_CTR2 bit 1"},
    {0, 0, "ADC_14B", "IMG_CTR2 bit 2"},   {0, 0, "PGA_BYPASS", "IMG_CTR2 bit 3"},
    {0, 0, "CDS_EN", "IMG_CTR2 bit 4"},    {0, 0, "BLC_EN", "IMG_CTR2 bit 5"},
    {0, 0, "DPC_EN", "IMG_CTR2 bit 6"},    {0, 0, "FPN_EN", "IMG_CTR2 bit 7"},
    {0, 0, "TEMP_EN", "IMG_CTR2 bit 8"},   {0, 0, "OTP_EN", "IMG_CTR2 bit 9"},
    {0, 0, "PLL_EN", "IMG_CTR2 bit 10"},   {0, 0, "STBY", "IMG_CTR2 bit 11"},
    {0, 0, "PWDN", "IMG_CTR2 bit 12"},     {0, 0, "SYNC_EN", "IMG_CTR2 bit 13"},
    {0, 0, "TRIG_POL", "IMG_CTR2 bit 14"}, {0, 0, "RESERVED31", "IMG_CTR2 bit 15"},
};

namespace {

constexpr uint32_t kColumns = 5;
constexpr uint32_t kV1Rows = 32;
constexpr uint32_t kV2Rows = 35;

// The generator writes 32 * 5 = 160 cells for version 1.1 and 35 * 5 = 175 cells for 2.x, matching
// kV1Rows and kV2Rows.
constexpr uint16_t kV1Grid[] = {
#include "data_updaters/models/tv620/defaults/TV620YV_LN_V1_1_Grid.inc"
};
constexpr uint16_t kV2Grid[] = {
#include "data_updaters/models/tv620/defaults/TV620YV_LN_V2_Grid.inc"
};
static_assert(std::size(kV1Grid) == kV1Rows * kColumns);
static_assert(std::size(kV2Grid) == kV2Rows * kColumns);
// CalibGridFits checks each grid against its own template's entry count, so a mismatch between the
// two stops the build.
static_assert(CalibGridFits(kV1Grid, kTv620V1FieldsCount));
static_assert(CalibGridFits(kV2Grid, kTv620V2FieldsCount));

// Only the class name, template, count, grid and rows vary. Family, scheme B, the 64 pages, five
// columns, cell base 17 and the bit entries are the same for every version.
constexpr CalibDefinition Tv620Definition(const char* class_name, const calib_field_t* fields,
                                          uint32_t fields_count, const uint16_t* grid,
                                          uint32_t rows) {
  return {.class_name = class_name,
          .family = &kTv620Family,
          .field_template = fields,
          .fields_count = fields_count,
          .scheme = &kCalibSchemeB,
          .pages_count = 64,
          .grid = grid,
          .rows = rows,
          .columns = kColumns,
          .cell_base = 17,
          .specific_fields = kTv620SpecificFields};
}

constexpr CalibDefinition kV11 = Tv620Definition("RegTV620YV_LN_V1_1_Def", kTv620V1FieldTemplate,
                                                 kTv620V1FieldsCount, kV1Grid, kV1Rows);
constexpr CalibDefinition kV20 = Tv620Definition("RegTV620YV_LN_V2_0_Def", kTv620V2FieldTemplate,
                                                 kTv620V2FieldsCount, kV2Grid, kV2Rows);
// Same template and grid as version 2.0; only the class name differs.
constexpr CalibDefinition kV21 = Tv620Definition("RegTV620YV_LN_V2_1_Def", kTv620V2FieldTemplate,
                                                 kTv620V2FieldsCount, kV2Grid, kV2Rows);

}  // namespace

constinit const CalibDataDesc RegTV620YV_LN_V1_1_Def = CalibDefinitionDesc<kV11>();
constinit const CalibDataDesc RegTV620YV_LN_V2_0_Def = CalibDefinitionDesc<kV20>();
constinit const CalibDataDesc RegTV620YV_LN_V2_1_Def = CalibDefinitionDesc<kV21>();
