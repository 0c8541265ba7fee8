// Child processes and the environment on POSIX hosts.
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"

namespace testsupport {

int RunChild(const std::string& program, const std::vector<std::string>& args,
             const RunOptions& options, const ChildIo& io, long& peak_kib, double& cpu_s) {
  // After fork, the child runs only the branch below; on any failure it leaves through _exit and
  // never returns into its copy of the caller.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(io.in.c_str(), O_RDONLY);
    int out = open(io.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(io.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit code 126 reports that the child's files or working folder could not be set up, which
    // keeps it apart from 127, a failed execv.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // setenv here changes only the child's copy of the environment, so the parent's environment
    // stays as it was.
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 blocks until this child ends and fills in its resource usage in the same call.
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("waiting for a child failed");
  peak_kib = usage.ru_maxrss;
  // Seconds and microseconds are summed separately: 1 s 600000 us user plus 0 s 500000 us system
  // gives 1 + 1.1 = 2.1.
  cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ThisProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string ChildText(std::string text) {
  return text;
}

void SetEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
  ::unsetenv(name.c_str());
}

}  // namespace testsupport
