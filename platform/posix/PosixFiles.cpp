// File names on a POSIX host: the system takes the UTF-8 bytes as they are.

#include "platform/files.h"
#include "platform/homes.h"

namespace platform {

std::FILE* OpenHostFile(const std::string& name, const char* mode) {
  return std::fopen(name.c_str(), mode);
}

std::filesystem::path PathFromUtf8(const std::string& name) {
  return std::filesystem::path(name);
}

}  // namespace platform
