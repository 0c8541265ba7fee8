// Every family's committed factory data is what its generator writes, file for
// file and byte for byte, with no file left over.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/data_updaters/CalibTestSupport.h"
#include "tests/support/ProcessRunner.h"

namespace {

class CalibFactoryData : public testing::TestWithParam<std::string> {};

TEST_P(CalibFactoryData, GeneratorReproducesTheCommittedFiles) {
  const std::string family = GetParam();
  testsupport::TempDir dir;
  // Runs the family's generator with the temporary directory as its only argument; its path joins
  // QZ_GENERATOR_DIR, the family and QZ_EXECUTABLE_SUFFIX, so "tv450" runs
  // tv450_defaults_generator.
  const testsupport::RunResult run = testsupport::RunProgram(
      std::string(QZ_GENERATOR_DIR) + "/" + family + "_defaults_generator" + QZ_EXECUTABLE_SUFFIX,
      {dir.path().string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::set<std::string> written;
  std::istringstream lines(run.out);
  // Each line of standard output is read as a written path and cut to its file name, so the
  // comparison ignores which directory the generator reports.
  for (std::string line; std::getline(lines, line);)
    written.insert(std::filesystem::path(line).filename().string());
  const std::filesystem::path committed =
      std::filesystem::path(QZ_MODELS_DIR) / family / "defaults";
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(committed))
    files.insert(entry.path().filename().string());
  // Set equality fails both on a committed file the generator no longer writes and on a written
  // file that is not committed.
  EXPECT_EQ(written, files);
  for (const std::string& name : written)
    EXPECT_EQ(calibtest::ReadFileBytes(dir.path() / name),
              calibtest::ReadFileBytes(committed / name))
        << name;
}

// Each family listed here becomes one test instance, checked against
// QZ_MODELS_DIR/<family>/defaults.
INSTANTIATE_TEST_SUITE_P(Families, CalibFactoryData,
                         testing::Values("tv450", "testcam", "tr083", "tr260", "tv620"));

}  // namespace
