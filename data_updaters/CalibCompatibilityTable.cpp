/*
 * Builds the calibration compatibility table from a constant list of rows. Each row names a model
 * pattern, a CPU firmware range, a structure and defaults version, a structure definition, mode
 * defaults or forced defaults, an update step and the firmware carrying the data. BuiltInTable
 * turns these rows into CalibDataDesc values once, on first use, through CalibCompatibilityRow.
 * GetCalibCompatibilityTable returns that table unless SetCalibCompatibilityTable has installed
 * another span. CalibPatternFindsModel matches a row's pattern against a camera model name.
 */
#include "CalibCompatibilityTable.h"

#include <iterator>
#include <regex>
#include <vector>

#include "data_updaters/models/testcam/TestCamDefinitions.h"
#include "data_updaters/models/testcam/TestCamModeDefaults.h"
#include "data_updaters/models/tr083/Tr083Definitions.h"
#include "data_updaters/models/tr083/Tr083ModeDefaults.h"
#include "data_updaters/models/tr260/Tr260Definitions.h"
#include "data_updaters/models/tr260/Tr260ModeDefaults.h"
#include "data_updaters/models/tv450/Tv450Definitions.h"
#include "data_updaters/models/tv450/Tv450ModeDefaults.h"
#include "data_updaters/models/tv620/Tv620Definitions.h"
#include "data_updaters/models/tv620/Tv620ModeDefaults.h"

