/*
 * Reads every entry of an archive into memory with libzip, in index order, opened read-only with
 * its consistency check; a failure anywhere empties the whole result rather than returning the
 * entries read so far.
 */
#include "ZipReader.h"

#include <zip.h>

namespace testsupport {

std::optional<std::vector<ZipEntry>> ReadZip(const std::filesystem::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (zip == nullptr) return std::nullopt;
  std::vector<ZipEntry> entries;
  bool whole = true;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count && whole; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_file_t* file = nullptr;
    whole = zip_stat_index(zip, index, 0, &stat) == 0 &&
            (file = zip_fopen_index(zip, index, 0)) != nullptr;
    if (!whole) break;
    ZipEntry entry{stat.name, stat.comp_method, std::string(stat.size, '\0')};
    // A short read sets whole false: the entry is still pushed and its file closed, the loop ends,
    // and nullopt follows once the archive is closed.
    whole = zip_fread(file, entry.data.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  zip_close(zip);
  if (!whole) return std::nullopt;
  return entries;
}

}  // namespace testsupport
