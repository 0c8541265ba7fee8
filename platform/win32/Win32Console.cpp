// Console home of the Windows build: thin wrappers over the console and process
// services of the system.

#include <windows.h>

#include "platform/homes.h"

namespace platform {
namespace {

class Win32Console : public Console {
 public:
  bool AddControlHandler(ConsoleControlHandlerFn handler) override {
    return AddSystemControlHandler(handler);
  }
  bool SetPriorityClass(uint32_t value) override {
    return ::SetPriorityClass(GetCurrentProcess(), value) != 0;
  }
  bool ReadLine(std::string& line, size_t max_chars) override {
    return ReadStdinLine(line, max_chars);
  }
  void DebugOutput(const char* text) override { OutputDebugStringA(text); }
};

}  // namespace

Console& DefaultConsole() {
  static Win32Console console;
  return console;
}

}  // namespace platform
