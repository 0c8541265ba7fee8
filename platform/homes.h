#pragma once
// What each platform home provides to the shared accessors of platform/.

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/usb_driver.h"

namespace platform {

// The build's default homes, defined once per platform.
Console& DefaultConsole();
Clock& DefaultClock();
UsbDriver& DefaultUsbDriver();
Processes& DefaultProcesses();

// One line of standard input as ReadLine promises it, for the homes that read
// the C runtime's stdin.
bool ReadStdinLine(std::string& line, size_t max_chars);

// What the host system provides to either home of that system.

// Adds `handler` to the handlers of the system's console control events
// (console events on Windows, signals elsewhere), called newest first on a
// thread of their own until one handles the event; an event nobody handles
// ends the process as it would without handlers. False when it could not be
// registered.
bool AddSystemControlHandler(ConsoleControlHandlerFn handler);

// The local wall-clock time now.
std::tm SystemLocalTime();

// Opens the file `name` as std::fopen does with `mode`, the name in UTF-8:
// the host's own FileOpener.
std::FILE* OpenHostFile(const std::string& name, const char* mode);

}  // namespace platform
