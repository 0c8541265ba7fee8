#pragma once
// Child processes of the platform: the front end serves several cameras at once
// by running the same program again, once per camera, and reading what each
// child prints. A child's standard output and standard error reach the parent
// through one pipe, in the order the child wrote them; its standard input is
// empty, so a child never waits for an answer that nobody can type.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// How a child ended, and what it used.
struct ProcessEnd {
  bool exited = false;  // it returned or called exit; false: it was killed or crashed
  int exit_code = -1;   // with `exited`
  // Without `exited`: the signal that ended it (POSIX) or the status the system
  // reported for it (Windows, for example 0xC0000005 after an access violation).
  uint32_t cause = 0;
  // Without `exited`: how it ended, in words ("killed by signal 9").
  std::string description;
  double cpu_seconds = 0;  // user and system time of the child
  uint64_t peak_kib = 0;   // its peak resident memory
};

class ChildProcess {
 public:
  // A child still running is killed and waited for.
  virtual ~ChildProcess() = default;

  // Reads at most `size` bytes of what the child printed, blocking until some
  // are there. Returns 0 once the child has closed its output (it ended).
  virtual size_t ReadOutput(char* buffer, size_t size) = 0;

  // Waits until the child has ended. Later calls return the same answer.
  virtual ProcessEnd Wait() = 0;

  // Passes a console control event (platform::ConsoleEvent) to the child as
  // its console would. On Windows a child shares its parent's console, which
  // hands every event to each process attached to it, so there is nothing to
  // send and the call returns false; elsewhere the child runs in a process
  // group of its own (a terminal's signals reach only the parent) and gets the
  // matching signal.
  virtual bool SendControlEvent(uint32_t event) = 0;

  // Ends the child at once, as a crash would.
  virtual void Kill() = 0;

  // The system's id of the child.
  virtual uint32_t Id() const = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // The file of the running program, to start it again; empty when the system
  // cannot tell.
  virtual std::string SelfPath() = 0;

  // Starts `program` with `args` (not including the program itself). Null when
  // it cannot be started.
  virtual std::unique_ptr<ChildProcess> Start(const std::string& program,
                                              const std::vector<std::string>& args) = 0;
};

// The process home in use: the build's default unless a test installed another.
Processes& GetProcesses();

// Installs `processes` for the code under test and returns the one it
// replaces; nullptr restores the build's default.
Processes* SetProcesses(Processes* processes);

}  // namespace platform
