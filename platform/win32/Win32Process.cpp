// Child processes on Windows: CreateProcess with the child's standard output
// and error on one anonymous pipe and its standard input on NUL. A child shares
// the parent's console, which hands every control event to each process
// attached to it.

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <string>

#include "platform/homes.h"
#include "platform/win32/Win32Text.h"

namespace platform {
namespace {

// Exit codes of this size are the system's status of a process that crashed or
// was terminated, not a code the program returned.
constexpr DWORD kFirstSystemStatus = 0xC0000000;
constexpr UINT kKilledExitCode = 0xC000013A;  // as after an unhandled Ctrl+C

class Win32Child : public ChildProcess {
 public:
  Win32Child(HANDLE process, DWORD id, HANDLE output)
      : process_(process), id_(id), output_(output) {}
  ~Win32Child() override {
    if (!waited_) {
      Kill();
      Wait();
    }
    CloseHandle(output_);
    CloseHandle(process_);
  }
  Win32Child(const Win32Child&) = delete;
  Win32Child& operator=(const Win32Child&) = delete;

  size_t ReadOutput(char* buffer, size_t size) override {
    DWORD read = 0;
    const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    // A broken pipe is the end of the output: the child and every copy of
    // the pipe's write end are gone.
    if (!ReadFile(output_, buffer, wanted, &read, nullptr)) return 0;
    return read;
  }

  ProcessEnd Wait() override {
    if (waited_) return end_;
    WaitForSingleObject(process_, INFINITE);
    waited_ = true;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code)) return end_;
    end_.exited = code < kFirstSystemStatus;
    end_.exit_code = end_.exited ? static_cast<int>(code) : -1;
    end_.cause = end_.exited ? 0 : code;
    if (!end_.exited) {
      char text[48];
      std::snprintf(text, sizeof text, "ended with status 0x%08lX",
                    static_cast<unsigned long>(code));
      end_.description = text;
    }
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process_, &created, &exited, &kernel, &user))
      end_.cpu_seconds = Seconds(kernel) + Seconds(user);
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process_, &memory, sizeof memory))
      end_.peak_kib = memory.PeakWorkingSetSize / 1024;
    return end_;
  }

  bool SendControlEvent(uint32_t) override { return false; }

  void Kill() override {
    if (!waited_) TerminateProcess(process_, kKilledExitCode);
  }

  uint32_t Id() const override { return id_; }

 private:
  HANDLE process_;
  DWORD id_;
  HANDLE output_;
  bool waited_ = false;
  ProcessEnd end_;
};

class Win32Processes : public Processes {
 public:
  // Names are UTF-8 inside the program; the wide calls reach a program or an
  // argument in any script.
  std::string SelfPath() override {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return std::string();
    path.resize(length);
    return Utf8FromWide(path.c_str());
  }

  std::unique_ptr<ChildProcess> Start(const std::string& program,
                                      const std::vector<std::string>& args) override {
    std::string command_line = QuoteArgument(program);
    for (const std::string& arg : args) command_line += ' ' + QuoteArgument(arg);
    const std::wstring wide_program = WideFromUtf8(program);
    std::wstring wide_command_line = WideFromUtf8(command_line);

    // Only the child's ends are inheritable, and the parent closes its copy of
    // the write end at once: a worker started later must not hold this pipe
    // open, or the parent would never see its end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return nullptr;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info{};
    const BOOL started = nothing != INVALID_HANDLE_VALUE &&
                         CreateProcessW(wide_program.c_str(), wide_command_line.data(), nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    CloseHandle(write_end);
    if (!started) {
      CloseHandle(read_end);
      return nullptr;
    }
    CloseHandle(info.hThread);
    return std::make_unique<Win32Child>(info.hProcess, info.dwProcessId, read_end);
  }
};

}  // namespace

Processes& DefaultProcesses() {
  static Win32Processes processes;
  return processes;
}

}  // namespace platform
