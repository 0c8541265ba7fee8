#include "HostJournal.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/file_name_text.h"

namespace host_journal {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

}  // namespace

std::string SafeFileNameComponent(std::string_view text) {
  return qz::SafeFileNameComponent(text);
}

bool FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(name, error);
}

bool WriteFileWhole(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string partial = name + ".partial";
  bool written = false;
  {
    const File file(std::fopen(partial.c_str(), "wb"), std::fclose);
    written = file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
              std::fflush(file.get()) == 0;
  }
  std::error_code error;
  if (written) std::filesystem::rename(partial, name, error);
  if (written && !error) return true;
  std::filesystem::remove(partial, error);
  return false;
}

bool ReadFileWhole(const std::string& name, std::vector<uint8_t>& bytes, size_t max_size) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return false;
  const uintmax_t size = std::filesystem::file_size(name, error);
  if (error || size > max_size) return false;
  const File file(std::fopen(name.c_str(), "rb"), std::fclose);
  if (!file) return false;
  bytes.assign(static_cast<size_t>(size), 0);
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  return std::fgetc(file.get()) == EOF;
}

bool RemoveFile(const std::string& name) {
  std::error_code error;
  std::filesystem::remove(name, error);
  return !std::filesystem::exists(std::filesystem::symlink_status(name, error));
}

}  // namespace host_journal
