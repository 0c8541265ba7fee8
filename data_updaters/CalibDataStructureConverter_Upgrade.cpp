// Structure upgrades: whether the data must follow a new CPU firmware, the steps
// that take it there, the conversion of the pages in each step and the backups.

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CalibCompatibilityTable.h"
#include "CalibDataStructureConverter.h"
#include "CalibError.h"
#include "CalibForcedDefaults.h"
#include "common/file_name_text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

// Moves the converter's calibration pages from the structure and defaults versions they hold to
// the ones the prepared CPU firmware expects. UpgradeData checks that both firmwares have table
// rows, asks GetUpgradeSteps for the chain of table rows leading to the target, and refuses the
// upgrade unless the chain ends there and every step has a procedure. Each step writes a backup,
// then RunUpdateProcedure builds a CameraDataUpdateContext and RunCameraDataUpdate fills the
// target pages from the converter's pages. Those pages are then overwritten with the new layout.
// The stored versions move one step at a time, so every backup is named after the versions the
// data holds at that moment.
constexpr char kBackupDirectory[] = "EEPROM_Backup";

std::string VersionText(uint8_t structure, uint8_t defaults) {
  return StringPrintf("%02d.%02d", structure, defaults);
}

// Deep copy: each page is copied into its own new object, so changing a copy leaves the source
// pages untouched.
CalibPages CopyPages(const CalibPages& pages) {
  CalibPages copy;
  copy.reserve(pages.size());
  for (const auto& page : pages) copy.push_back(std::make_unique<CalibDataPage>(*page));
  return copy;
}

bool SameVersions(const CalibDataDesc& a, const CalibDataDesc& b) {
  return a.structure_version == b.structure_version && a.defaults_version == b.defaults_version;
}

// Fills the description for the model at the given versions, or throws; GetCurrentCalibInfo on its
// own only reports and returns false.
void RequireCalibInfo(CalibDataDesc& description, const std::string& model, uint8_t structure,
                      uint8_t defaults) {
  if (!CalibDataStructureConverter::GetCurrentCalibInfo(&description, model.c_str(), structure,
                                                        defaults))
    ThrowCDSError("UpgradeData", "CDS definition not available",
                  model + " " + VersionText(structure, defaults));
}

// Both indexes must lie below the page count for either method; only "range" also needs from <=
// to. Any method other than "range" or "page" is refused.
void CheckMapping(const mode_map_t& mapping, uint32_t pages_count) {
  constexpr const char* kOperation = "RunCameraDataUpdate";
  if (mapping.from >= pages_count)
    ThrowCDSError(kOperation, "Invalid page index value 'from' provided");
  if (mapping.to >= pages_count)
    ThrowCDSError(kOperation, "Invalid page index value 'to' provided");
  if (mapping.method == "range") {
    if (mapping.from > mapping.to)
      ThrowCDSError(kOperation, "Invalid page range definition provided",
                    StringPrintf("curr. %d, max. %d", mapping.from, mapping.to));
  } else if (mapping.method != "page") {
    ThrowCDSError(kOperation, "Unknown mapping method used in definition", mapping.method);
  }
}

// The field array of a new target page: a copy of the target defaults page.
std::vector<calib_field_t> TargetDefaults(const CameraDataUpdateContext& context, uint32_t page,
                                          const char* operation) {
  // Copying the vector is the step that can fail for lack of memory; that failure leaves as a CDS
  // error.
  try {
    return context.target_defaults_pages[page]->unpacked_data;
  } catch (const std::bad_alloc&) {
    ThrowCDSError(operation, "Failed to allocate buffer for unpacked data update");
  }
}

// Pages of the step; indexes outside them are refused.
void CheckPages(const CameraDataUpdateContext& context, uint32_t source_page,
                uint32_t target_page) {
  // Source indexes are checked against both the converter's pages and the old defaults, because
  // DoPageUpdate reads from both of them.
  if (context.source_pages == nullptr || source_page >= context.source_pages->size() ||
      source_page >= context.source_defaults_pages.size())
    ThrowCDSError("RunCameraDataUpdate", "Invalid page index value 'from' provided");
  if (target_page >= context.target_pages.size() ||
      target_page >= context.target_defaults_pages.size())
    ThrowCDSError("RunCameraDataUpdate", "Invalid page index value 'to' provided");
}

