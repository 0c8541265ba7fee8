/*
 * Console output shared by the updaters and the front end. ShowProgress prints only changes,
 * keeping the last percent in g_front_end.last_progress. LogPrint prefixes each line. The control
 * handler logs the event and keeps the process alive.
 */
#include "FrontEndConsole.h"

#include <cstdio>

#include "RunState.h"
#include "platform/console.h"

void ShowProgress(int32_t percent, void*) {
  // For example, callbacks of 42, 42 and 43 print two lines; the "\r" makes each line overwrite
  // the one before.
  if (percent == g_front_end.last_progress) return;
  std::printf("%d%%\r", percent);
  g_front_end.last_progress = percent;
  std::fflush(stdout);
}

void LogPrint(const char* text) {
  std::printf("Log: %s\n", text);
}

bool ConsoleControlHandler(uint32_t event) {
  switch (event) {
    case platform::kCtrlCEvent:
      LogPrint("\nCtrl-C event");
      break;
    case platform::kCtrlBreakEvent:
      LogPrint("\nCtrl-Break event");
      break;
    case platform::kCloseEvent:
      LogPrint("\nCtrl-Close event");
      break;
    case platform::kLogoffEvent:
      LogPrint("\nLogoff event");
      break;
    case platform::kShutdownEvent:
      LogPrint("\nShutdown event");
      break;
    default:
      LogPrint("\nUnknown event");
      break;
  }
  LogPrint(
      "The firmware update will continue in order to finish current operation. Please wait...");
  std::fflush(stdout);
  // True for every event, the unknown ones included, after two log lines.
  return true;
}
