#pragma once
// The entries of a ZIP archive as libzip reads them: where the Linux tools
// that witness archives elsewhere (unzip, Python's zipfile) do not run.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ZipEntry {
  std::string name;
  int method = -1;  // 0 stored, 8 deflated
  std::string data;
};

// The entries in their order in the archive; none when the archive cannot be
// opened, fails its consistency check or an entry cannot be read whole.
std::optional<std::vector<ZipEntry>> ReadZip(const std::filesystem::path& archive);

}  // namespace testsupport
