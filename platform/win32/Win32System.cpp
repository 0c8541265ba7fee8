// What Windows provides to either platform home: console control events and
// local time.

#include <windows.h>

#include <ctime>
#include <mutex>
#include <vector>

#include "platform/homes.h"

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

}  // namespace platform
