/*
 * Builds and reads whole 64 KiB images for the converter tests. DefaultsImage takes a model's
 * factory mode defaults from the compatibility table and wraps them with MakeImage; LoadImage
 * hands such an image to a converter after the model and both firmware versions, and WholeImage
 * reads back what the converter holds. ImagePage and FieldIndex unpack one page of an image and
 * find a field in it, and ScopedWorkingDirectory moves the process into a temporary directory for
 * the object's lifetime.
 */
#include "CalibTestImages.h"

#include <algorithm>

#include "CalibTestSupport.h"
#include "data_updaters/CalibCompatibilityTable.h"

namespace calibtest {

std::vector<uint8_t> DefaultsImage(const char* model, uint8_t structure, uint8_t defaults) {
  CalibDataDesc desc{};
  if (!CalibDataStructureConverter::GetCurrentCalibInfo(&desc, model, structure, defaults)) {
    ADD_FAILURE() << "no row for " << model;
    return {};
  }
  const uint8_t* modes = desc.mode_defaults;
  // A row without its own defaults borrows those of the first table row with the same versions
  // whose pattern matches the model; the modes == nullptr test keeps that first match.
  for (const CalibDataDesc& row : GetCalibCompatibilityTable())
    if (modes == nullptr && row.mode_defaults != nullptr && row.structure_version == structure &&
        row.defaults_version == defaults && CalibPatternFindsModel(row, model))
      modes = row.mode_defaults;
  // The image holds pages_count packed pages from offset 0; 128 pages of 128 bytes, for instance,
  // fill 0x4000 bytes.
  return MakeImage(modes, static_cast<size_t>(desc.pages_count) * desc.packed_page_size, structure,
                   defaults);
}

void LoadImage(CalibDataStructureConverter& converter, const char* model, const char* current,
               const char* prepared, const std::vector<uint8_t>& image) {
  converter.SetCameraModel(model);
  converter.SetCurrentCpuFirmwareVersion(current);
  converter.SetPreparedCpuFirmwareVersion(prepared);
  // The raw data is set last, after the model and both versions.
  converter.SetRawData(image.data(), static_cast<uint32_t>(image.size()), 1);
}

std::vector<uint8_t> WholeImage(CalibDataStructureConverter& converter) {
  std::vector<uint8_t> image(0x10000);
  // Reads the full 0x10000 bytes, partition record included.
  converter.GetRawData(image.data(), 0x10000, 1);
  return image;
}

std::vector<calib_field_t> ImagePage(const CalibDataDesc& description,
                                     const std::vector<uint8_t>& image, uint32_t page) {
  // Starting from the template keeps names, descriptors and terminators in place for Unpack to
  // fill.
  std::vector<calib_field_t> fields(description.field_template,
                                    description.field_template + description.fields_count);
  description.Unpack(image.data() + static_cast<size_t>(page) * description.packed_page_size,
                     fields.data());
  return fields;
}

size_t FieldIndex(const std::vector<calib_field_t>& fields, const std::string& name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name != nullptr && name == fields[i].name) return i;
  ADD_FAILURE() << "no field " << name;
  // Returns 0 after the failure so a caller can go on indexing without leaving the vector.
  return 0;
}

std::tm BackupTime() {
  return testsupport::LocalTimeOf(2016, 3, 7, 14, 5, 9);
}

// dir_ is declared before previous_, so the temporary directory exists before the body moves into
// it; the destructor restores the old directory before dir_ is destroyed.
ScopedWorkingDirectory::ScopedWorkingDirectory() : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir_.path());
}
ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::filesystem::current_path(previous_);
}

std::vector<std::string> ScopedWorkingDirectory::Files(const std::string& subdirectory) const {
  std::vector<std::string> names;
  // The error_code overload makes a missing subdirectory give an empty list instead of throwing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / subdirectory, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace calibtest
