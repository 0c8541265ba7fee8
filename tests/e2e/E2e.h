#pragma once
// Shared pieces of the end-to-end tests: the programs under test, the texts
// every run prints, and a bench in a fresh temporary directory.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ProcessRunner.h"

namespace e2e {

inline const std::string kUpdater = QZCAMUPDATER_PATH;
inline const std::string kBenchTool = QZCAMSIM_PATH;

inline const std::string kBanner =
    "-----------------------------------\n"
    "ZELVIX Camera Firmware Updater V3.78\n"
    "-----------------------------------\n";

inline const std::string kUsage =
    "usage: qzcamupdater <prog|verify|info|reset|dump|extract|insert|upgrade|diff|file_diff> "
    "<CPU1|CPU2|CPU3|CPU4|CPU5|FPGA1|FPGA2|MCU1|XMLMAN|MMDESC|FLAG_U3V|FLAG_U2F|REST_INFO> "
    "<filename|flag_value> [--campath <path>] [--camsn <serial>] [--camid <id>] [--allcameras] "
    "[--plain_file] [--qzapi] [--hexfilename] [--snsnefilename] [--key] [--u3v_cam] "
    "[--cpu4_start] [--cpu4_stop] [--file_size] [--ccd][--hexfileformat]\n";

// The closing lines of a failed run, after its error text.
inline std::string Failed(const std::string& error) {
  return "\n******** Error: " + error + "\nDone return 1\n";
}

// A command-line error: usage line, then the message in its "ERROR: %s\n" form.
inline std::string CommandLineError(const std::string& message) {
  return kUsage + Failed("ERROR: " + message + "\n");
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the camera-API updater prints when it opens API camera `id` (below 10)
// of a bench, as the bench tool made it.
inline std::string ApiCameraLines(int id, const std::string& model) {
  const std::string n = std::to_string(id);
  return "Camera SN:QZSIM123400" + n + ", Model:" + model + ", FPGA1:V01.00\nDevice ID:QZA-" + n +
         "\n";
}

// A bench directory of its own; the updater and the bench tool see it through
// QZCAM_BENCH.
class Bench {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }

  testsupport::RunResult Updater(const std::vector<std::string>& args,
                                 const std::string& stdin_text = "") const {
    return Run(kUpdater, args, stdin_text);
  }
  testsupport::RunResult Tool(const std::vector<std::string>& args) const {
    return Run(kBenchTool, args, "");
  }
  // A USB3 camera added with the bench tool's `options`: its id.
  int AddUsb3(std::vector<std::string> options = {}) const {
    options.insert(options.begin(), "add-usb3");
    const testsupport::RunResult added = Tool(options);
    EXPECT_EQ(added.exit_code, 0) << added.err;
    return added.exit_code == 0 ? std::stoi(added.out) : -1;
  }
  // Settings ("key=value") of USB3 camera `id`.
  void SetUsb3(int id, std::vector<std::string> settings) const {
    settings.insert(settings.begin(), {"set", "usb3", std::to_string(id)});
    const testsupport::RunResult set = Tool(settings);
    ASSERT_EQ(set.exit_code, 0) << set.err;
  }

 private:
  testsupport::RunResult Run(const std::string& program, const std::vector<std::string>& args,
                             const std::string& stdin_text) const {
    testsupport::RunOptions options;
    options.env = {{"QZCAM_BENCH", dir_.path().string()}};
    options.stdin_text = stdin_text;
    options.cwd = dir_.path();
    return testsupport::RunProgram(program, args, options);
  }

  testsupport::TempDir dir_;
};

}  // namespace e2e
