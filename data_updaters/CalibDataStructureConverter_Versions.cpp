// Version texts and the searches of the compatibility table.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "CalibCompatibilityTable.h"
#include "CalibDataStructureConverter.h"
#include "CalibError.h"
#include "common/version_text.h"

namespace {

// Answers the questions asked of the compatibility table: which row a CPU firmware version falls
// in for the model, which structure and defaults versions that allows, whether versions or models
// are supported, and which firmware type, device selector and file name go with a model. Version
// texts are read into major and minor numbers and compared as pairs, major first. Rows are matched
// by model pattern together with an inclusive firmware range or an exact version pair. Searches
// for one description keep the last matching row, while the association queries use the first row
// that finds the model.
struct VersionPair {
  int64_t major = 0;
  int64_t minor = 0;
  auto operator<=>(const VersionPair&) const = default;
};

// Two decimals separated by "."; a missing part counts 0.
VersionPair ReadVersion(const char* text) {
  // Only the leading numbers count, so a missing or odd part does not throw here, unlike in
  // SplitVersionString.
  const qz::VersionText version = qz::ReadVersionText(text, qz::VersionRule::kLeadingNumbers);
  return {version.major, version.minor};
}

// The first row whose pattern finds the model, for the association queries.
const CalibDataDesc& FirstRowForModel(const char* operation, const char* model) {
  // A null model and a model no row finds both throw, with different messages.
  if (model == nullptr) ThrowCDSError(operation, "Input value is not valid.");
  for (const CalibDataDesc& row : GetCalibCompatibilityTable())
    if (CalibPatternFindsModel(row, model)) return row;
  ThrowCDSError(operation, "Value is not defined.");
}

}  // namespace

void CalibDataStructureConverter::SplitVersionString(const char* version, int32_t* major,
                                                     int32_t* minor) {
  if (version == nullptr) ThrowCDSError("SplitVersionString ERROR", "Invalid version string");
  if (major == nullptr) ThrowCDSError("SplitVersionString ERROR", "Invalid major version pointer");
  if (minor == nullptr) ThrowCDSError("SplitVersionString ERROR", "Invalid minor version pointer");
  const qz::VersionText read = qz::ReadVersionText(version, qz::VersionRule::kTwoNumbers);
  // A text that does not split into two parts and one whose parts are not numbers raise the same
  // message; only the second adds the text.
  if (read.fault == qz::VersionText::Fault::kNotTwoParts)
    ThrowCDSError("SetCameraDataVersion", "Version string does not contain major/minor definition");
  // Parts that hold no number are no major/minor definition either.
  if (!read.ok())
    ThrowCDSError("SetCameraDataVersion", "Version string does not contain major/minor definition",
                  version);
  *major = static_cast<int32_t>(read.major);
  *minor = static_cast<int32_t>(read.minor);
}

bool CalibDataStructureConverter::IsVersionInRange(const char* version, const char* from,
                                                   const char* to) {
  if (version == nullptr) ThrowCDSError("IsVersionInRange ERROR", "Invalid current version string");
  if (from == nullptr)
    ThrowCDSError("IsVersionInRange ERROR", "ThrowCDSError invalid version from string");
  if (to == nullptr) ThrowCDSError("IsVersionInRange ERROR", "Invalid version to string");
  const VersionPair current = ReadVersion(version);
  // Both ends of the range are inclusive and each pair is compared major first, then minor, as
  // numbers: 1.5 lies within 1.2 to 1.10 because 5 <= 10.
  return ReadVersion(from) <= current && current <= ReadVersion(to);
}

bool CalibDataStructureConverter::UpdateCurrentCalibDataDesc() {
  // The description is cached; once it is set, later calls neither look it up again nor notice
  // changed versions.
  if (current_desc_) return true;
  try {
    current_desc_ = std::make_unique<CalibDataDesc>();
  } catch (const std::bad_alloc&) {
    ThrowCDSError("UpdateCurrentCalibDataDesc",
                  "Failed to allocate local calibration data description instance");
  }
  if (GetCurrentCalibInfo(current_desc_.get(), model_name_.c_str(), structure_version_,
                          defaults_version_))
    return true;
  // On failure the cache is dropped, so the next call looks the row up again.
  current_desc_.reset();
  return false;
}

bool CalibDataStructureConverter::GetCurrentCalibInfo(CalibDataDesc* description, const char* model,
                                                      uint8_t structure_version,
                                                      uint8_t defaults_version) {
  if (description == nullptr || model == nullptr)
    ThrowCDSError("GetCurrentCalibInfo", "Invalid input parameters");
  if (*model == '\0') ThrowCDSError("GetCurrentCalibInfo", "Model name is not defined");
  const CalibDataDesc* found = nullptr;
  // No early exit: when several rows match, the last one in the table is copied.
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    if (row.structure_version == structure_version && row.defaults_version == defaults_version &&
        CalibPatternFindsModel(row, model))
      found = &row;
  }
  // Reports the problem and returns false without throwing, and leaves the description unchanged.
  if (found == nullptr) {
    ReportCDSError("GetCurrentCalibInfo", "CDS definition not available",
                   StringPrintf("%s %02d.%02d", model, structure_version, defaults_version));
    return false;
  }
  *description = *found;
  return true;
}

const CalibDataDesc* CalibDataStructureConverter::FindRowForCpu(const char* version) const {
  const CalibDataDesc* found = nullptr;
  // As in GetCurrentCalibInfo, the last row that matches wins; null when none does. A null version
  // throws inside IsVersionInRange.
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    if (IsVersionInRange(version, row.cpu_version_from, row.cpu_version_to) &&
        CalibPatternFindsModel(row, model_name_.c_str()))
      found = &row;
  }
  return found;
}

