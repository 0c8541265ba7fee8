#pragma once
// The host's record of a rewrite of a camera's information partition, which
// holds the camera's serial numbers and device flags and is erased before it is
// written again. The records lie in the working directory, named after the
// camera's serial number, so that a later run can undo a rewrite that was cut
// short:
//   info_partition_backup_<serial>.bin           the partition as it was before
//                                                the rewrite; it is kept
//   info_partition_backup_<serial>.bin.pending   there while the rewrite is not
//                                                read back yet: the camera's
//                                                device path and location,
//                                                where the partition lies, and
//                                                the MD5 of what was written

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/usb3/Usb3MemoryMap.h"

struct PendingInfoPartition {
  std::string backup_file;
  std::string marker_file;
  std::string serial;
  std::string device_path;
  std::string location;
  FlashRegion region{};
  std::string written_md5;  // lower-case hex; empty when it could not be computed
};

namespace info_partition_journal {

// "info_partition_backup_<serial>.bin", the serial made safe for a file name.
std::string BackupFileName(const std::string& serial);

// The MD5 of the bytes as lower-case hex, or "" when it cannot be computed.
std::string Md5Text(const uint8_t* data, size_t size);

// Keeps `before` (the partition's bytes in `region` as they were) and then the
// pending mark of a rewrite to `written`. Throws TextException "Can not keep a
// copy of the information partition in <file>" when either cannot be written,
// and "A copy of the information partition is still pending in <file>" when an
// earlier rewrite of a camera with this serial was never put right: that copy
// is the one to keep.
PendingInfoPartition Save(const std::string& serial, const std::string& device_path,
                          const std::string& location, FlashRegion region,
                          const std::vector<uint8_t>& before, const uint8_t* written,
                          uint32_t written_length);

// Removes the pending mark; the copy stays.
void Finish(const PendingInfoPartition& record);

// The pending marks in the working directory that can be read.
std::vector<PendingInfoPartition> FindPending();

// The saved partition of a record; false when it is missing or not of the
// record's size.
bool LoadBackup(const PendingInfoPartition& record, std::vector<uint8_t>& bytes);

}  // namespace info_partition_journal
