// Child processes on a POSIX host: fork and exec with the child's standard
// output and error on one pipe, each child in a process group of its own so
// that a terminal's Ctrl+C reaches the parent only, which passes it on.

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/homes.h"

namespace platform {
namespace {

int SignalOf(uint32_t event) {
  switch (event) {
    case kCtrlCEvent:
      return SIGINT;
    case kCtrlBreakEvent:
      return SIGQUIT;
    case kCloseEvent:
    case kLogoffEvent:
      return SIGHUP;
    case kShutdownEvent:
      return SIGTERM;
    default:
      return 0;
  }
}

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int output) : pid_(pid), output_(output) {}
  ~PosixChild() override {
    if (!waited_) {
      Kill();
      Wait();
    }
    ::close(output_);
  }
  PosixChild(const PosixChild&) = delete;
  PosixChild& operator=(const PosixChild&) = delete;

  size_t ReadOutput(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(output_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return 0;
    }
  }

  ProcessEnd Wait() override {
    if (waited_) return end_;
    // The child is waited for without being reaped first: until it is, its id
    // cannot pass to another process, so an event sent meanwhile (from the
    // console's thread) reaches this child or nothing.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waited_ = true;
    }
    int status = 0;
    rusage usage{};
    pid_t done = 0;
    while ((done = ::wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    if (done != pid_) return end_;
    end_.exited = WIFEXITED(status);
    end_.exit_code = end_.exited ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) {
      end_.cause = static_cast<uint32_t>(WTERMSIG(status));
      end_.description = "killed by signal " + std::to_string(end_.cause);
    }
    end_.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    end_.peak_kib = static_cast<uint64_t>(usage.ru_maxrss);  // kilobytes on Linux
    return end_;
  }

  bool SendControlEvent(uint32_t event) override {
    const int signo = SignalOf(event);
    std::lock_guard<std::mutex> lock(mutex_);
    return signo != 0 && !waited_ && ::kill(pid_, signo) == 0;
  }

  void Kill() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waited_) ::kill(pid_, SIGKILL);
  }

  uint32_t Id() const override { return static_cast<uint32_t>(pid_); }

 private:
  pid_t pid_;
  int output_;
  std::mutex mutex_;  // guards waited_ against events from other threads
  bool waited_ = false;
  ProcessEnd end_;
};

class PosixProcesses : public Processes {
 public:
  std::string SelfPath() override {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
  }

  std::unique_ptr<ChildProcess> Start(const std::string& program,
                                      const std::vector<std::string>& args) override {
    // Everything the child needs is made before fork: between fork and exec a
    // child of a threaded process may only make async-signal-safe calls.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Close-on-exec, so that no other child keeps this pipe open.
    int pipe_ends[2] = {-1, -1};
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return nullptr;
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) {
      ::close(pipe_ends[0]);
      ::close(pipe_ends[1]);
      return nullptr;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      // A worker whose parent is gone must finish its camera, not die at its
      // next line of output in the middle of a flash write.
      ::signal(SIGPIPE, SIG_IGN);
      if (::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(pipe_ends[1], STDOUT_FILENO) < 0 ||
          ::dup2(pipe_ends[1], STDERR_FILENO) < 0)
        ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(nothing);
    ::close(pipe_ends[1]);
    if (pid < 0) {
      ::close(pipe_ends[0]);
      return nullptr;
    }
    // Also here, so that an event that comes at once finds the group made.
    ::setpgid(pid, pid);
    return std::make_unique<PosixChild>(pid, pipe_ends[0]);
  }
};

}  // namespace

Processes& DefaultProcesses() {
  static PosixProcesses processes;
  return processes;
}

}  // namespace platform
