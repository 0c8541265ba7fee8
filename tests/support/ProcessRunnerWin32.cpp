// Child processes and the environment on Windows.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "ChildProcess.h"
#include "platform/win32/Win32Text.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {

// Compares names without regard to case, so the map keeps a single entry for PATH and Path,
// matching how the Windows environment treats them.
struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return _stricmp(a.c_str(), b.c_str()) < 0;
  }
};

// This process's environment with `additions`, as CreateProcess takes it:
// sorted by name, each entry NUL-terminated, an empty entry at the end.
std::string EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& additions) {
  std::map<std::string, std::string, NameLess> entries;
  char* strings = GetEnvironmentStringsA();
  // The block is a run of NUL-terminated "name=value" strings closed by an empty one, so stepping
  // past each string's NUL reaches the next one, up to the empty string.
  for (const char* entry = strings; entry != nullptr && *entry != '\0';
       entry += std::strlen(entry) + 1) {
    const std::string text(entry);
    // Names may start with '=' (the per-drive folders); the name ends at the next '='.
    const size_t equals = text.find('=', 1);
    entries[text.substr(0, equals)] = text;
  }
  if (strings != nullptr) FreeEnvironmentStringsA(strings);
  // An addition replaces any inherited entry with the same name in any case, since the comparator
  // finds the two names equal.
  for (const auto& [name, value] : additions) entries[name] = name + "=" + value;
  std::string block;
  for (const auto& entry : entries) block += entry.second + '\0';
  // Every entry already ends in its own NUL, so this one extra NUL makes the double NUL that ends
  // the block.
  return block + '\0';
}

HANDLE OpenInherited(const fs::path& file, bool write) {
  // The handle is made inheritable, and CreateProcessW with bInheritHandles TRUE passes it to the
  // child as a standard handle.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Input opens an existing file, while output creates or truncates one; both share reading and
  // writing.
  return CreateFileW(file.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int RunChild(const std::string& program, const std::vector<std::string>& args,
             const RunOptions& options, const ChildIo& io, long& peak_kib, double& cpu_s) {
  // The program is made absolute against this process's current folder, not options.cwd, so the
  // application name and the first argument are the same full path.
  const std::u8string program_text =
      fs::absolute(fs::path(platform::WideFromUtf8(program))).u8string();
  const std::string application(program_text.begin(), program_text.end());
  std::string command_line = platform::QuoteArgument(application);
  for (const std::string& a : args) command_line += ' ' + platform::QuoteArgument(a);
  std::wstring wide_command_line = platform::WideFromUtf8(command_line);
  std::string environment = EnvironmentBlock(options.env);
  const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();

  HANDLE in = OpenInherited(io.in, false);
  HANDLE out = OpenInherited(io.out, true);
  HANDLE err = OpenInherited(io.err, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  bool started = false;
  DWORD error = ERROR_INVALID_HANDLE;
  // Under Wine a start can fail for a moment while another process is
  // loading the same program; a few more tries get past it.
  for (int attempt = 0; attempt < 20 && !started; ++attempt) {
    if (attempt > 0) Sleep(50);
    // A handle that failed to open counts as a failed start without calling CreateProcessW;
    // without CREATE_UNICODE_ENVIRONMENT the environment block is read as ANSI.
    started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
              err != INVALID_HANDLE_VALUE &&
              CreateProcessW(platform::WideFromUtf8(application).c_str(), wide_command_line.data(),
                             nullptr, nullptr, TRUE, 0, environment.data(),
                             cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
    if (!started)
      error =
          in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE
              ? ERROR_INVALID_HANDLE
              : GetLastError();
    // ERROR_INVALID_HANDLE stops the tries at once; any other error is tried up to 20 times, 50 ms
    // apart, which comes to about a second.
    if (!started && error == ERROR_INVALID_HANDLE) break;
  }
  // The parent's copies close whether or not the child started; the child holds its own inherited
  // handles.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!started)
    throw std::runtime_error("cannot start " + application + " (error " + std::to_string(error) +
                             ")");
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
    peak_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  FILETIME created_at, exited_at, kernel, user;
  if (GetProcessTimes(process.hProcess, &created_at, &exited_at, &kernel, &user))
    cpu_s = platform::Seconds(kernel) + platform::Seconds(user);  // the process alone
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::string ThisProgram() {
  // Starts at MAX_PATH and doubles the buffer while the returned length fills it, because a
  // cut-off name comes back with the full buffer length.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) throw std::runtime_error("cannot name this program");
    if (length < name.size()) {
      const std::u8string utf8 = fs::path(name.substr(0, length)).u8string();
      return std::string(utf8.begin(), utf8.end());
    }
    name.resize(name.size() * 2);
  }
}

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  // Reports 0 when the times cannot be read.
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return platform::Seconds(kernel) + platform::Seconds(user);
}

// The C runtime of the child writes its text output with CR LF line ends.
std::string ChildText(std::string text) {
  std::string out;
  out.reserve(text.size());
  // Drops each CR that directly precedes an LF, so "a\r\nb\r" becomes "a\nb\r"; a lone CR stays.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

void SetEnv(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

void UnsetEnv(const std::string& name) {
  // An empty value removes the variable.
  _putenv_s(name.c_str(), "");
}

}  // namespace testsupport
