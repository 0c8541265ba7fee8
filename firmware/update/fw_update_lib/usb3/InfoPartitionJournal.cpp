/*
 * Keeps the host files that let a rewrite of the partition that was cut short be undone. Save
 * writes the backup copy first and then a text marker of key=value lines, and Finish removes only
 * the marker. FindPending lists the markers in the working directory, parses each one and derives
 * its backup file name from the marker's name. LoadBackup reads a backup and checks its size
 * against the record. Save must run before the flash is erased and Finish only after the rewrite
 * was read back, so a marker on disk always has a whole copy behind it.
 */
#include "firmware/update/fw_update_lib/usb3/InfoPartitionJournal.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/HostJournal.h"
#include "firmware/update/fw_update_lib/TracePrint.h"
#include "platform/files.h"
#include "platform/md5.h"

namespace info_partition_journal {
namespace {

constexpr const char* kPrefix = "info_partition_backup_";
constexpr const char* kBackupSuffix = ".bin";
constexpr const char* kMarkerSuffix = ".pending";
// Caps the bytes read of a marker file; a longer one counts as unreadable.
constexpr size_t kMaxMarkerSize = 16384;
// The partition lies in whole sectors of the serial flash.
constexpr uint32_t kSectorSize = 0x10000;
// The largest region a marker may name: 1 MiB, that is 16 sectors.
constexpr uint32_t kMaxRegionSize = 0x100000;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// One line per field; a text that holds a line end would end its field early,
// so it is cut there (it then matches no camera).
std::string Field(const char* key, const std::string& value) {
  // For example, key "serial" with value "AB\nCD" gives "serial=AB\n".
  return std::string(key) + "=" + value.substr(0, value.find_first_of("\r\n")) + "\n";
}

// Lines without '=' and unknown keys are skipped, and a repeated key keeps its last value. The
// record counts only when the last region line parsed exactly, the path is not empty, and start
// and size are whole sectors with a size from one sector up to kMaxRegionSize.
bool ParseMarker(const std::string& text, PendingInfoPartition& record) {
  std::istringstream lines(text);
  bool has_region = false;
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "serial") {
      record.serial = value;
    } else if (key == "path") {
      record.device_path = value;
    } else if (key == "location") {
      record.location = value;
    } else if (key == "written_md5") {
      record.written_md5 = value;
    } else if (key == "region") {
      unsigned start = 0;
      unsigned size = 0;
      char end = 0;
      // The trailing %c makes any text after the size, such as "10000+10000x", return 3 and fail.
      has_region = std::sscanf(value.c_str(), "%x+%x%c", &start, &size, &end) == 2;
      record.region = {start, size};
    }
  }
  return has_region && !record.device_path.empty() && record.region.start % kSectorSize == 0 &&
         record.region.size % kSectorSize == 0 && record.region.size != 0 &&
         record.region.size <= kMaxRegionSize;
}

}  // namespace

std::string BackupFileName(const std::string& serial) {
  return kPrefix + host_journal::SafeFileNameComponent(serial) + kBackupSuffix;
}

std::string Md5Text(const uint8_t* data, size_t size) {
  const std::optional<platform::Md5Digest> digest = platform::Md5(data, size);
  // An empty text stands for a digest that could not be computed, and the marker then carries an
  // empty written_md5.
  if (!digest) return "";
  std::string text;
  for (uint8_t byte : *digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

PendingInfoPartition Save(const std::string& serial, const std::string& device_path,
                          const std::string& location, FlashRegion region,
                          const std::vector<uint8_t>& before, const uint8_t* written,
                          uint32_t written_length) {
  PendingInfoPartition record;
  record.backup_file = BackupFileName(serial);
  record.marker_file = record.backup_file + kMarkerSuffix;
  record.serial = serial;
  record.device_path = device_path;
  record.location = location;
  record.region = region;
  record.written_md5 = Md5Text(written, written_length);
  // The check comes before anything is written, so an older backup of this serial is never
  // overwritten.
  if (host_journal::FileExists(record.marker_file))
    throw TextException("A copy of the information partition is still pending in " +
                        record.backup_file);
  char region_text[32];
  std::snprintf(region_text, sizeof region_text, "%x+%x", region.start, region.size);
  const std::string marker = Field("serial", serial) + Field("path", device_path) +
                             Field("location", location) + Field("region", region_text) +
                             Field("written_md5", record.written_md5);
  // The copy is whole on disk before the mark says a rewrite depends on it.
  const std::vector<uint8_t> copy(before.begin(), before.begin() + region.size);
  if (!host_journal::WriteFileWhole(record.backup_file, copy))
    throw TextException("Can not keep a copy of the information partition in " +
                        record.backup_file);
  // The marker goes second, so a marker never points at a backup that was not yet written.
  if (!host_journal::WriteFileWhole(record.marker_file, Bytes(marker)))
    throw TextException("Can not keep a copy of the information partition in " +
                        record.marker_file);
  return record;
}

void Finish(const PendingInfoPartition& record) {
  // A mark that stays behind does no harm: the next run finds the partition
  // as it was written and only removes it.
  if (!host_journal::RemoveFile(record.marker_file))
    TracePrint(3, "Could not remove %s\n", record.marker_file.c_str());
}

std::vector<PendingInfoPartition> FindPending() {
  std::vector<PendingInfoPartition> found;
  // Matches only names that start with the prefix and end in ".bin.pending".
  for (const std::string& name : platform::NamesInDirectory(".")) {
    const std::string tail = std::string(kBackupSuffix) + kMarkerSuffix;
    if (!name.starts_with(kPrefix) || !name.ends_with(tail)) continue;
    std::vector<uint8_t> bytes;
    PendingInfoPartition record;
    if (!host_journal::ReadFileWhole(name, bytes, kMaxMarkerSize) ||
        !ParseMarker(std::string(bytes.begin(), bytes.end()), record)) {
      TracePrint(3, "Unreadable pending information partition record %s\n", name.c_str());
      continue;
    }
    record.marker_file = name;
    // The backup is the marker's name without ".pending".
    record.backup_file =
        name.substr(0, name.size() - std::char_traits<char>::length(kMarkerSuffix));
    found.push_back(record);
  }
  // Sorting by marker name makes the order independent of how the directory is listed.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.marker_file < b.marker_file; });
  return found;
}

bool LoadBackup(const PendingInfoPartition& record, std::vector<uint8_t>& bytes) {
  // The read is capped at the region size, and the size check rejects a file that is too short.
  return host_journal::ReadFileWhole(record.backup_file, bytes, record.region.size) &&
         bytes.size() == record.region.size;
}

}  // namespace info_partition_journal
