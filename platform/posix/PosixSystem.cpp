// What a POSIX host provides to the platform home: signals stand in for
// console control events. A watcher thread calls the registered handlers, as
// the Windows console calls them on a thread of its own, and a handled event
// does not end the process. Arguments and console text are bytes, UTF-8 by
// convention, and pass unchanged.

#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/homes.h"
#include "platform/program.h"

namespace platform {
namespace {

int g_event_pipe[2] = {-1, -1};

// Shared with the watcher thread, which may outlive every object of the process.
std::mutex g_handlers_mutex;
std::vector<ConsoleControlHandlerFn> g_handlers;
bool g_watcher_started = false;

struct Signal {
  int signo;
  uint8_t event;
};
constexpr Signal kSignals[] = {
    {SIGINT, kCtrlCEvent},
    {SIGQUIT, kCtrlBreakEvent},
    {SIGHUP, kCloseEvent},
    {SIGTERM, kShutdownEvent},
};

void OnSignal(int signo) {
  uint8_t event = kCtrlCEvent;
  for (const Signal& s : kSignals)
    if (s.signo == signo) event = s.event;
  ssize_t ignored = ::write(g_event_pipe[1], &event, 1);
  (void)ignored;
}

// Calls the handlers, newest first, until one handles the event; an event
// nobody handles ends the process as the signal would have.
void Watch() {
  uint8_t event = 0;
  while (::read(g_event_pipe[0], &event, 1) == 1) {
    std::vector<ConsoleControlHandlerFn> handlers;
    {
      std::lock_guard<std::mutex> lock(g_handlers_mutex);
      handlers = g_handlers;
    }
    bool handled = false;
    for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it)
      handled = (*it)(event);
    if (!handled) {
      for (const Signal& s : kSignals) {
        if (s.event != event) continue;
        std::signal(s.signo, SIG_DFL);
        std::raise(s.signo);
      }
    }
  }
}

}  // namespace

bool AddSystemControlHandler(ConsoleControlHandlerFn handler) {
  std::lock_guard<std::mutex> lock(g_handlers_mutex);
  if (!g_watcher_started) {
    if (::pipe(g_event_pipe) != 0) return false;
    std::thread(Watch).detach();
    for (const Signal& s : kSignals) {
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(s.signo, &action, nullptr);
    }
    g_watcher_started = true;
  }
  g_handlers.push_back(handler);
  return true;
}

std::tm SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void ShowUtf8OnConsole() {}

}  // namespace platform