CalibDataPage& UnpackedSourcePage(CameraDataUpdateContext& context, uint32_t page) {
  CalibDataPage& source = *(*context.source_pages)[page];
  // Unpacks in place, so the converter's own page is left unpacked even when the step fails later.
  if (source.IsPacked()) source.UnpackWith(context.source_desc);
  return source;
}

void SetTargetFields(CameraDataUpdateContext& context, uint32_t page,
                     std::vector<calib_field_t> fields) {
  CalibDataPage& target = *context.target_pages[page];
  target.unpacked_data = std::move(fields);
  // A zero flag marks the page as holding unpacked data only.
  target.packed_flag = 0;
}

// Whether `fields` are the entries of the description's template (its names).
bool HasTemplateEntries(const std::vector<calib_field_t>& fields, const CalibDataDesc& desc) {
  // Only the names are compared, position by position; values may differ.
  if (fields.size() != desc.fields_count) return false;
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name != desc.field_template[i].name) return false;
  return true;
}

// For each target entry, the source entries of the same name.
std::vector<std::vector<uint32_t>> SameNames(const std::vector<calib_field_t>& source,
                                             const std::vector<calib_field_t>& target) {
  // Keys are views into the source names, so the map is only valid while the source entries live;
  // entries with no name are left out.
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_name;
  for (uint32_t j = 0; j < source.size(); ++j)
    if (source[j].name != nullptr) by_name[source[j].name].push_back(j);
  // Duplicate source names give several indexes, in source order. For example, source names A, B,
  // A and target names B, A give {1} and {0, 2}.
  std::vector<std::vector<uint32_t>> same(target.size());
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i].name == nullptr) continue;
    const auto found = by_name.find(target[i].name);
    if (found != by_name.end()) same[i] = found->second;
  }
  return same;
}

bool NameIs(const calib_field_t& field, const std::string& name) {
  // An entry with no name never matches, not even an empty one.
  return field.name != nullptr && name == field.name;
}

}  // namespace

bool CalibDataStructureConverter::ReportMissingRow(const char* operation, const char* which,
                                                   const std::string& version) {
  std::printf("%s - missing EEPROM data structure definition for %s and %s CPU firmware %s\n",
              operation, model_name_.c_str(), which, version.c_str());
  // Always returns false, so callers can return its result directly.
  return false;
}

bool CalibDataStructureConverter::IsDataUpgradePossible() {
  constexpr const char* kOperation = "IsDataUpgradePossible";
  CheckDefined(kOperation);
  if (FindRowForCpu(current_cpu_fw_.c_str()) == nullptr)
    return ReportMissingRow(kOperation, "current", current_cpu_fw_);
  if (FindRowForCpu(prepared_cpu_fw_.c_str()) == nullptr)
    return ReportMissingRow(kOperation, "new", prepared_cpu_fw_);
  return true;
}

bool CalibDataStructureConverter::IsDataUpgradeNeeded() {
  constexpr const char* kOperation = "IsDataUpgradeNeeded";
  CheckDefined(kOperation);
  const CalibDataDesc* prepared = FindRowForCpu(prepared_cpu_fw_.c_str());
  if (prepared == nullptr) return ReportMissingRow(kOperation, "new", prepared_cpu_fw_);
  // True when either number differs, including a downgrade; false also when the new firmware has
  // no row, after a message.
  return prepared->structure_version != structure_version_ ||
         prepared->defaults_version != defaults_version_;
}