namespace {

// Copies at most N-1 characters and zero-fills the rest, so the array always ends in a terminator;
// a null `from` gives an all-zero array. With N of 8, "File_FW_CPU1" becomes "File_FW" and a zero.
template <size_t N>
void CopyText(char (&to)[N], const char* from) {
  size_t i = 0;
  for (; from != nullptr && from[i] != '\0' && i + 1 < N; ++i) to[i] = from[i];
  for (; i < N; ++i) to[i] = '\0';
}

// The firmware that carries the calibration data: CPU1 or CPU2 as a firmware
// type, as a camera API firmware type, its device unit and its FFS file.
constexpr CalibFirmwareAssociation kCpu1 = {1, 2, 6, "File_FW_CPU1"};
constexpr CalibFirmwareAssociation kCpu2 = {2, 3, 7, "File_FW_CPU2"};

// --- The step table: what each row's update procedure converts from ----------

// Steps that carry every page into itself.
constexpr CalibUpdateProcedure kFrom1_1 = {1, 1};
constexpr CalibUpdateProcedure kFrom2_0 = {2, 0};
constexpr CalibUpdateProcedure kFrom2_1 = {2, 1};
constexpr CalibUpdateProcedure kFrom2_2 = {2, 2};
// kFrom3_[k] converts from 3.k, and the row of version 3.(k+1) points at it, so kFrom3_[8] serves
// the TR083 Q4 3.9 row.
constexpr CalibUpdateProcedure kFrom3_[9] = {{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4},
                                             {3, 5}, {3, 6}, {3, 7}, {3, 8}};

// TestCam01 1.0 to 2.0 and 2.0 to 3.0 move modes; pages no mapping names take the
// new defaults.
constexpr CalibPageMapping kTestCam01Pages1_0To2_0[] = {
    {"page", 0, 0}, {"page", 2, 3}, {"page", 3, 2}, {"page", 5, 8}, {"range", 10, 20},
};
constexpr CalibPageMapping kTestCam01Pages2_0To3_0[] = {
    {"range", 0, 5},
    {"page", 6, 7},
    {"page", 8, 10},
    {"page", 9, 7},
};
// These are the steps of the TestCam01 2.0 row for CPU 01.50 to 01.70 and of its 3.0 row, each
// carrying its page list above.
constexpr CalibUpdateProcedure kTestCam01From1_0 = {1, 0, kTestCam01Pages1_0To2_0};
constexpr CalibUpdateProcedure kTestCam01From2_0 = {2, 0, kTestCam01Pages2_0To3_0};

// TestCam03 2.0 to 2.1 keeps only these fields of modes 0 and 1.
constexpr const char* kTestCam03Mode0Fields[] = {" 51 VRAMP_SLOPE", "269 CNT_INT_T",
                                                 " 96 CNT_INT_B", "134 I_DRIV_CLIP"};
constexpr const char* kTestCam03Mode1Fields[] = {"VDRL", "318 SER_BIN_EN", "HDR_GAIN"};
// Each selection names a mode and the fields kept there, so the TestCam03 2.1 row keeps four
// fields of mode 0 and three of mode 1.
constexpr CalibFieldSelection kTestCam03Fields2_0To2_1[] = {
    {"Mode0", 0, kTestCam03Mode0Fields},
    {"Mode1", 1, kTestCam03Mode1Fields},
};
constexpr CalibUpdateProcedure kTestCam03From2_0 = {2, 0, {}, kTestCam03Fields2_0To2_1};

// --- The rows, in the order they are searched ---------------------------------

constexpr char kTv450W[] = "^TV450.*T-LN-W.*";
constexpr char kTv450H[] = "^TV450.*T-LN-H.*";
constexpr char kTr083Q4[] = "^TR083.*Q4-RSE.*";
// Rows that share a pattern and CPU range differ only in their versions. The three TV450 T-LN-W
// rows all cover 01.02 to 03.99 with defaults versions 1, 2 and 3. The step of each later row
// starts from the version before it: kFrom2_1 for 2.2 and kFrom2_2 for 2.3. The first row of each
// such chain has no step.
constexpr char kTr083Q9[] = "^TR083.*Q9-RSE.*";

// pattern, CPU firmware from and to, structure and defaults version, definition,
// mode-defaults image, forced-defaults CSV, update procedure, association.
constexpr CalibCompatibilityColumns kRows[] = {
    {"^TestCam01", "01.30", "01.40", 1, 0, &RegTestCam01_V1_0_Def, kTestCam01_V1_0_ModeDefaults,
     nullptr, nullptr, kCpu1},
    {"^TestCam01", "01.50", "01.70", 2, 0, &RegTestCam01_V2_0_Def, kTestCam01_V2_0_ModeDefaults,
     nullptr, &kTestCam01From1_0, kCpu1},
    {"^TestCam01", "01.80", "01.90", 2, 0, &RegTestCam01_V2_0_Def, nullptr,
     kTestCam01_V2_0_ForcedDefaults, nullptr, kCpu1},
    {"^TestCam01", "02.00", "02.00", 3, 0, &RegTestCam01_V3_0_Def, kTestCam01_V3_0_ModeDefaults,
     nullptr, &kTestCam01From2_0, kCpu1},
    {"^TestCam02", "02.00", "02.00", 2, 0, &RegTestCam02_V2_0_Def, kTestCam02_V2_0_ModeDefaults,
     nullptr, nullptr, kCpu1},
    {"^TestCam02", "02.00", "02.00", 2, 1, &RegTestCam02_V2_1_Def, kTestCam02_V2_1_ModeDefaults,
     nullptr, &kFrom2_0, kCpu1},
    {"^TestCam03", "01.80", "01.90", 2, 0, &RegTestCam03_V2_0_Def, kTestCam03_V2_0_ModeDefaults,
     nullptr, nullptr, kCpu1},
    {"^TestCam03", "02.00", "02.00", 2, 1, &RegTestCam03_V2_1_Def, kTestCam03_V2_1_ModeDefaults,
     nullptr, &kTestCam03From2_0, kCpu1},
    {kTv450W, "01.02", "03.99", 2, 1, &RegTV450KT_LN_W_V2_1_Def, kTV450KT_LN_V2_1_ModeDefaults,
     nullptr, nullptr, kCpu1},
    {kTv450W, "01.02", "03.99", 2, 2, &RegTV450KT_LN_W_V2_2_Def, kTV450KT_LN_V2_2_ModeDefaults,
     nullptr, &kFrom2_1, kCpu1},
    {kTv450W, "01.02", "03.99", 2, 3, &RegTV450KT_LN_W_V2_3_Def, kTV450KT_LN_V2_3_ModeDefaults,
     nullptr, &kFrom2_2, kCpu1},
    {kTv450H, "01.02", "03.99", 2, 1, &RegTV450KT_LN_H_V2_1_Def, kTV450KT_LN_V2_1_ModeDefaults,
     nullptr, nullptr, kCpu1},
    {kTv450H, "01.02", "03.99", 2, 2, &RegTV450KT_LN_H_V2_2_Def, kTV450KT_LN_V2_2_ModeDefaults,
     nullptr, &kFrom2_1, kCpu1},
    {kTv450H, "01.02", "03.99", 2, 3, &RegTV450KT_LN_H_V2_3_Def, kTV450KT_LN_V2_3_ModeDefaults,
     nullptr, &kFrom2_2, kCpu1},
    {kTr083Q4, "03.11", "03.99", 2, 0, &RegTR083_V2_0_Def, kTR083_Q4_RSE_V2_0_ModeDefaults, nullptr,
     nullptr, kCpu2},
    {kTr083Q4, "03.11", "03.99", 2, 1, &RegTR083_V2_1_Def, kTR083_Q4_RSE_V2_1_ModeDefaults, nullptr,
     &kFrom2_0, kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 0, &RegTR083_V3_0_Def, kTR083_Q4_RSE_V3_0_ModeDefaults, nullptr,
     &kFrom2_1, kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 1, &RegTR083_V3_1_Def, kTR083_Q4_RSE_V3_1_ModeDefaults, nullptr,
     &kFrom3_[0], kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 2, &RegTR083_V3_2_Def, kTR083_Q4_RSE_V3_2_ModeDefaults, nullptr,
     &kFrom3_[1], kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 3, &RegTR083_V3_3_Def, kTR083_Q4_RSE_V3_3_ModeDefaults, nullptr,
     &kFrom3_[2], kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 4, &RegTR083_V3_4_Def, kTR083_Q4_RSE_V3_4_ModeDefaults, nullptr,
     &kFrom3_[3], kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 5, &RegTR083_V3_5_Def, kTR083_Q4_RSE_V3_5_ModeDefaults, nullptr,
     &kFrom3_[4], kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 6, &RegTR083_V3_6_Def, kTR083_Q4_RSE_V3_6_ModeDefaults, nullptr,
     &kFrom3_[5], kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 7, &RegTR083_V3_7_Def, kTR083_Q4_RSE_V3_7_ModeDefaults, nullptr,
     &kFrom3_[6], kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 8, &RegTR083_V3_8_Def, kTR083_Q4_RSE_V3_8_ModeDefaults, nullptr,
     &kFrom3_[7], kCpu2},
    {kTr083Q4, "04.00", "04.99", 3, 9, &RegTR083_V3_9_Def, kTR083_Q4_RSE_V3_9_ModeDefaults, nullptr,
     &kFrom3_[8], kCpu2},
    {kTr083Q9, "05.00", "05.99", 2, 0, &CalibStructure_TR083_Q9_RSE_V2_0,
     kTR083_Q9_RSE_V2_0_ModeDefaults, nullptr, nullptr, kCpu2},
    {kTr083Q9, "05.00", "05.99", 2, 1, &CalibStructure_TR083_Q9_RSE_V2_0,
     kTR083_Q9_RSE_V2_1_ModeDefaults, nullptr, &kFrom2_0, kCpu2},
    {"^TR260.*", "03.14", "03.99", 2, 0, &RegTR260_V2_0_Def, kTR260_V2_0_ModeDefaults, nullptr,
     nullptr, kCpu2},
    {"^TR260.*", "03.14", "03.99", 2, 1, &RegTR260_V2_1_Def, kTR260_V2_1_ModeDefaults, nullptr,
     &kFrom2_0, kCpu2},
    {"^TR260.*", "04.00", "04.99", 3, 0, &RegTR260_V3_0_Def, kTR260_V3_0_ModeDefaults, nullptr,
     &kFrom2_1, kCpu2},
    {"^TV620.*", "02.00", "02.99", 1, 1, &RegTV620YV_LN_V1_1_Def, kTV620YV_LN_V1_1_ModeDefaults,
     nullptr, nullptr, kCpu1},
    {"^TV620.*", "03.00", "03.99", 2, 0, &RegTV620YV_LN_V2_0_Def, kTV620YV_LN_V2_0_ModeDefaults,
     nullptr, &kFrom1_1, kCpu1},
    {"^TV620.*", "03.00", "03.99", 2, 1, &RegTV620YV_LN_V2_1_Def, kTV620YV_LN_V2_1_ModeDefaults,
     nullptr, &kFrom2_0, kCpu1},
    {"^TV620.*", "06.00", "06.99", 2, 1, &RegTV620YV_LN_V2_1_Def, nullptr, nullptr, nullptr, kCpu1},
};
// Ties the list to 35 rows, so adding or dropping a row must change this count too.
static_assert(std::size(kRows) == 35);

// The function-local static builds the rows at the first call, reading each definition then rather
// than at static initialisation. Later calls return the same storage, so the span stays valid for
// the rest of the run. Its initialisation is thread-safe by the language's rules.
std::span<const CalibDataDesc> BuiltInTable() {
  static const std::vector<CalibDataDesc> rows = [] {
    std::vector<CalibDataDesc> built;
    for (const CalibCompatibilityColumns& columns : kRows)
      built.push_back(CalibCompatibilityRow(columns));
    return built;
  }();
  return rows;
}

// Holds only a view of the caller's rows, never a copy; while it is empty the built-in rows are
// used.
std::span<const CalibDataDesc> installed;

}  // namespace

