// The file services every host shares: std::filesystem over the host's own
// path of each name (PathFromUtf8, one per host), which is UTF-16 on Windows,
// so its calls there are the wide ones.

#include <system_error>

#include "platform/files.h"
#include "platform/homes.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// The default opener that GetFileOpener falls back to; it passes each name to OpenHostFile, so the
// name is read as UTF-8 in the host's own way.
class HostFileOpener : public FileOpener {
 public:
  std::FILE* Open(const std::string& name, const char* mode) override {
    return OpenHostFile(name, mode);
  }
};

// Null while no test has installed an opener, which makes GetFileOpener use the host's.
FileOpener* g_file_opener = nullptr;

}  // namespace

FileOpener& GetFileOpener() {
  // A function-local static is built on the first call, so the fallback needs no setup before any
  // opener is asked for.
  static HostFileOpener host;
  return g_file_opener != nullptr ? *g_file_opener : host;
}

FileOpener* SetFileOpener(FileOpener* opener) {
  // The replaced opener is returned so a test can put it back when it is done.
  FileOpener* previous = g_file_opener;
  g_file_opener = opener;
  return previous;
}

bool IsRegularFile(const std::string& name) {
  std::error_code error;
  // The error_code overload turns a missing name or a failed check into false instead of an
  // exception.
  return fs::is_regular_file(PathFromUtf8(name), error);
}

std::optional<uint64_t> RegularFileSize(const std::string& name) {
  const fs::path path = PathFromUtf8(name);
  std::error_code error;
  // A folder or a missing name gives nullopt here, before any size is asked for.
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<uint64_t>(size);
}

bool PathExists(const std::string& name) {
  std::error_code error;
  // symlink_status does not follow a link, so a link that leads nowhere still counts as present.
  return fs::exists(fs::symlink_status(PathFromUtf8(name), error));
}

bool IsDirectory(const std::string& name) {
  std::error_code error;
  return fs::is_directory(PathFromUtf8(name), error);
}

std::vector<std::string> NamesInDirectory(const std::string& name) {
  std::vector<std::string> names;
  std::error_code error;
  // increment(error) instead of ++ ends the loop on a read failure without throwing; names
  // gathered before it are kept.
  for (fs::directory_iterator it(PathFromUtf8(name), error), end; !error && it != end;
       it.increment(error)) {
    const std::u8string utf8 = it->path().filename().u8string();
    names.emplace_back(utf8.begin(), utf8.end());
  }
  return names;
}

bool RenameFile(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::rename(PathFromUtf8(from), PathFromUtf8(to), error);
  return !error;
}

bool RemoveFile(const std::string& name) {
  const fs::path path = PathFromUtf8(name);
  std::error_code error;
  fs::remove(path, error);
  // Success is judged by what is there afterwards, not by remove's error, so a name that never
  // existed counts as removed.
  return !fs::exists(fs::symlink_status(path, error));
}

bool MakeDirectory(const std::string& name) {
  const fs::path path = PathFromUtf8(name);
  std::error_code error;
  fs::create_directory(path, error);
  // As with removal, the folder being there afterwards is the result, so one that already existed
  // counts as made.
  return fs::is_directory(path, error);
}

std::string TempDirectory() {
  std::error_code error;
  const fs::path path = fs::temp_directory_path(error);
  if (error) return {};
  const std::u8string utf8 = path.u8string();
  return {utf8.begin(), utf8.end()};
}

}  // namespace platform