std::vector<CalibDataDesc> CalibDataStructureConverter::GetUpgradeSteps() {
  CheckDefined("GetUpgradeSteps");
  std::vector<CalibDataDesc> steps;
  const CalibDataDesc* target = FindRowForCpu(prepared_cpu_fw_.c_str());
  // An empty list when the prepared firmware has no row; UpgradeData treats that the same way as a
  // chain that does not arrive.
  if (target == nullptr) return steps;
  uint8_t structure = structure_version_;
  uint8_t defaults = defaults_version_;
  // The two numbers are compared one by one, not as a pair: a row with a higher
  // defaults version is a step even when its structure version is lower.
  for (const CalibDataDesc& row : GetCalibCompatibilityTable()) {
    // Rows are read in table order, so the table's order sets the order of the steps.
    if (!CalibPatternFindsModel(row, model_name_.c_str())) continue;
    // A row is skipped only when neither number is higher. From 02.03, a row 02.04 is taken, a row
    // 01.05 is taken, and a row 02.03 is skipped.
    if (structure >= row.structure_version && defaults >= row.defaults_version) continue;
    steps.push_back(row);
    // The walk stops at the first taken row with exactly the target versions; later rows are never
    // steps.
    if (SameVersions(row, *target)) break;
    structure = row.structure_version;
    defaults = row.defaults_version;
  }
  return steps;
}

void CalibDataStructureConverter::UpgradeData() {
  constexpr const char* kOperation = "UpgradeData";
  CheckPagesLoaded(kOperation);
  // When the new firmware has no row, IsDataUpgradeNeeded already returns false, so this "not
  // needed" error is the one that is raised.
  if (!IsDataUpgradeNeeded()) ThrowCDSText("UpgradeData - Upgrade Not needed");
  if (!IsDataUpgradePossible()) ThrowCDSText("UpgradeData - Upgrade Not possible");
  // Not null here: IsDataUpgradePossible has just found this row.
  const CalibDataDesc& target = *FindRowForCpu(prepared_cpu_fw_.c_str());
  const std::vector<CalibDataDesc> steps = GetUpgradeSteps();
  // Stepping until the table ends without reaching the wanted versions would
  // leave data the new firmware does not read, reported as upgraded.
  if (steps.empty() || !SameVersions(steps.back(), target))
    ThrowCDSError(kOperation, "Upgrade Not possible",
                  "no steps from " + VersionText(structure_version_, defaults_version_) + " to " +
                      VersionText(target.structure_version, target.defaults_version));
  // Every step must be possible before the first one changes anything.
  for (const CalibDataDesc& step : steps) {
    if (step.update_procedure == nullptr)
      ThrowCDSError(kOperation, "Upgrade procedure not defined",
                    model_name_ + " " + VersionText(step.structure_version, step.defaults_version));
  }
  for (const CalibDataDesc& step : steps) {
    // The backup comes before each step, so it holds the data in the versions the step starts
    // from.
    BackupUpgradeStep(structure_version_, defaults_version_);
    RunUpdateProcedure(step);
    SaveSensorModes();
    // The versions are updated after each step, so the next backup and the next step see the
    // versions the data now holds.
    SetCalibrationDataStructureVersion(step.structure_version);
    SetCameraModeDefaultsVersion(step.defaults_version);
  }
  // A last backup stores the result under the target versions.
  BackupUpgradeStep(structure_version_, defaults_version_);
}

