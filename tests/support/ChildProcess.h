#pragma once
// The per-system half of RunProgram: starting the child on its standard
// stream files and waiting for it.

#include <filesystem>
#include <string>
#include <vector>

#include "ProcessRunner.h"

namespace testsupport {

struct ChildIo {
  std::filesystem::path in;  // holds all of standard input
  std::filesystem::path out;
  std::filesystem::path err;
};

// Runs `program` with `args`, the environment additions and folder of
// `options`, and its standard streams on the files of `io`; returns its exit
// code and leaves its peak resident memory (KiB) in `peak_kib`. Throws
// std::runtime_error when it cannot be started.
int RunChild(const std::string& program, const std::vector<std::string>& args,
             const RunOptions& options, const ChildIo& io, long& peak_kib, double& cpu_s);

// A child's text output as the tests compare it.
std::string ChildText(std::string text);

}  // namespace testsupport
