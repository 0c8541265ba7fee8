#include "CalibCompatibilityTable.h"

#include <regex>
#include <vector>

#include "models/tv450/Tv450Definitions.h"
#include "models/tv450/Tv450ModeDefaults.h"

namespace {

template <size_t N>
void CopyText(char (&to)[N], const char* from) {
  size_t i = 0;
  for (; from != nullptr && from[i] != '\0' && i + 1 < N; ++i) to[i] = from[i];
  for (; i < N; ++i) to[i] = '\0';
}

constexpr CalibFirmwareAssociation kCpu1 = {1, 2, 6, "File_FW_CPU1"};

// The rows in the order they are searched.
constexpr CalibCompatibilityColumns kRows[] = {
    {"^TV450.*T-LN-W.*", "01.02", "03.99", 2, 1, &RegTV450KT_LN_W_V2_1_Def,
     kTV450KT_LN_V2_1_ModeDefaults, nullptr, kCpu1},
    {"^TV450.*T-LN-W.*", "01.02", "03.99", 2, 2, &RegTV450KT_LN_W_V2_2_Def,
     kTV450KT_LN_V2_2_ModeDefaults, nullptr, kCpu1},
    {"^TV450.*T-LN-W.*", "01.02", "03.99", 2, 3, &RegTV450KT_LN_W_V2_3_Def,
     kTV450KT_LN_V2_3_ModeDefaults, nullptr, kCpu1},
    {"^TV450.*T-LN-H.*", "01.02", "03.99", 2, 1, &RegTV450KT_LN_H_V2_1_Def,
     kTV450KT_LN_V2_1_ModeDefaults, nullptr, kCpu1},
    {"^TV450.*T-LN-H.*", "01.02", "03.99", 2, 2, &RegTV450KT_LN_H_V2_2_Def,
     kTV450KT_LN_V2_2_ModeDefaults, nullptr, kCpu1},
    {"^TV450.*T-LN-H.*", "01.02", "03.99", 2, 3, &RegTV450KT_LN_H_V2_3_Def,
     kTV450KT_LN_V2_3_ModeDefaults, nullptr, kCpu1},
};

std::span<const CalibDataDesc> BuiltInTable() {
  static const std::vector<CalibDataDesc> rows = [] {
    std::vector<CalibDataDesc> built;
    for (const CalibCompatibilityColumns& columns : kRows)
      built.push_back(CalibCompatibilityRow(columns));
    return built;
  }();
  return rows;
}

std::span<const CalibDataDesc> installed;

}  // namespace

CalibDataDesc CalibCompatibilityRow(const CalibCompatibilityColumns& columns) {
  CalibDataDesc row = *columns.definition;
  CopyText(row.model_pattern, columns.model_pattern);
  CopyText(row.cpu_version_from, columns.cpu_version_from);
  CopyText(row.cpu_version_to, columns.cpu_version_to);
  row.structure_version = columns.structure_version;
  row.defaults_version = columns.defaults_version;
  row.mode_defaults = columns.mode_defaults;
  row.forced_defaults_csv = columns.forced_defaults_csv;
  row.associated_fw_type = columns.association.fw_type;
  row.associated_qz_fw_type = columns.association.qz_fw_type;
  row.device_unit_selector = columns.association.device_unit_selector;
  CopyText(row.ffs_file_name, columns.association.ffs_file_name);
  return row;
}

std::span<const CalibDataDesc> GetCalibCompatibilityTable() {
  return installed.empty() ? BuiltInTable() : installed;
}

std::span<const CalibDataDesc> SetCalibCompatibilityTable(std::span<const CalibDataDesc> rows) {
  const std::span<const CalibDataDesc> previous = installed;
  installed = rows;
  return previous;
}

bool CalibPatternFindsModel(const CalibDataDesc& row, const char* model) {
  if (model == nullptr) return false;
  const std::regex pattern(row.model_pattern, std::regex::ECMAScript);
  return std::regex_search(model, pattern);
}
