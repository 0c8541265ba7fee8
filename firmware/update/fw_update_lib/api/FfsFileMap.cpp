/*
 * Looks up, for a firmware type, the flash file system file that holds it by scanning the table
 * below; a type with no row gets nullptr.
 */
#include "api/FfsFileMap.h"

#include "FirmwareType.h"

// The bound must match the header's declaration. FW_TYPE_EEPROM1 and FW_TYPE_EEPROM1_VER both name
// the same EEPROM file.
const FfsFileMap kFfsFileMap[23] = {
    {FW_TYPE_CPU1, kFfsFileCpu1},
    {FW_TYPE_CPU2, "File_FW_CPU2"},
    {FW_TYPE_CPU3, "File_FW_CPU3"},
    {FW_TYPE_CPU4, "File_FW_CPU4"},
    {FW_TYPE_CPU5, "File_FW_CPU5"},
    {FW_TYPE_FPGA1, "File_FW_FPGA1"},
    {FW_TYPE_FPGA2, "File_FW_FPGA2"},
    {FW_TYPE_FPGA3, "File_FW_FPGA3"},
    {FW_TYPE_EEPROM1, kFfsFileEeprom},
    {FW_TYPE_EEPROM1_VER, kFfsFileEeprom},
    {FW_TYPE_FACTORYSETS, kFfsFileUserSetFactory},
    {FW_TYPE_USETD, "UserSetDefault"},
    {FW_TYPE_USET1, "UserSet1"},
    {FW_TYPE_USET2, "UserSet2"},
    {FW_TYPE_USET3, "UserSet3"},
    {FW_TYPE_USETS, kFfsFileUserSets},
    {FW_TYPE_SN, "FileSN"},
    {FW_TYPE_DEVVER, "FileDeviceVersion"},
    {FW_TYPE_PTABLE, "Partition_Table"},
    {FW_TYPE_SSN, kFfsFileSensorInfo},
    {FW_TYPE_RESPOINTS, "FwRestorePoints.zip"},
    {FW_TYPE_PFFS, kFfsFilePartition},
    {FW_TYPE_FFC, "FullFlashContent"},
};

const char* FindFfsFileName(int32_t firmware_type) {
  // Linear scan returning the first row whose type matches.
  for (const FfsFileMap& row : kFfsFileMap)
    if (row.firmware_type == firmware_type) return row.ffs_file;
  return nullptr;
}
