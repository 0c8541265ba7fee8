#pragma once
// What every harness sets up once: a quiet process, and for the harnesses that
// read through the camera API, a bench with one virtual API camera.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzzsupport {

// Reports a broken expectation of a harness ("FUZZ CHECK FAILED: " and the
// formatted text, on standard error) and aborts, which the fuzzer takes for a
// crash and keeps the input of.
[[noreturn]] void CheckFailed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A memory-backed folder when the machine has one, else the temporary folder:
// the harnesses rewrite their files at every input.
std::filesystem::path TempRoot();

// Standard output (the updater's console) goes to /dev/null and trace lines
// are dropped: the fuzzer's own reports stay on standard error.
void QuietProcess();

// The local time that stands still in the harnesses and seeds, so that log
// lines and backup names are the same in every run; and its stamp as the
// operation log writes it.
std::tm FixedLocalTime();
inline constexpr const char* kFixedStamp = "2024-03-05 070809";

// Installs a clock standing still at FixedLocalTime for the rest of the process.
void FixLocalTime();

// A bench in a fresh temporary directory with one virtual API camera (id 0),
// named by QZCAM_BENCH while it lives.
class ApiCameraBench {
 public:
  explicit ApiCameraBench(const std::string& model);
  ~ApiCameraBench();
  ApiCameraBench(const ApiCameraBench&) = delete;
  ApiCameraBench& operator=(const ApiCameraBench&) = delete;

  // Stores a file of the camera's flash file system; no content removes it.
  void PutFfs(const std::string& name, const uint8_t* data, size_t size) const;
  bool HasFfs(const std::string& name) const;
  std::vector<uint8_t> GetFfs(const std::string& name) const;
  // Forgets the camera API library's open handles and settings, as a new process would.
  static void ResetLibrary();

 private:
  std::filesystem::path FfsPath(const std::string& name) const;

  std::filesystem::path dir_;
};

}  // namespace fuzzsupport
