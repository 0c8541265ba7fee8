/*
 * Whole-file helpers over the platform layer. WriteFileWhole writes and flushes a ".partial"
 * sibling and touches the named file only by the final rename. ReadFileWhole reads a regular file
 * whose size is within a bound.
 */
#include "HostJournal.h"

#include <cstdio>
#include <memory>

#include "common/file_name_text.h"
#include "platform/files.h"

namespace host_journal {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

}  // namespace

std::string SafeFileNameComponent(std::string_view text) {
  return qz::SafeFileNameComponent(text);
}

bool FileExists(const std::string& name) {
  return platform::IsRegularFile(name);
}

bool WriteFileWhole(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string partial = name + ".partial";
  bool written = false;
  {
    // The inner block closes the file through fclose before the rename at 841.
    const File file(platform::OpenFile(partial, "wb"), std::fclose);
    written = file && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
              std::fflush(file.get()) == 0;
  }
  if (written && platform::RenameFile(partial, name)) return true;
  // Any failed step, the rename included, removes the partial file and returns false.
  platform::RemoveFile(partial);
  return false;
}

bool ReadFileWhole(const std::string& name, std::vector<uint8_t>& bytes, size_t max_size) {
  const std::optional<uint64_t> size = platform::RegularFileSize(name);
  // A missing or oversized file fails before any open: with max_size 4096, a 5000-byte file
  // returns false.
  if (!size || *size > max_size) return false;
  const File file(platform::OpenFile(name, "rb"), std::fclose);
  if (!file) return false;
  bytes.assign(static_cast<size_t>(*size), 0);
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
  // Only an exact read counts, so a file that grew after it was sized returns false; bytes may
  // hold partial content then.
  return std::fgetc(file.get()) == EOF;
}

bool RemoveFile(const std::string& name) {
  return platform::RemoveFile(name);
}

}  // namespace host_journal
