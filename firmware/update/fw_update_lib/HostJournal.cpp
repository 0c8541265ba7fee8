#include "HostJournal.h"

#include <cstdio>
#include <memory>

#include "platform/files.h"

namespace host_journal {
namespace {

bool IsUnsafe(unsigned char c) {
  if (c < 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

}  // namespace

std::string SafeFileNameComponent(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) safe.push_back(IsUnsafe(static_cast<unsigned char>(c)) ? '_' : c);
  // "." and ".." name folders, and Windows drops a trailing dot or space, so a
  // name could otherwise meet another file's.
  if (safe.empty() || safe.find_first_not_of('.') == std::string::npos)
    return std::string(safe.size() + 1, '_');
  if (safe.back() == '.' || safe.back() == ' ') safe.back() = '_';
  return safe;
}

bool FileExists(const std::string& name) {
  return platform::IsRegularFile(name);
}

bool WriteFileWhole(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string partial = name + ".partial";
  bool written = false;
  {
    const File file(platform::OpenFile(partial, "wb"), std::fclose);
    written = file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
              std::fflush(file.get()) == 0;
  }
  if (written && platform::RenameFile(partial, name)) return true;
  platform::RemoveFile(partial);
  return false;
}

bool ReadFileWhole(const std::string& name, std::vector<uint8_t>& bytes, size_t max_size) {
  const std::optional<uint64_t> size = platform::RegularFileSize(name);
  if (!size || *size > max_size) return false;
  const File file(platform::OpenFile(name, "rb"), std::fclose);
  if (!file) return false;
  bytes.assign(static_cast<size_t>(*size), 0);
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  return std::fgetc(file.get()) == EOF;
}

bool RemoveFile(const std::string& name) {
  return platform::RemoveFile(name);
}

}  // namespace host_journal
