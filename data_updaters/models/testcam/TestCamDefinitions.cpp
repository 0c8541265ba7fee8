/*
 * Builds the compile-time descriptors of the test camera structures. Three field templates come
 * from generated include files. Two helpers turn a class name into a CalibDefinition.
 * CalibDefinitionDesc then turns each definition into an exported CalibDataDesc. Every definition
 * uses the TV450 family, scheme A and 128 pages.
 */
#include "TestCamDefinitions.h"

#include "data_updaters/CalibDefinition.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/tv450/Tv450Definitions.h"
#include "data_updaters/models/tv450/Tv450Family.h"

// The header declares this array with bound kTestCamFieldsCount (165), so an include file with a
// different number of entries makes the two declarations conflict and the build fails; the same
// holds for the two templates below.
constexpr calib_field_t kTestCamFieldTemplate[] = {
#include "data_updaters/models/testcam/defaults/TestCam_Template.inc"
};
constexpr calib_field_t kTestCam01V2FieldTemplate[] = {
#include "data_updaters/models/testcam/defaults/TestCam01_V2_0_Template.inc"
};
constexpr calib_field_t kTestCam01V3FieldTemplate[] = {
#include "data_updaters/models/testcam/defaults/TestCam01_V3_0_Template.inc"
};

namespace {

// The TV450 layout and grid (the grid's cells name the same entries).
constexpr CalibDefinition TestCamDefinition(const char* class_name,
                                            CalibMissingOperations missing = {}) {
  // Only TestCam01 1.0 passes a missing set (set_val); the TestCam02 and TestCam03 calls keep the
  // default set, so their 2.0 and 2.1 descriptors differ only in class name.
  return {.class_name = class_name,
          .family = &kTv450Family,
          .field_template = kTestCamFieldTemplate,
          .fields_count = kTestCamFieldsCount,
          .scheme = &kCalibSchemeA,
          .pages_count = 128,
          .grid = kTv450Grid,
          .rows = kTv450GridRows,
          .columns = kTv450GridColumns,
          .cell_base = 22,
          .missing = missing};
}

// A layout without summary: the grid keeps its size but names nothing.
constexpr CalibDefinition UnsummarizedDefinition(const char* class_name,
                                                 const calib_field_t* fields,
                                                 uint32_t fields_count) {
  // The field count comes from the caller and must match the template passed with it; grid and
  // cell_base are left at their defaults, and initialize, set_val and calib_data are all flagged
  // missing.
  return {.class_name = class_name,
          .family = &kTv450Family,
          .field_template = fields,
          .fields_count = fields_count,
          .scheme = &kCalibSchemeA,
          .pages_count = 128,
          .rows = kTv450GridRows,
          .columns = kTv450GridColumns,
          .missing = {.initialize = true, .set_val = true, .calib_data = true}};
}

constexpr CalibDefinition kTestCam01V10 =
    TestCamDefinition("RegTestCam01_V1_0_Def", {.set_val = true});
constexpr CalibDefinition kTestCam01V20 = UnsummarizedDefinition(
    "RegTestCam01_V2_0_Def", kTestCam01V2FieldTemplate, kTestCam01V2FieldsCount);
constexpr CalibDefinition kTestCam01V30 = UnsummarizedDefinition(
    "RegTestCam01_V3_0_Def", kTestCam01V3FieldTemplate, kTestCam01V3FieldsCount);
constexpr CalibDefinition kTestCam02V20 = TestCamDefinition("RegTestCam02_V2_0_Def");
constexpr CalibDefinition kTestCam02V21 = TestCamDefinition("RegTestCam02_V2_1_Def");
constexpr CalibDefinition kTestCam03V20 = TestCamDefinition("RegTestCam03_V2_0_Def");
constexpr CalibDefinition kTestCam03V21 = TestCamDefinition("RegTestCam03_V2_1_Def");

}  // namespace

// constinit requires constant initialization, so these descriptors are ready before any dynamic
// initializer in another file reads them; CalibDefinitionDesc takes the definition as a template
// argument, which is why the definitions above are constexpr.
constinit const CalibDataDesc RegTestCam01_V1_0_Def = CalibDefinitionDesc<kTestCam01V10>();
constinit const CalibDataDesc RegTestCam01_V2_0_Def = CalibDefinitionDesc<kTestCam01V20>();
constinit const CalibDataDesc RegTestCam01_V3_0_Def = CalibDefinitionDesc<kTestCam01V30>();
constinit const CalibDataDesc RegTestCam02_V2_0_Def = CalibDefinitionDesc<kTestCam02V20>();
constinit const CalibDataDesc RegTestCam02_V2_1_Def = CalibDefinitionDesc<kTestCam02V21>();
constinit const CalibDataDesc RegTestCam03_V2_0_Def = CalibDefinitionDesc<kTestCam03V20>();
constinit const CalibDataDesc RegTestCam03_V2_1_Def = CalibDefinitionDesc<kTestCam03V21>();
