#pragma once
// The per-system half of the benchmark: each run in a process of its own (this
// program started again), its peak memory, and the CPU time of a process.

#include <filesystem>
#include <string>
#include <vector>

namespace qzbench {

// Starts this program again with `args` in folder `dir`, its standard output
// discarded, and waits for it. Returns its exit code, -1 when it could not be
// started or did not exit; *peak_kib receives its peak resident memory and
// *cpu_s (when given) its CPU time with that of the children it waited for.
int RunSelf(const std::vector<std::string>& args, const std::filesystem::path& dir, long* peak_kib,
            double* cpu_s = nullptr);

// The CPU time of this process so far (user and system), in seconds.
double ProcessCpuSeconds();

// Sets a variable of this process's environment.
void SetEnvironment(const char* name, const std::string& value);

}  // namespace qzbench
