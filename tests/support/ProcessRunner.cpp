#include "ProcessRunner.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "ChildProcess.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  TempDir folder;
  const ChildIo io{folder.path() / "stdin", folder.path() / "stdout", folder.path() / "stderr"};
  {
    std::ofstream in(io.in, std::ios::binary);
    in << options.stdin_text;
  }
  RunResult result;
  result.exit_code = RunChild(program, args, options, io, result.peak_kib, result.cpu_s);
  result.out = ChildText(ReadAll(io.out));
  result.err = ChildText(ReadAll(io.err));
  return result;
}

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("qzcam-test-" + std::to_string(random() % 1000000000000));
    // create_directory tells whether it made the folder, so two tests never share one.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory in " + base.string());
}

// One listing, then children before their folders: on Windows a file that a
// virtual camera of this process still holds open is only marked for deletion
// and stays listed until the process ends, which would keep a removal that
// lists again and again (as remove_all does there) from ever finishing.
TempDir::~TempDir() {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) fs::remove(*it, ec);
  fs::remove(path_, ec);
}

}  // namespace testsupport
