// What Windows provides to either platform home: console control events,
// local time, the program's arguments as UTF-8 and a console that shows UTF-8.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/homes.h"
#include "platform/program.h"
#include "platform/win32/Win32Text.h"

namespace platform {
namespace {

std::mutex g_handlers_mutex;
std::vector<ConsoleControlHandlerFn> g_handlers;

// Runs on the thread the system creates for the event.
BOOL WINAPI Dispatch(DWORD event) {
  std::vector<ConsoleControlHandlerFn> handlers;
  {
    std::lock_guard<std::mutex> lock(g_handlers_mutex);
    handlers = g_handlers;
  }
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
    if ((*it)(event)) return TRUE;
  return FALSE;
}

UINT g_console_output_code_page = 0;  // to restore at exit; 0 when unchanged

void RestoreConsoleOutputCodePage() {
  std::fflush(nullptr);  // text still buffered is shown in the code page it was written for
  SetConsoleOutputCP(g_console_output_code_page);
}

}  // namespace

bool AddSystemControlHandler(ConsoleControlHandlerFn handler) {
  std::lock_guard<std::mutex> lock(g_handlers_mutex);
  if (g_handlers.empty() && !SetConsoleCtrlHandler(Dispatch, TRUE)) return false;
  g_handlers.push_back(handler);
  return true;
}

std::tm SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

// The narrow argv holds the command line in the ANSI code page, where a name
// with other characters turns into a look-alike ("Ω" into "O") or into "?";
// the UTF-16 command line holds every name as typed.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

// The console shows bytes in its output code page, the OEM one unless changed;
// the program's UTF-8 names would show as mojibake there. The code page belongs
// to the console, not the process, so the one the console had comes back when
// the process exits.
void ShowUtf8OnConsole() {
  const UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;  // no console, or UTF-8 already
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  g_console_output_code_page = current;
  std::atexit(RestoreConsoleOutputCodePage);
}

}  // namespace platform
