// Forced-defaults CSV texts: the fields whose new factory defaults win over a
// camera's calibration in a step of a data upgrade. The input stands as the
// target description's text of one step of the table, whose page conversion
// then carries a camera's calibrated pages into the new layout.
//
// Input: byte 0 the step (one per row with an update procedure), then the text
// (up to a zero byte).
//
// Every field ends either as the step leaves it without forced defaults or at
// the new default; a field the text names on its page keeps the default when
// the step carries whole pages (not selected fields).

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "data_updaters/CalibDataPage.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/CalibForcedDefaults.h"
#include "fuzz/support/CalibCases.h"
#include "fuzz/support/FuzzEnvironment.h"
#include "tests/support/ByteReader.h"

namespace {

constexpr const char* kHarness = "calib forced defaults";

// One step as the converter's update procedure sets it up, with the camera's
// pages of the version it converts from, unpacked.
struct Step {
  CameraDataUpdateContext context;
  CalibPages source;
  CalibPages baseline;  // the step's result without forced defaults
};

std::vector<Step> g_steps;

CalibDataDesc Description(const std::string& model, uint8_t structure, uint8_t defaults) {
  CalibDataDesc description{};
  if (!CalibDataStructureConverter::GetCurrentCalibInfo(&description, model.c_str(), structure,
                                                        defaults))
    fuzzsupport::CheckFailed("%s: no description of %s %u.%u", kHarness, model.c_str(), structure,
                             defaults);
  return description;
}

// The source pages converted into the target layout.
CalibPages Convert(Step& step) {
  CalibPages pages = fuzzsupport::CopyPages(step.source);
  step.context.source_pages = &pages;
  try {
    CalibDataStructureConverter::RunCameraDataUpdate(&step.context);
  } catch (...) {
    step.context.source_pages = nullptr;
    throw;
  }
  step.context.source_pages = nullptr;
  return pages;
}

void BuildSteps() {
  for (const fuzzsupport::CalibCase& target : fuzzsupport::CalibCases()) {
    const CalibUpdateProcedure* procedure = target.row.update_procedure;
    if (procedure == nullptr) continue;
    const uint8_t from_s = procedure->from_structure_version;
    const uint8_t from_d = procedure->from_defaults_version;
    Step& step = g_steps.emplace_back();
    CameraDataUpdateContext& context = step.context;
    context.source_desc = Description(target.model, from_s, from_d);
    context.target_desc =
        Description(target.model, target.row.structure_version, target.row.defaults_version);
    for (const CalibPageMapping& mapping : procedure->page_mappings)
      context.page_mappings.push_back({mapping.method, mapping.from, mapping.to});
    for (const CalibFieldSelection& selection : procedure->field_selections)
      context.field_selections.push_back(
          {selection.label, selection.page,
           std::vector<std::string>(selection.field_names.begin(), selection.field_names.end())});
    CalibDataStructureConverter::LoadAndUnpackDstModeDefaults(
        target.model.c_str(), context.source_desc, context.source_defaults_pages);
    CalibDataStructureConverter::LoadAndUnpackDstModeDefaults(
        target.model.c_str(), context.target_desc, context.target_defaults_pages);
    context.target_pages = fuzzsupport::CopyPages(context.target_defaults_pages);

    const std::vector<uint8_t> image =
        fuzzsupport::CalibCalibratedImage(target.model, from_s, from_d);
    CalibDataStructureConverter camera;
    fuzzsupport::PrepareConverter(camera, target.model, target.cpu_version, target.cpu_version);
    camera.SetRawData(image.data(), static_cast<uint32_t>(image.size()), CALIB_DATA_WHOLE_EEPROM);
    camera.UnpackSensorModesData();
    step.source = fuzzsupport::CopyPages(camera.GetPages());
    context.target_desc.forced_defaults_csv = nullptr;
    step.baseline = Convert(step);
  }
}

void Check(const Step& step, const CalibPages& pages, const std::string& text) {
  const CalibForcedDefaults forced(text.c_str());
  const CalibPages& defaults = step.context.target_defaults_pages;
  const bool whole_pages = step.context.field_selections.empty();
  if (pages.size() != step.baseline.size() || pages.size() != defaults.size())
    fuzzsupport::CheckFailed("%s: %zu pages after the step, %zu without forced defaults", kHarness,
                             pages.size(), step.baseline.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::vector<calib_field_t>& fields = pages[p]->unpacked_data;
    const std::vector<calib_field_t>& plain = step.baseline[p]->unpacked_data;
    const std::vector<calib_field_t>& fresh = defaults[p]->unpacked_data;
    if (fields.size() != plain.size() || fields.size() != fresh.size())
      fuzzsupport::CheckFailed("%s: page %zu has %zu entries, expected %zu", kHarness, p,
                               fields.size(), plain.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      const uint32_t value = fields[i].value;
      const char* name = fields[i].name != nullptr ? fields[i].name : "";
      if (value != plain[i].value && value != fresh[i].value)
        fuzzsupport::CheckFailed("%s: page %zu, %s: 0x%X is neither 0x%X nor the default 0x%X",
                                 kHarness, p, name, value, plain[i].value, fresh[i].value);
      if (whole_pages && fields[i].name != nullptr &&
          forced.Contains(static_cast<uint32_t>(p), name) && value != fresh[i].value)
        fuzzsupport::CheckFailed("%s: page %zu, %s is forced but holds 0x%X, not 0x%X", kHarness, p,
                                 name, value, fresh[i].value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  BuildSteps();
  std::atexit([] { g_steps.clear(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::ByteReader input(data, size);
  Step& step = g_steps[input.U8() % g_steps.size()];
  const std::string text = input.RestAsText();
  step.context.target_desc.forced_defaults_csv = text.c_str();
  try {
    const CalibPages pages = Convert(step);
    Check(step, pages, text);
  } catch (const TextException&) {
  } catch (const std::invalid_argument&) {
    // A mode cell that holds no number fails as the string conversion does.
  } catch (const std::out_of_range&) {
  }
  step.context.target_desc.forced_defaults_csv = nullptr;
  return 0;
}
