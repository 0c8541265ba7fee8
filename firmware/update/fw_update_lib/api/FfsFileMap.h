#pragma once
// Which file of an API camera's flash file system holds each firmware type. A
// type without a row is not offered by API cameras.

#include <cstdint>

struct FfsFileMap {
  int32_t firmware_type;
  const char* ffs_file;
};

// The rows, in the order of the firmware types.
extern const FfsFileMap kFfsFileMap[23];

// The file of `firmware_type`; nullptr when API cameras do not offer it.
const char* FindFfsFileName(int32_t firmware_type);

// Files the updater treats in a way of their own.
inline constexpr char kFfsFileCpu1[] = "File_FW_CPU1";
inline constexpr char kFfsFileEeprom[] = "File_EEPROM1";
inline constexpr char kFfsFileSensorInfo[] = "SensInfo";
inline constexpr char kFfsFilePartition[] = "FFS_Partition";
inline constexpr char kFfsFileUserSetFactory[] = "UserSetFactory";
inline constexpr char kFfsFileUserSets[] = "UserSets";
