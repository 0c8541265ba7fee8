// Self-checks of the internal_tests operation word: consistency checks of the
// built-in tables and data, so that a build with a damaged table never reaches a
// camera.

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CommandLineOptions.h"
#include "FW_Updater.h"
#include "FrontEnd.h"
#include "common/text_exception.h"
#include "data_updaters/CalibCompatibilityTable.h"
#include "data_updaters/CalibDataPage.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibForcedDefaults.h"
#include "data_updaters/CalibPacking.h"
#include "firmware/update/fw_update_lib/api/ModelSteps.h"

namespace {

[[noreturn]] void Fail(const char* check, const std::string& detail) {
  throw TextException(std::string("internal test ") + check + " failed: " + detail);
}

void CheckFirmwareTypeTable() {
  std::set<std::string> names;
  std::set<int32_t> ids;
  for (const FirmwareTypeEntry& entry : kFirmwareTypes) {
    if (entry.id == FW_TYPE_NONE) Fail("FirmwareTypeTable", "row without id");
    if (!names.insert(entry.name).second) Fail("FirmwareTypeTable", entry.name);
    if (!ids.insert(entry.id).second) Fail("FirmwareTypeTable", entry.name);
    if (FW_Updater::FindFirmwareTypeByName(entry.name).id != entry.id)
      Fail("FirmwareTypeTable", entry.name);
    if (std::strcmp(FW_Updater::GetFirmwareTypeName(entry.id), entry.name) != 0)
      Fail("FirmwareTypeTable", entry.name);
  }
}

void CheckOptionTable() {
  std::set<std::string> names;
  std::set<int32_t> ids;
  for (const OptionEntry& entry : kOptionTable) {
    if (std::strncmp(entry.name, "--", 2) != 0) Fail("OptionTable", entry.name);
    if (!names.insert(entry.name).second || !ids.insert(entry.id).second)
      Fail("OptionTable", entry.name);
    if (entry.id < 1 || entry.id > static_cast<int32_t>(kOptionCount))
      Fail("OptionTable", entry.name);
  }
}

// Every built-in mode-defaults image must unpack into its row's template and pack
// back to the same bytes, page by page, each page naming its own mode (and, on
// 512-byte pages, passing its check byte): a damaged image or template would
// otherwise reach cameras as their factory defaults.
void CheckCalibModeDefaults() {
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    if (row.mode_defaults == nullptr) continue;
    const std::string name = std::string(row.model_pattern) + " " +
                             std::to_string(row.structure_version) + "." +
                             std::to_string(row.defaults_version);
    std::vector<uint8_t> packed(row.packed_page_size);
    for (uint32_t page = 0; page < row.pages_count; ++page) {
      const uint8_t* image = row.mode_defaults + page * row.packed_page_size;
      if (row.packed_page_size == kSchemeBPageSize && !IsSchemeBPageValid(image))
        Fail("CalibModeDefaults", name + " page " + std::to_string(page) + " check byte");
      std::vector<calib_field_t> fields(row.field_template, row.field_template + row.fields_count);
      if (!row.Unpack(image, fields.data())) Fail("CalibModeDefaults", name);
      row.Pack(packed.data(), fields.data());
      if (std::memcmp(packed.data(), image, packed.size()) != 0)
        Fail("CalibModeDefaults", name + " page " + std::to_string(page));
      bool mode_named = false;
      for (const calib_field_t& field : fields)
        if (field.name != nullptr && std::strcmp(field.name, "Mode_ID") == 0)
          mode_named = field.value == 0x5A00 + page;
      if (!mode_named) Fail("CalibModeDefaults", name + " page " + std::to_string(page) + " mode");
    }
  }
}

std::string RowName(const CalibDataDesc& row) {
  return std::string(row.model_pattern) + " " + std::to_string(row.structure_version) + "." +
         std::to_string(row.defaults_version);
}

// A model name the row's pattern finds: the pattern's literal parts.
std::string ExampleModel(const CalibDataDesc& row) {
  std::string model = std::regex_replace(row.model_pattern, std::regex(R"(\^|\.\*)"), "");
  if (!CalibPatternFindsModel(row, model.c_str()))
    Fail("CalibDefinitions", RowName(row) + " model");
  return model;
}

// Every definition of the table, on its own factory data: the defaults of its
// versions exist and unpack, the forced defaults name fields of the
// template, and a row's update procedure finds the version it updates from and
// converts that version's factory data (its page mappings within the pages,
// its field selections naming fields of both templates).
void CheckCalibDefinitions() {
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    const std::string name = RowName(row);
    const std::string model = ExampleModel(row);
    CalibPages defaults;
    try {
      CalibDataStructureConverter::LoadAndUnpackDstModeDefaults(model.c_str(), row, defaults);
    } catch (const TextException& e) {
      Fail("CalibDefinitions", name + " defaults: " + e.what());
    }
    if (row.forced_defaults_csv != nullptr) {
      // A name the template does not have would keep nothing at its default.
      const CalibForcedDefaults forced(row.forced_defaults_csv);
      std::set<std::string> names;
      for (uint32_t i = 0; i < row.fields_count; ++i)
        if (row.field_template[i].name != nullptr) names.insert(row.field_template[i].name);
      size_t found = 0;
      for (uint32_t p = 0; p < row.pages_count; ++p)
        for (const std::string& field : names) found += forced.Contains(p, field) ? 1 : 0;
      if (found != forced.size()) Fail("CalibDefinitions", name + " forced defaults");
    }
    if (row.update_procedure == nullptr) continue;
    const CalibUpdateProcedure& procedure = *row.update_procedure;
    CalibDataDesc source{};
    if (!CalibDataStructureConverter::GetCurrentCalibInfo(&source, model.c_str(),
                                                          procedure.from_structure_version,
                                                          procedure.from_defaults_version))
      Fail("CalibDefinitions", name + " has no version to update from");
    try {
      CalibDataStructureConverter converter;
      converter.SetCameraModel(model.c_str());
      converter.SetCurrentCpuFirmwareVersion(row.cpu_version_from);
      converter.SetPreparedCpuFirmwareVersion(row.cpu_version_from);
      converter.CreatePartition();
      converter.SetCalibrationDataStructureVersion(source.structure_version);
      converter.SetCameraModeDefaultsVersion(source.defaults_version);
      converter.UnpackSensorModesDefaultsData();
      converter.RunUpdateProcedure(row);
    } catch (const TextException& e) {
      Fail("CalibDefinitions", name + " update: " + e.what());
    }
  }
}

struct InternalTest {
  const char* name;
  void (*run)();
};

constexpr InternalTest kInternalTests[] = {
    {"FirmwareBinaries", CheckFirmwareBinaries}, {"FirmwareTypeTable", CheckFirmwareTypeTable},
    {"OptionTable", CheckOptionTable},           {"CalibModeDefaults", CheckCalibModeDefaults},
    {"CalibDefinitions", CheckCalibDefinitions},
};

}  // namespace

void RunInternalTests() {
  for (const InternalTest& test : kInternalTests) test.run();
}
