// Times a structure upgrade on the host: a TR083 "Q4-RSE" image with data 2.0
// upgraded for CPU firmware 04.50, eleven steps to 3.9 with twelve whole-image
// backups, in a scratch working directory. Prints the figures; judges nothing.
//   calib_upgrade_benchmark [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "data_updaters/CalibDataStructureConverter.h"

namespace {

constexpr char kModel[] = "TR083KT-Q4-RSE";

// One upgrade from a fresh converter, in milliseconds of host time.
double UpgradeOnce(const uint8_t* modes, uint32_t modes_size) {
  const auto start = std::chrono::steady_clock::now();
  CalibDataStructureConverter converter;
  converter.SetCameraModel(kModel);
  converter.SetCurrentCpuFirmwareVersion("03.50");
  converter.SetPreparedCpuFirmwareVersion("04.50");
  converter.AllocateCacheIfNeeded();
  converter.CreatePartition();
  converter.SetCameraCalibDataVersion("02.00");
  converter.SetRawData(modes, modes_size, CALIB_DATA_CAMERA_MODES);
  converter.UpgradeData();
  const auto end = std::chrono::steady_clock::now();
  if (converter.GetStructureVersion() != 3 || converter.GetDefaultsVersion() != 9)
    throw TextException("the upgrade did not reach 3.9");
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  CalibDataDesc source{};
  if (!CalibDataStructureConverter::GetCurrentCalibInfo(&source, kModel, 2, 0)) return 1;
  const uint32_t modes_size = source.pages_count * source.packed_page_size;

  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / "calib_upgrade_benchmark";
  std::vector<double> times;
  try {
    for (int run = 0; run < runs; ++run) {
      std::filesystem::remove_all(scratch);
      std::filesystem::create_directories(scratch);
      std::filesystem::current_path(scratch);
      times.push_back(UpgradeOnce(source.mode_defaults, modes_size));
      std::filesystem::current_path(previous);
    }
  } catch (const std::exception& e) {
    std::filesystem::current_path(previous);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::filesystem::remove_all(scratch);
  std::sort(times.begin(), times.end());
  std::printf(
      "TR083 Q4-RSE upgrade 2.0 to 3.9 (11 steps, 12 backups): best %.1f ms, median %.1f ms "
      "host time over %d runs\n",
      times.front(), times[times.size() / 2], runs);
  return 0;
}
