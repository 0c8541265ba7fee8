#pragma once
// A bench of virtual USB3 cameras in a fresh temporary directory for one test:
// the simulated platform finds it through QZCAM_BENCH, traces are captured,
// and the cameras' request logs are read back as lists of requests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/usb3/CameraFW.h"
#include "simulator/Bench.h"
#include "simulator/usb3/Usb3Bench.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/RecordingConsole.h"

namespace usb3test {

// One line of a camera's request log.
struct LoggedRequest {
  std::string code;  // two hex digits; "!" for a driver action
  char direction = '?';
  unsigned value = 0;
  unsigned index = 0;
  unsigned length = 0;
  std::string payload;  // hex, "-" when none
  int id = -1;
  std::string mark;
  std::string text;  // the whole line

  // "E4 W 8" for a request, "! abort 82" for a driver action.
  std::string Brief() const {
    if (code == "!") return text;
    return code + " " + direction + " " + std::to_string(length);
  }
};

class VirtualBench : public ::testing::Test {
 protected:
  // The bench is also the working directory, where the updater keeps its
  // records on the host.
  void SetUp() override {
    testsupport::SetEnv("QZCAM_BENCH", dir_.path().string());
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_dir_);
    testsupport::UnsetEnv("QZCAM_BENCH");
  }

  const std::filesystem::path& bench() const { return dir_.path(); }

  int AddCamera(const sim::Usb3CameraOptions& options = {}, bool log = true) {
    const int id = sim::AddUsb3Camera(bench(), options);
    if (log) Set(id, {"request_log=true"});
    return id;
  }
  void Set(int id, const std::vector<std::string>& settings) {
    sim::SetUsb3Camera(bench(), id, settings);
  }
  std::filesystem::path CameraFile(int id, const char* name) const {
    return sim::CameraDir(bench(), "usb3", id) / name;
  }
  std::vector<uint8_t> Memory(int id, const char* name) const {
    return sim::ReadBinaryFile(CameraFile(id, name));
  }

  // The requests logged since the last call.
  std::vector<LoggedRequest> Log(int id) {
    std::vector<LoggedRequest> requests;
    const std::filesystem::path file = CameraFile(id, "requests.log");
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      LoggedRequest r;
      r.text = line;
      std::istringstream words(line);
      words >> r.code;
      if (r.code != "!" && r.code != "??") {
        std::string id_word;
        words >> r.direction >> std::hex >> r.value >> r.index >> std::dec >> r.length >>
            r.payload >> id_word;
        r.id = std::stoi(id_word.substr(1));
        std::getline(words >> std::ws, r.mark);
      }
      requests.push_back(r);
    }
    in.close();
    std::filesystem::remove(file);
    return requests;
  }
  std::vector<std::string> Briefs(int id) {
    std::vector<std::string> briefs;
    for (const LoggedRequest& r : Log(id)) briefs.push_back(r.Brief());
    return briefs;
  }

  testsupport::TempDir dir_;
  std::filesystem::path previous_dir_;
  testsupport::RecordingConsole trace_;  // catches the debugger output channel
};

struct Section {
  uint32_t address;
  uint32_t words;
};

// An FX3 boot image: "CY", two header bytes, the sections (word i of a
// section holds address + i), the terminator, the entry address and the
// checksum (the sum of the words unless given).
inline std::vector<uint8_t> Image(const std::vector<Section>& sections, uint32_t entry,
                                  int64_t checksum = -1, bool terminator = true) {
  std::vector<uint8_t> image = {0x43, 0x59, 0x1C, 0xB0};
  const auto put32 = [&image](uint32_t value) {
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  uint32_t sum = 0;
  for (const Section& s : sections) {
    put32(s.words);
    put32(s.address);
    for (uint32_t i = 0; i < s.words; ++i) {
      put32(s.address + i);
      sum += s.address + i;
    }
  }
  if (terminator) {
    put32(0);
    put32(entry);
    put32(checksum < 0 ? sum : static_cast<uint32_t>(checksum));
  }
  return image;
}

// A bench with one camera opened through CameraFW, its setup requests and
// traces cleared.
class CameraBench : public VirtualBench {
 protected:
  void OpenCamera(const sim::Usb3CameraOptions& options) {
    id_ = AddCamera(options);
    camera_.SetBulkRequests(1);
    camera_.SetCameraIndex(static_cast<uint16_t>(id_));
    camera_.OpenCamera();
    Log(id_);
    trace_.lines.clear();
  }
  // Bytes of one of the camera's memory files.
  std::vector<uint8_t> Bytes(const char* file, uint32_t offset, uint32_t length) {
    const std::vector<uint8_t> all = Memory(id_, file);
    return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + length);
  }

  int id_ = 0;
  CameraFW camera_;
};

}  // namespace usb3test
