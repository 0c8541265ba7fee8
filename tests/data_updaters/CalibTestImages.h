#pragma once
// Images of the built-in compatibility table for the converter tests: a model's
// factory defaults as a whole image, loading one into a converter, reading the
// fields of an image's pages, and the fixed clock and working directory that
// upgrade backups need.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "data_updaters/CalibDataDesc.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "tests/support/FixedClock.h"
#include "tests/support/ProcessRunner.h"

namespace calibtest {

// The built-in mode-defaults image of (model, structure, defaults) as a whole
// 64 KiB image whose partition names those versions.
std::vector<uint8_t> DefaultsImage(const char* model, uint8_t structure, uint8_t defaults);

// A converter for `model` with the two CPU firmware versions and `image` loaded
// (its partition gives the data's versions).
void LoadImage(CalibDataStructureConverter& converter, const char* model, const char* current,
               const char* prepared, const std::vector<uint8_t>& image);

// The whole image the converter holds (edited pages packed in).
std::vector<uint8_t> WholeImage(CalibDataStructureConverter& converter);

// The fields of page `page` of an image laid out for `description`, unpacked.
std::vector<calib_field_t> ImagePage(const CalibDataDesc& description,
                                     const std::vector<uint8_t>& image, uint32_t page);

// The index of the entry named `name` in a field array; fails the test when absent.
size_t FieldIndex(const std::vector<calib_field_t>& fields, const std::string& name);

using testsupport::FixedClock;

// 2016-03-07 14:05:09.
std::tm BackupTime();

// Runs the test in a fresh temporary working directory.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory();
  ~ScopedWorkingDirectory();
  const std::filesystem::path& path() const { return dir_.path(); }
  // The files of a subdirectory, by name.
  std::vector<std::string> Files(const std::string& subdirectory) const;

 private:
  testsupport::TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace calibtest
