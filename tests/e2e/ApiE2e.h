#pragma once
// The fixture of the end-to-end tests on virtual API cameras: a bench, cameras
// made by the bench tool, their flash files, and runs of the updater.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "E2e.h"

namespace e2e {

inline const std::string kDone = "Done return 0\nAll OK\n";

// A CPU image of `size` bytes: version 02.05 (or major.minor) in bytes 6 and 5
// of its header, its firmware-ok mark erased (0xFF).
inline std::string CpuImage(size_t size, unsigned seed = 1, uint8_t major = 0x02,
                            uint8_t minor = 0x05) {
  std::mt19937 random(seed);
  std::string image(size, '\0');
  for (char& c : image) c = static_cast<char>(random());
  if (size > 0x22) {
    image[5] = static_cast<char>(minor);
    image[6] = static_cast<char>(major);
    image[0x22] = static_cast<char>(0xFF);
  }
  return image;
}

// A transcript without its progress reports ("42%\r").
inline std::string WithoutProgress(const std::string& out) {
  static const std::regex kProgress(R"(\d+%\r)");
  return std::regex_replace(out, kProgress, "");
}

// The transcript from its first line that begins with `line` on.
inline std::string From(const std::string& out, const std::string& line) {
  const size_t at = out.find(line);
  return at == std::string::npos ? "<no \"" + line + "\" in>\n" + out : out.substr(at);
}

// Byte strings compared without printing them: where they first differ.
inline testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
  if (got == expected) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return testing::AssertionFailure()
         << got.size() << " bytes against " << expected.size() << ", first difference at " << at;
}

class ApiE2e : public testing::Test {
 protected:
  // Adds a camera with `add-api --model model` and the further options; returns its id.
  int AddCamera(const std::string& model, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"add-api", "--model", model};
    args.insert(args.end(), options.begin(), options.end());
    const testsupport::RunResult add = bench_.Tool(args);
    EXPECT_EQ(add.exit_code, 0) << add.err;
    return add.exit_code == 0 ? std::stoi(add.out) : -1;
  }
  void Set(int id, const std::vector<std::string>& settings) {
    std::vector<std::string> args = {"set", "api", std::to_string(id)};
    args.insert(args.end(), settings.begin(), settings.end());
    const testsupport::RunResult set = bench_.Tool(args);
    ASSERT_EQ(set.exit_code, 0) << set.err;
  }
  std::filesystem::path FfsPath(int id, const std::string& name) const {
    return bench_.path() / "api" / std::to_string(id) / "ffs" / name;
  }
  void PutFfs(int id, const std::string& name, const std::string& content) {
    std::filesystem::create_directories(FfsPath(id, name).parent_path());
    WriteFile(FfsPath(id, name), content);
  }
  std::string Ffs(int id, const std::string& name) const { return ReadFile(FfsPath(id, name)); }
  // A file of the bench directory, the updater's working directory.
  std::filesystem::path Here(const std::string& name) const { return bench_.path() / name; }
  // Enciphers `plain` with the bench tool into the file `name` of the bench.
  void Encipher(const std::string& plain, const std::string& name) {
    WriteFile(Here("plain.bin"), plain);
    ASSERT_EQ(bench_.Tool({"encrypt", "plain.bin", name}).exit_code, 0);
  }
  testsupport::RunResult Run(const std::vector<std::string>& args,
                             const std::string& stdin_text = "") {
    return bench_.Updater(args, stdin_text);
  }
  nlohmann::json Shown(int id) {
    return nlohmann::json::parse(bench_.Tool({"show", "api", std::to_string(id)}).out);
  }

  Bench bench_;
};

}  // namespace e2e