std::string CalibDataStructureConverter::BackupUpgradeStep(uint8_t structure_version,
                                                           uint8_t defaults_version) {
  if (!platform::MakeDirectory(kBackupDirectory))
    ThrowCDSError("BackupUpgradeStep", "Failed to create EERPOM backup directory",
                  kBackupDirectory);
  const std::tm now = platform::GetLocalTime();
  const std::string time =
      StringPrintf("%d_%02d_%02d_%02d_%02d_%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                   now.tm_hour, now.tm_min, now.tm_sec);
  // The model name is the camera's: a "/" or ".." in it must not lead elsewhere.
  const std::string base = StringPrintf("%s//%s_%s_V%02d.%02d", kBackupDirectory, time.c_str(),
                                        qz::SafeFileNameComponent(model_name_).c_str(),
                                        structure_version, defaults_version);
  // Two steps in the same second may back up the same versions (a path can pass
  // a version twice); the earlier backup must survive.
  std::string name = base + ".bin";
  // The first free name wins: base.bin, then base_2.bin, base_3.bin and so on.
  for (int n = 2; platform::PathExists(name); ++n) name = base + "_" + std::to_string(n) + ".bin";
  // The whole EEPROM image is written, not only the pages that change.
  WriteRawData(name.c_str(), CALIB_DATA_WHOLE_EEPROM);
  return name;
}

void CalibDataStructureConverter::RunUpdateProcedure(const CalibDataDesc& row) {
  const CalibUpdateProcedure& procedure = *row.update_procedure;
  CameraDataUpdateContext context;
  // Points at the converter's own pages: the update rewrites them in place and does not work on a
  // copy.
  context.source_pages = &pages_;
  // The source layout comes from the versions the procedure starts at, and the target layout from
  // the row's own versions.
  RequireCalibInfo(context.source_desc, model_name_, procedure.from_structure_version,
                   procedure.from_defaults_version);
  RequireCalibInfo(context.target_desc, model_name_, row.structure_version, row.defaults_version);
  for (const CalibPageMapping& mapping : procedure.page_mappings)
    context.page_mappings.push_back({mapping.method, mapping.from, mapping.to});
  for (const CalibFieldSelection& selection : procedure.field_selections)
    context.field_selections.push_back(
        {selection.label, selection.page,
         std::vector<std::string>(selection.field_names.begin(), selection.field_names.end())});
  LoadAndUnpackDstModeDefaults(model_name_.c_str(), context.source_desc,
                               context.source_defaults_pages);
  LoadAndUnpackDstModeDefaults(model_name_.c_str(), context.target_desc,
                               context.target_defaults_pages);
  // Target pages start as copies of the new defaults, so a page no mapping reaches leaves the
  // update with the new default values.
  context.target_pages = CopyPages(context.target_defaults_pages);
  RunCameraDataUpdate(&context);
}

void CalibDataStructureConverter::RunCameraDataUpdate(CameraDataUpdateContext* context) {
  constexpr const char* kOperation = "RunCameraDataUpdate";
  if (context == nullptr) ThrowCDSError(kOperation, "Context pointer is not valid");
  const uint32_t count = context->source_desc.pages_count;
  // Every page set must hold the description's pages: a short one would be read
  // past its end.
  if (context->source_pages == nullptr || context->source_pages->size() != count)
    ThrowCDSError(kOperation, "Source data pointer is not valid");
  if (context->target_desc.pages_count != count || context->target_pages.size() != count ||
      context->source_defaults_pages.size() != count ||
      context->target_defaults_pages.size() != count)
    ThrowCDSError(kOperation, "Packed page count must match for source and target version");
  // All mappings and selections are checked before the first page changes.
  for (const mode_map_t& mapping : context->page_mappings) CheckMapping(mapping, count);
  // Selections are only used when there are no mappings, so their page indexes are only checked
  // then.
  if (context->page_mappings.empty()) {
    for (const mode_sel_t& selection : context->field_selections)
      if (selection.page >= count)
        ThrowCDSText("RunCameraDataUpdate - invalid page index value provided");
  }

  // Mappings come first, then field selections, and with neither every page is carried onto the
  // page of the same index. A "range" of 2 to 4 updates pages 2, 3 and 4 onto themselves; "page" 1
  // to 3 fills target page 3 from source page 1.
  if (!context->page_mappings.empty()) {
    for (const mode_map_t& mapping : context->page_mappings) {
      if (mapping.method == "range") {
        for (uint32_t p = mapping.from; p <= mapping.to; ++p) DoPageUpdate(*context, p, p);
      } else {
        DoPageUpdate(*context, mapping.from, mapping.to);
      }
    }
  } else if (!context->field_selections.empty()) {
    for (const mode_sel_t& selection : context->field_selections)
      DoPageFieldUpdate(*context, selection.page, selection.field_names);
  } else {
    for (uint32_t p = 0; p < count; ++p) DoPageUpdate(*context, p, p);
  }

  // The converter's pages take the new layout, unpacked.
  for (uint32_t p = 0; p < count; ++p) {
    CalibDataPage& source = *(*context->source_pages)[p];
    const CalibDataPage& target = *context->target_pages[p];
    // Every page, mapped or not, is replaced. The unpacked buffer is resized only when the sizes
    // differ.
    if (source.unpacked_size != target.unpacked_size)
      source.ReAllocUnapckedDataBuffer(target.unpacked_size);
    source.SetUnPackedData(target.unpacked_data.data(), target.unpacked_size);
    if (source.packed_size != target.packed_size) {
      // The packed bytes are zero-filled at the new size; together with the zero flag below this
      // leaves the page to be packed again from its unpacked data.
      source.packed_data.assign(target.packed_size, 0);
      source.packed_size = target.packed_size;
    }
    source.packed_flag = 0;
  }
}

void CalibDataStructureConverter::DoPageUpdate(CameraDataUpdateContext& context,
                                               uint32_t source_page, uint32_t target_page) {
  CheckPages(context, source_page, target_page);
  const CalibDataPage& source = UnpackedSourcePage(context, source_page);
  const std::vector<calib_field_t>& old_defaults =
      context.source_defaults_pages[source_page]->unpacked_data;
  std::vector<calib_field_t> fields = TargetDefaults(context, target_page, "DoPageUpdate");
  // Entries listed as forced for the target page keep their new default whatever the source holds.
  const CalibForcedDefaults forced(context.target_desc.forced_defaults_csv);

  // Pages hold their templates' entries unless someone unpacked them otherwise;
  // then their own names are matched.
  std::vector<std::vector<uint32_t>> own_names;
  const std::vector<std::vector<uint32_t>>* same_names = &context.same_names;
  if (HasTemplateEntries(source.unpacked_data, context.source_desc) &&
      HasTemplateEntries(fields, context.target_desc)) {
    // Pages that follow their templates share one name match, worked out on the first such page
    // and kept in the context for the rest of the step.
    if (context.same_names.empty()) context.same_names = SameNames(source.unpacked_data, fields);
  } else {
    own_names = SameNames(source.unpacked_data, fields);
    same_names = &own_names;
  }

  for (size_t i = 0; i < fields.size(); ++i) {
    calib_field_t& field = fields[i];
    if (field.name == nullptr || forced.Contains(target_page, field.name)) continue;
    // With several source entries of one name, each calibrated value in turn replaces the last
    // one, so the last calibrated one stays.
    for (const uint32_t j : (*same_names)[i]) {
      const uint32_t value = source.unpacked_data[j].value;
      // A value still equal to the old default is no calibration: the new
      // default replaces it.
      const bool calibrated = j >= old_defaults.size() || value != old_defaults[j].value;
      if (calibrated && value != field.value) field.value = value;
    }
  }
  SetTargetFields(context, target_page, std::move(fields));
}

void CalibDataStructureConverter::DoPageFieldUpdate(CameraDataUpdateContext& context, uint32_t page,
                                                    const std::vector<std::string>& field_names) {
  constexpr const char* kOperation = "DoPageFieldUpdate";
  CheckPages(context, page, page);
  const CalibDataPage& source = UnpackedSourcePage(context, page);
  std::vector<calib_field_t> fields = TargetDefaults(context, page, kOperation);
  for (const std::string& name : field_names) {
    const calib_field_t* from = nullptr;
    // No break: when a name occurs more than once, the last source entry is used, while the first
    // target entry below receives the value.
    for (const calib_field_t& field : source.unpacked_data)
      if (NameIs(field, name)) from = &field;
    // A name missing on either side stops the whole update before this page is set, so no target
    // page is left half filled by this call.
    if (from == nullptr)
      ThrowCDSError(kOperation, "Could not find field in source EEPROM data", name);
    calib_field_t* to = nullptr;
    for (calib_field_t& field : fields) {
      if (NameIs(field, name)) {
        to = &field;
        break;
      }
    }
    if (to == nullptr)
      ThrowCDSError(kOperation, "Could not find filed in target EEPROM data", name);
    to->value = from->value;
  }
  SetTargetFields(context, page, std::move(fields));
}
