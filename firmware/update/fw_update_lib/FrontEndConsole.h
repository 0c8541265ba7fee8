#pragma once
// What the front end prints for the updaters and the console: progress, the
// console control handler, and log lines.

#include <cstdint>

// Progress callback installed on the updaters; prints "%d%%\r" on each change.
void ShowProgress(int32_t percent, void* context);

// Console control handler: reports the event and keeps the process running so a
// running operation is never cut short.
bool ConsoleControlHandler(uint32_t event);

// Prints one line as "Log: %s\n".
void LogPrint(const char* text);
