// File names on Windows: UTF-8 inside the program, UTF-16 for the system's
// wide calls, which reach every name whatever the ANSI code page.

#include <windows.h>

#include <cwchar>

#include "platform/files.h"
#include "platform/homes.h"
#include "platform/win32/Win32Text.h"

namespace platform {

std::FILE* OpenHostFile(const std::string& name, const char* mode) {
  return _wfopen(WideFromUtf8(name).c_str(), WideFromUtf8(mode).c_str());
}

std::filesystem::path PathFromUtf8(const std::string& name) {
  return std::filesystem::path(WideFromUtf8(name));
}

}  // namespace platform