// Starts from a full copy of the definition, then overwrites every row-specific field. Texts
// longer than their arrays are cut by CopyText.
CalibDataDesc CalibCompatibilityRow(const CalibCompatibilityColumns& columns) {
  // `definition` must point at a structure; each row of kRows gives one.
  CalibDataDesc row = *columns.definition;
  CopyText(row.model_pattern, columns.model_pattern);
  CopyText(row.cpu_version_from, columns.cpu_version_from);
  CopyText(row.cpu_version_to, columns.cpu_version_to);
  row.structure_version = columns.structure_version;
  row.defaults_version = columns.defaults_version;
  row.mode_defaults = columns.mode_defaults;
  row.forced_defaults_csv = columns.forced_defaults_csv;
  row.update_procedure = columns.update_procedure;
  row.associated_fw_type = columns.association.fw_type;
  row.associated_qz_fw_type = columns.association.qz_fw_type;
  row.device_unit_selector = columns.association.device_unit_selector;
  CopyText(row.ffs_file_name, columns.association.ffs_file_name);
  return row;
}

std::span<const CalibDataDesc> GetCalibCompatibilityTable() {
  // Installed rows replace the built-in table wholly; the two are never merged.
  return installed.empty() ? BuiltInTable() : installed;
}

std::span<const CalibDataDesc> SetCalibCompatibilityTable(std::span<const CalibDataDesc> rows) {
  // The replaced span is returned so the caller can put it back.
  const std::span<const CalibDataDesc> previous = installed;
  installed = rows;
  return previous;
}

bool CalibPatternFindsModel(const CalibDataDesc& row, const char* model) {
  if (model == nullptr) return false;
  // The pattern is compiled on every call. A pattern that is not valid ECMAScript makes std::regex
  // throw std::regex_error, and regex_search finds it anywhere unless it begins with "^".
  const std::regex pattern(row.model_pattern, std::regex::ECMAScript);
  return std::regex_search(model, pattern);
}
