// The benchmark's runs on Windows.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdlib>

#include "ChildRun.h"

namespace qzbench {
namespace {

// One argument as the C runtime of the child splits its command line.
std::wstring Quote(const std::wstring& arg) {
  // A non-empty argument without blanks or quotes goes through as it is; an empty one becomes "".
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote; elsewhere they stay
    // literal. For example, a\"b becomes "a\\\"b".
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L'"';
}

double Seconds(const FILETIME& time) {
  // FILETIME counts 100-nanosecond units in two 32-bit halves, so dividing by 1e7 gives seconds.
  return static_cast<double>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime) / 1e7;
}

}  // namespace

int RunSelf(const std::vector<std::string>& args, const std::filesystem::path& dir, long* peak_kib,
            double* cpu_s) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A length equal to MAX_PATH means the path was truncated.
  if (length == 0 || length == MAX_PATH) return -1;
  std::wstring command_line = Quote(self);
  for (const std::string& arg : args)
    command_line += L' ' + Quote(std::filesystem::path(arg).wstring());
  // The handle is made inheritable so the child, started with inheritance on, receives NUL as its
  // standard output.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (null == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Standard input and standard error are the parent's own; only standard output is discarded.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = null;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      dir.c_str(), &startup, &process);
  // The parent's copy of NUL is closed in either case, since the child holds its own inherited
  // handle.
  CloseHandle(null);
  if (!started) return -1;
  // The wait has no timeout, so -1 comes only when the process cannot be started or its exit code
  // cannot be read.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool exited = GetExitCodeProcess(process.hProcess, &code);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  FILETIME created_at, exited_at, kernel, user;
  if (cpu_s != nullptr &&
      GetProcessTimes(process.hProcess, &created_at, &exited_at, &kernel, &user)) {
    *cpu_s = Seconds(kernel) + Seconds(user);  // the process alone
  }
  if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
    *peak_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exited ? static_cast<int>(code) : -1;
}

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  // Gives 0 when the times cannot be read.
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return Seconds(kernel) + Seconds(user);
}

void SetEnvironment(const char* name, const std::string& value) {
  _putenv_s(name, value.c_str());
}

}  // namespace qzbench
