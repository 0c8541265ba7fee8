#include "CalibratedCamera.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "common/text_exception.h"
#include "data_updaters/CalibCompatibilityTable.h"
#include "data_updaters/CalibDataPage.h"
#include "data_updaters/CalibDataStructureConverter.h"

namespace qzcamsim {
namespace {

constexpr uint32_t kImageSize = 0x10000;
constexpr uint32_t kRecordOffset = 0xFE00;
constexpr uint32_t kRecordSize = 180;
// Calibration words changed on each page of a calibrated camera.
constexpr int kCalibratedWordsPerPage = 4;
// Public value types: none, and PGA gains (only the gain table's values exist).
constexpr uint32_t kNoValue = 0;
constexpr uint32_t kGain = 6;
// Steps of a calibrated value away from its default, by public type: volts and
// decibels in thousandths or hundredths move by tens of their unit.
constexpr int32_t StepOf(uint32_t type) {
  return type == 2 || type == 3 ? 10 : 1;
}

struct Versions {
  uint8_t structure;
  uint8_t defaults;
};

Versions ParseVersions(const std::string& text) {
  unsigned structure = 0;
  unsigned defaults = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u.%u%c", &structure, &defaults, &end) != 2 || structure > 255 ||
      defaults > 255)
    throw std::runtime_error("bad EEPROM version " + text + " (S.D, e.g. 2.1)");
  return {static_cast<uint8_t>(structure), static_cast<uint8_t>(defaults)};
}

void RequireModel(const std::string& model) {
  if (!CalibDataStructureConverter::IsCameraModelSupported(model.c_str()))
    throw std::runtime_error("no calibration data is defined for model " + model);
}

CalibDataDesc Definition(const std::string& model, const std::string& version) {
  RequireModel(model);
  const Versions v = ParseVersions(version);
  CalibDataDesc desc{};
  bool found = false;
  for (const CalibDataDesc& row : GetCalibCompatibilityTable())
    if (row.structure_version == v.structure && row.defaults_version == v.defaults &&
        CalibPatternFindsModel(row, model.c_str())) {
      desc = row;
      found = true;
    }
  if (!found)
    throw std::runtime_error("model " + model + " has no calibration data version " + version);
  return desc;
}

// The fields the calibration summary shows (and a CSV update sets); none for
// a definition without a summary.
std::set<std::string> SummaryNames(const CalibDataDesc& desc,
                                   const std::vector<calib_field_t>& fields) {
  std::set<std::string> names;
  try {
    desc.Initialize();
    std::vector<calib_data_entry> items;
    desc.GetCalibData(fields.data(), items, true);
    for (const calib_data_entry& item : items) names.insert(item.name);
  } catch (const TextException&) {
    names.clear();
  }
  return names;
}

// Moves a few calibration words of the page (the word list, after the register
// chain) off their defaults, through their public values so that each stored
// value is one the camera's calibration could have written. Words the summary
// shows come first: those are what calibration tunes and what an operator sees.
void Calibrate(const CalibDataDesc& desc, std::vector<calib_field_t>& fields, uint32_t page) {
  const std::set<std::string> shown = SummaryNames(desc, fields);
  size_t i = 0;
  while (i < fields.size() && fields[i].descriptor != 0) ++i;  // the register chain
  int changed = 0;
  for (++i; i < fields.size() && fields[i].descriptor != 0 && changed < kCalibratedWordsPerPage;
       ++i) {
    calib_field_t& field = fields[i];
    if (field.name == nullptr || std::strcmp(field.name, "Mode_ID") == 0 ||
        std::strstr(field.name, "No use") != nullptr ||
        (!shown.empty() && shown.count(field.name) == 0))
      continue;
    const uint32_t type = desc.GetFieldType(field);
    if (type == kNoValue || type == kGain) continue;
    const uint32_t original = field.value;
    const int32_t value = desc.GetFieldValue(field);
    for (int32_t delta = 1 + static_cast<int32_t>((page + changed) % 5);
         delta < 100 && field.value == original; ++delta)
      desc.SetFieldValue(value + delta * StepOf(type), field);
    if (field.value != original) ++changed;
  }
}

}  // namespace

std::vector<uint8_t> MakeEepromImage(const std::string& model, const std::string& version,
                                     bool calibrated) {
  const CalibDataDesc desc = Definition(model, version);
  std::vector<uint8_t> image(kImageSize, 0xFF);
  try {
    CalibPages pages;
    CalibDataStructureConverter::LoadAndUnpackDstModeDefaults(model.c_str(), desc, pages);
    for (uint32_t p = 0; p < pages.size(); ++p) {
      std::vector<calib_field_t>& fields = pages[p]->unpacked_data;
      if (calibrated) Calibrate(desc, fields, p);
      desc.Pack(image.data() + size_t{p} * desc.packed_page_size, fields.data());
    }
    CalibDataStructureConverter record;
    record.AllocateCacheIfNeeded();
    record.CreatePartition();
    record.SetCalibrationDataStructureVersion(desc.structure_version);
    record.SetCameraModeDefaultsVersion(desc.defaults_version);
    record.GetRawData(image.data() + kRecordOffset, kRecordSize, CALIB_DATA_PARTITION_TABLE);
  } catch (const TextException& e) {
    throw std::runtime_error(e.what());
  }
  return image;
}

std::string CpuVersionOfEepromVersion(const std::string& model, const std::string& version) {
  const CalibDataDesc desc = Definition(model, version);
  for (const CalibDataDesc& row : GetCalibCompatibilityTable())
    if (row.structure_version == desc.structure_version &&
        row.defaults_version == desc.defaults_version && CalibPatternFindsModel(row, model.c_str()))
      return row.cpu_version_from;
  return {};
}

void SetCalibratedCameraSettings(nlohmann::json& settings, const std::string& model,
                                 const std::string& cpu_version) {
  RequireModel(model);
  uint32_t fw_type = 0;
  uint32_t version_selector = 0;
  uint32_t unit = 0;
  CalibDataStructureConverter::GetAssociatedFwType(model.c_str(), &fw_type);
  CalibDataStructureConverter::GetAssocQzFwType(model.c_str(), &version_selector);
  CalibDataStructureConverter::GetAccocDevUnitSelector(model.c_str(), &unit);
  if (!cpu_version.empty()) {
    settings["versions"]["mcu" + std::to_string(fw_type)] = cpu_version;
    settings["version_units"][std::to_string(version_selector)] = cpu_version;
  }
  // The bootloaders of the calibration CPU, in registers 0 (main) and 1 (aux)
  // of its device unit: the TR family's of version 3.1.1, the others' 3.1.61;
  // the TV620 has no aux bootloader.
  const bool tr_family = model.rfind("TR", 0) == 0;
  const int main_version = tr_family ? 0x30101 : 0x30161;
  const int aux_version = model == "TV620YV-LN-HC-PW-ZMB" ? 0 : main_version;
  nlohmann::json& registers = settings["units"][std::to_string(unit)];
  registers["0"] = main_version;
  registers["1"] = aux_version;
}

}  // namespace qzcamsim
