#pragma once
// Runs a built program as a separate process for end-to-end tests and the
// benchmark: arguments, environment additions, standard input and working
// directory in; standard output, standard error, the exit code and the peak
// memory out. Also the few other host services they need on both systems.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
  int exit_code = -1;
  std::string out;    // standard output
  std::string err;    // standard error
  long peak_kib = 0;  // the child's peak resident memory in KiB; 0 when the host does not tell
  // The child's CPU time (user and system) in seconds; on POSIX hosts with that
  // of the children it waited for.
  double cpu_s = 0;
};

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;  // added to the environment
  std::string stdin_text;  // all of standard input; empty means immediate end of input
  std::filesystem::path cwd;
};

// Arguments are UTF-8 text on both systems. On Windows the child's CR LF line
// ends come back as LF, so transcripts compare alike on both systems.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// The program file this process runs, as UTF-8 text (to start it again on one
// piece of work).
std::string ThisProgram();

// The CPU time of this process so far (user and system), in seconds.
double ProcessCpuSeconds();

// Sets or removes a variable of this process's environment.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Whether the Linux tools that witness some results (python3, unzip, md5sum,
// objcopy) can run here; tests that need them skip on Windows.
#ifdef _WIN32
constexpr bool kLinuxTools = false;
#else
constexpr bool kLinuxTools = true;
#endif
#define QZ_SKIP_WITHOUT_LINUX_TOOLS() \
  if (!testsupport::kLinuxTools) GTEST_SKIP() << "runs Linux tools as witnesses"

// A fresh temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
