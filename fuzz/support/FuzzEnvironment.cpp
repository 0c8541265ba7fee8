/*
 * Process-wide helpers for the harnesses: a scratch root folder, an aborting check and silencing
 * of standard output and trace lines. It also installs a frozen clock and provides ApiCameraBench.
 * That bench builds a temporary folder with one API camera, publishes it through QZCAM_BENCH, and
 * resets the camera API library on construction and destruction.
 */
#include "fuzz/support/FuzzEnvironment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/console.h"
#include "simulator/Bench.h"
#include "simulator/api/ApiCamera.h"
#include "simulator/api/CameraApiLibrary.h"
#include "tests/support/FixedClock.h"

namespace fuzzsupport {
namespace {

class QuietConsole : public platform::ConsoleWrapper {
 public:
  using ConsoleWrapper::ConsoleWrapper;
  void DebugOutput(const char*) override {}
};

}  // namespace

std::filesystem::path TempRoot() {
  std::error_code ec;
  // /dev/shm is used only when it is a directory and writable; otherwise the standard temporary
  // directory is used.
  if (std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

void CheckFailed(const char* format, ...) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::abort();
}

void QuietProcess() {
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // After dup2, descriptor 1 points at /dev/null, so the extra descriptor is closed; a failure of
  // either step aborts the process.
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
    std::perror("/dev/null");
    std::abort();
  }
  close(null);
  // The wrapper is static so it outlives every harness run. It only drops DebugOutput and leaves
  // the rest to the console it wraps.
  static QuietConsole console(platform::GetConsole());
  platform::SetConsole(&console);
}

std::tm FixedLocalTime() {
  return testsupport::LocalTimeOf(2024, 3, 5, 7, 8, 9);
}

void FixLocalTime() {
  // The clock is static, so it is installed once on the first call and stays for the rest of the
  // process.
  static const testsupport::FixedClock clock(FixedLocalTime());
}

ApiCameraBench::ApiCameraBench(const std::string& model) {
  // mkdtemp replaces the XXXXXX in place, so the string holds the created folder's name
  // afterwards.
  std::string pattern = (TempRoot() / "qzfuzz-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a bench folder");
  dir_ = pattern;
  const int id = sim::CreateCameraDir(dir_, "api");
  sim::SaveJson(sim::CameraDir(dir_, "api", id) / "camera.json",
                sim::api::DefaultApiCameraSettings(id, model));
  std::filesystem::create_directories(sim::CameraDir(dir_, "api", id) / "ffs");
  setenv("QZCAM_BENCH", dir_.c_str(), 1);
  // The library is reset after QZCAM_BENCH is set, so its next use sees the new bench and none of
  // the state from an earlier one.
  ResetLibrary();
}

ApiCameraBench::~ApiCameraBench() {
  ResetLibrary();
  unsetenv("QZCAM_BENCH");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path ApiCameraBench::FfsPath(const std::string& name) const {
  // Paths use camera id 0, the id of the one camera the constructor creates in a fresh folder.
  return sim::CameraDir(dir_, "api", 0) / "ffs" / name;
}

void ApiCameraBench::PutFfs(const std::string& name, const uint8_t* data, size_t size) const {
  if (size == 0) {
    std::error_code ec;
    std::filesystem::remove(FfsPath(name), ec);
    return;
  }
  sim::WriteBinaryFile(FfsPath(name), std::vector<uint8_t>(data, data + size));
}

bool ApiCameraBench::HasFfs(const std::string& name) const {
  std::error_code ec;
  return std::filesystem::exists(FfsPath(name), ec);
}

std::vector<uint8_t> ApiCameraBench::GetFfs(const std::string& name) const {
  return sim::ReadBinaryFile(FfsPath(name));
}

void ApiCameraBench::ResetLibrary() {
  sim::api::ResetLibraryState();
}

}  // namespace fuzzsupport
