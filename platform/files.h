#pragma once
// Files and folders of the host by name. Every name is UTF-8 text, as the
// program's arguments are (platform/program.h). The Windows home turns a name
// into the system's UTF-16 and uses the wide calls, so a name in any script
// reaches the file it names; the narrow calls would read it in the ANSI code
// page and open a look-alike or nothing. The POSIX home hands the bytes to the
// system unchanged.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Opening files by name. The host's opener is the default; a test may install
// another for the code under test (one that counts what is opened, or makes an
// open fail).
class FileOpener {
 public:
  virtual ~FileOpener() = default;

  // Opens the file `name` as std::fopen does with `mode` ("rb", "wb", "w"...).
  // nullptr when it cannot be opened. The caller closes it with std::fclose.
  virtual std::FILE* Open(const std::string& name, const char* mode) = 0;
};

// Forwards every call to another opener. A test double derives from it and
// overrides only what it changes.
class FileOpenerWrapper : public FileOpener {
 public:
  explicit FileOpenerWrapper(FileOpener& target) : target_(target) {}

  FileOpener& target() const { return target_; }

  std::FILE* Open(const std::string& name, const char* mode) override {
    return target_.Open(name, mode);
  }

 private:
  FileOpener& target_;
};

// The opener in use: the host's unless a test installed another.
FileOpener& GetFileOpener();

// Installs `opener` for the code under test and returns the one it replaces;
// nullptr restores the host's.
FileOpener* SetFileOpener(FileOpener* opener);

// Opens the file `name` through the opener in use (FileOpener::Open).
inline std::FILE* OpenFile(const std::string& name, const char* mode) {
  return GetFileOpener().Open(name, mode);
}

// True when `name` is a regular file (a link counts as what it leads to).
bool IsRegularFile(const std::string& name);

// The size in bytes of the regular file `name`; nullopt when there is none.
std::optional<uint64_t> RegularFileSize(const std::string& name);

// True when anything is there by `name`: a file, a folder, or a link (even one
// that leads nowhere).
bool PathExists(const std::string& name);

// True when `name` is a folder (a link counts as what it leads to).
bool IsDirectory(const std::string& name);

// The names (UTF-8, without the folder) of what the folder `name` holds, in no
// particular order; empty when it cannot be read.
std::vector<std::string> NamesInDirectory(const std::string& name);

// Gives the file `from` the name `to`, replacing a file already there.
// False when it could not.
bool RenameFile(const std::string& from, const std::string& to);

// Removes the file `name` (or an empty folder). True when nothing is there by
// that name afterwards, also when nothing ever was.
bool RemoveFile(const std::string& name);

// Creates the folder `name`; its parent must exist. True when a folder is
// there by that name afterwards, also when it already was.
bool MakeDirectory(const std::string& name);

// The host's folder for temporary files (UTF-8); empty when it has none.
std::string TempDirectory();

// The host's path of the UTF-8 name `name`: UTF-16 on Windows (a byte that is
// not UTF-8 becomes U+FFFD), the bytes themselves elsewhere.
std::filesystem::path PathFromUtf8(const std::string& name);

}  // namespace platform
