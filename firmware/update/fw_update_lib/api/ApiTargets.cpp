#include "api/ApiTargets.h"

#include "FirmwareType.h"

namespace {

constexpr FfsFile kCpu2File{.name = "File_FW_CPU2", .boot_cpu = 2};
constexpr FfsFile kCpu3File{.name = "File_FW_CPU3"};
constexpr FfsFile kCpu4File{.name = "File_FW_CPU4"};
constexpr FfsFile kCpu5File{.name = "File_FW_CPU5"};
constexpr FfsFile kFpga1File{.name = "File_FW_FPGA1"};
constexpr FfsFile kFpga2File{.name = "File_FW_FPGA2"};
constexpr FfsFile kFpga3File{.name = "File_FW_FPGA3"};
constexpr FfsFile kUserSetFactoryFile{.name = "UserSetFactory"};
constexpr FfsFile kUserSetDefaultFile{.name = "UserSetDefault"};
constexpr FfsFile kUserSet1File{.name = "UserSet1"};
constexpr FfsFile kUserSet2File{.name = "UserSet2"};
constexpr FfsFile kUserSet3File{.name = "UserSet3"};
constexpr FfsFile kUserSetsFile{.name = "UserSets"};
constexpr FfsFile kSerialNumberFile{.name = "FileSN"};
constexpr FfsFile kDeviceVersionFile{.name = "FileDeviceVersion"};
constexpr FfsFile kPartitionTableFile{.name = "Partition_Table"};
constexpr FfsFile kSensorInfoFile{.name = "SensInfo"};
constexpr FfsFile kRestorePointsFile{.name = "FwRestorePoints.zip"};
constexpr FfsFile kFfsPartitionFile{.name = "FFS_Partition", .written_whole = true};
constexpr FfsFile kFullFlashFile{.name = "FullFlashContent"};

// A type kept in `file`.
constexpr ApiTarget InFile(int32_t type, const FfsFile& file,
                           ApiSource source = ApiSource::kFirmwareFile) {
  return {.type = type, .file = &file, .source = source};
}

const ApiTarget kTargets[] = {
    InFile(FW_TYPE_CPU1, kFfsCpu1File),
    InFile(FW_TYPE_CPU2, kCpu2File),
    InFile(FW_TYPE_CPU3, kCpu3File),
    InFile(FW_TYPE_CPU4, kCpu4File),
    InFile(FW_TYPE_CPU5, kCpu5File),
    InFile(FW_TYPE_FPGA1, kFpga1File),
    InFile(FW_TYPE_FPGA2, kFpga2File),
    InFile(FW_TYPE_FPGA3, kFpga3File),
    {.type = FW_TYPE_EEPROM1, .file = &kFfsEepromFile, .calibration_data = true},
    InFile(FW_TYPE_EEPROM1_VER, kFfsEepromFile, ApiSource::kVersionRecord),
    InFile(FW_TYPE_FACTORYSETS, kUserSetFactoryFile),
    InFile(FW_TYPE_USETD, kUserSetDefaultFile),
    InFile(FW_TYPE_USET1, kUserSet1File),
    InFile(FW_TYPE_USET2, kUserSet2File),
    InFile(FW_TYPE_USET3, kUserSet3File),
    InFile(FW_TYPE_USETS, kUserSetsFile),
    InFile(FW_TYPE_SN, kSerialNumberFile),
    InFile(FW_TYPE_DEVVER, kDeviceVersionFile),
    InFile(FW_TYPE_PTABLE, kPartitionTableFile),
    InFile(FW_TYPE_SSN, kSensorInfoFile, ApiSource::kSensorSerial),
    InFile(FW_TYPE_RESPOINTS, kRestorePointsFile),
    InFile(FW_TYPE_PFFS, kFfsPartitionFile),
    InFile(FW_TYPE_FFC, kFullFlashFile),
};

}  // namespace

const ApiTarget* FindApiTarget(int32_t type) {
  for (const ApiTarget& row : kTargets)
    if (row.type == type) return &row;
  return nullptr;
}

std::span<const ApiTarget> GetApiTargets() {
  return kTargets;
}