uint8_t CalibDataStructureConverter::VersionForCurrentCpu(const char* operation, bool structure) {
  if (model_name_.empty()) ThrowCDSError(operation, "Model name is not defined");
  if (current_cpu_fw_.empty()) ThrowCDSError(operation, "Current firmware version is not defined");
  const CalibDataDesc* row = FindRowForCpu(current_cpu_fw_.c_str());
  if (row == nullptr)
    ThrowCDSError(operation, "Missing EEPROM data structure definition",
                  model_name_ + " and current CPU firmware " + current_cpu_fw_);
  // The flag picks which of the two numbers of the found row is returned.
  return structure ? row->structure_version : row->defaults_version;
}

uint8_t CalibDataStructureConverter::GetEepromDataStructVersionForCurrentCpu() {
  return VersionForCurrentCpu("GetEepromDataStructVersionForCurrentCpu", true);
}

uint8_t CalibDataStructureConverter::GetCameraModeDefaultsVersionForCurrentCpu() {
  return VersionForCurrentCpu("GetCameraModeDefaultsVersionForCurrentCpu", false);
}

std::vector<std::pair<uint8_t, uint8_t>>
CalibDataStructureConverter::GetEepromDataVersionsForCurrentCpu() {
  constexpr const char* kOperation = "GetEepromDataVersionsForCurrentCpu";
  if (model_name_.empty()) ThrowCDSError(kOperation, "Model name is not defined");
  if (current_cpu_fw_.empty()) ThrowCDSError(kOperation, "Current firmware version is not defined");
  std::vector<std::pair<uint8_t, uint8_t>> versions;
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    if (!IsVersionInRange(current_cpu_fw_.c_str(), row.cpu_version_from, row.cpu_version_to) ||
        !CalibPatternFindsModel(row, model_name_.c_str()))
      continue;
    const std::pair<uint8_t, uint8_t> version(row.structure_version, row.defaults_version);
    // Each pair appears once, in the order its first row appears in the table.
    if (std::find(versions.begin(), versions.end(), version) == versions.end())
      versions.push_back(version);
  }
  return versions;
}

// Returns at the first row that finds the model and covers the version; no current firmware is
// needed.
bool CalibDataStructureConverter::IsCpuFirmwareVersionSupported(const char* version) {
  if (model_name_.empty())
    ThrowCDSError("IsCpuFirmwareVersionSupported", "Model name is not defined");
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    if (IsVersionInRange(version, row.cpu_version_from, row.cpu_version_to) &&
        CalibPatternFindsModel(row, model_name_.c_str()))
      return true;
  }
  return false;
}

bool CalibDataStructureConverter::IsEEPROMStructModeDefaultsVersionSupported(
    uint8_t structure_version, uint8_t defaults_version) {
  // Unlike the check above, this one also needs the current firmware, since the pair must belong
  // to a row whose range covers it.
  if (model_name_.empty())
    ThrowCDSError("IsEEPROMStructModeDefaultsVersionSupported", "Model name is not defined");
  if (current_cpu_fw_.empty())
    ThrowCDSError("IsEEPROMStructModeDefaultsVersionSupported",
                  "Current firmware version is not defined");
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    if (row.structure_version == structure_version && row.defaults_version == defaults_version &&
        IsVersionInRange(current_cpu_fw_.c_str(), row.cpu_version_from, row.cpu_version_to) &&
        CalibPatternFindsModel(row, model_name_.c_str()))
      return true;
  }
  return false;
}

bool CalibDataStructureConverter::IsCameraModelSupported(const char* model) {
  // A null model gives false instead of throwing, unlike the association queries below.
  if (model == nullptr) return false;
  for (const CalibDataDesc& row : GetCalibCompatibilityTable())
    if (CalibPatternFindsModel(row, model)) return true;
  return false;
}

void CalibDataStructureConverter::GetAssociatedFwType(const char* model, uint32_t* fw_type) {
  if (fw_type == nullptr) ThrowCDSError("GetAssociatedFwType", "Input value is not valid.");
  *fw_type = FirstRowForModel("GetAssociatedFwType", model).associated_fw_type;
}

void CalibDataStructureConverter::GetAssocQzFwType(const char* model, uint32_t* qz_fw_type) {
  if (qz_fw_type == nullptr) ThrowCDSError("GetAssocQzFwType", "Input value is not valid.");
  *qz_fw_type = FirstRowForModel("GetAssocQzFwType", model).associated_qz_fw_type;
}

void CalibDataStructureConverter::GetAccocDevUnitSelector(const char* model, uint32_t* selector) {
  if (selector == nullptr) ThrowCDSError("GetAccocDevUnitSelector", "Input value is not valid.");
  *selector = FirstRowForModel("GetAccocDevUnitSelector", model).device_unit_selector;
}

void CalibDataStructureConverter::GetAssocFfsFileName(const char* model, char* buffer,
                                                      uint32_t length) {
  if (buffer == nullptr) ThrowCDSError("GetAssocFfsFileName", "Input value is not valid.");
  const char* name = FirstRowForModel("GetAssocFfsFileName", model).ffs_file_name;
  // The terminator counts, so a name of 8 characters needs a length of at least 9; nothing is
  // written when it does not fit.
  const size_t needed = std::strlen(name) + 1;
  if (needed > length) ThrowCDSError("GetAssocFfsFileName", "Input buffer is too small.");
  std::memcpy(buffer, name, needed);
}
