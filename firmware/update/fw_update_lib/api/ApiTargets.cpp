// The rows of the firmware types on API cameras and the version queries they name.

#include "firmware/update/fw_update_lib/api/ApiTargets.h"

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/FirmwareType.h"
#include "firmware/update/fw_update_lib/api/EepromSession.h"
#include "firmware/update/fw_update_lib/api/FfsTransfer.h"
#include "firmware/update/fw_update_lib/api/UserSetVersion.h"

namespace {

// --- Versions

// A version the camera reports under a key of its own.
template <void (qzAPIplus_Camera::*kRead)(char*, int32_t)>
void CameraVersion(ApiVersionJob& job, char* buffer, int32_t size) {
  (job.ffs.camera().*kRead)(buffer, size);
}

// The structure and mode-defaults versions of the camera's calibration data.
void CalibrationDataVersion(ApiVersionJob& job, char* buffer, int32_t size) {
  // The calibration data's version goes through the EEPROM session, which reads it with the
  // camera's file transfers.
  job.eeprom.DataVersion(job.ffs, buffer, size);
}

// The content version of a user-set XML file.
void UserSetXmlVersion(ApiVersionJob& job, char* buffer, int32_t size) {
  // Reads from the row's own file by name, so it may only be used on rows that have a file.
  ReadUserSetVersion(job.ffs.camera(), job.target.file->name, buffer, size);
}

// Giving SID1 a query lets info accept the type. The query then fails at run time with this
// message.
void NoVersionYet(ApiVersionJob&, char*, int32_t) {
  throw TextException("Not implemented yet");
}

// Each instantiation binds one camera getter at compile time, which gives plain function pointers
// of type ApiVersionFn.
constexpr ApiVersionFn kMcu1Version = CameraVersion<&qzAPIplus_Camera::GetVersionMCU1>;
constexpr ApiVersionFn kMcu2Version = CameraVersion<&qzAPIplus_Camera::GetVersionMCU2>;
constexpr ApiVersionFn kMcu3Version = CameraVersion<&qzAPIplus_Camera::GetVersionMCU3>;
constexpr ApiVersionFn kFpga1Version = CameraVersion<&qzAPIplus_Camera::GetVersionFPGA1>;
constexpr ApiVersionFn kXmlManifestVersion = CameraVersion<&qzAPIplus_Camera::GetVersionXMLMAN>;

// --- Files

constexpr FfsFile kCpu1File{
    .name = "File_FW_CPU1", .boot_cpu = 1, .dump_size = FfsDumpSize::kFamilyCpu1Image};
// Members not named keep FfsFile's default member initializers. Only the CPU1 and CPU2 files name
// a boot CPU.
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
// This is the only file marked to be written whole.
constexpr FfsFile kFfsPartitionFile{.name = "FFS_Partition", .written_whole = true};
constexpr FfsFile kFullFlashFile{.name = "FullFlashContent"};

// --- The table

// A type kept in `file`, written from the firmware file.
constexpr ApiTarget InFile(int32_t type, const FfsFile& file, ApiVersionFn version = nullptr) {
  // A row built here keeps source kFirmwareFile and calibration_data false. Without a version
  // query, info refuses the type.
  return {.type = type, .file = &file, .read_version = version};
}

// A type that is only reported.
constexpr ApiTarget Reported(int32_t type, ApiVersionFn version) {
  // With no file, program, verify, dump and upgrade refuse the type.
  return {.type = type, .read_version = version};
}

// Each FW_TYPE constant appears in one row. The two EEPROM rows share a file, and only the first
// is marked as calibration data. Rows without read_version (CPU4, CPU5, FPGA3, the user sets 1-3
// and default, SN, device version, partition table, SSN, restore points, PFFS, FFC) are refused by
// info.
const ApiTarget kTargets[] = {
    InFile(FW_TYPE_CPU1, kCpu1File, kMcu1Version),
    InFile(FW_TYPE_CPU2, kCpu2File, kMcu2Version),
    InFile(FW_TYPE_CPU3, kCpu3File, kMcu3Version),
    InFile(FW_TYPE_CPU4, kCpu4File),
    InFile(FW_TYPE_CPU5, kCpu5File),
    // Both FPGAs report the version of the first.
    InFile(FW_TYPE_FPGA1, kFpga1File, kFpga1Version),
    InFile(FW_TYPE_FPGA2, kFpga2File, kFpga1Version),
    InFile(FW_TYPE_FPGA3, kFpga3File),
    {.type = FW_TYPE_EEPROM1,
     .file = &kFfsEepromFile,
     .calibration_data = true,
     .read_version = CalibrationDataVersion},
    {.type = FW_TYPE_EEPROM1_VER, .file = &kFfsEepromFile, .source = ApiSource::kVersionRecord},
    Reported(FW_TYPE_XMLMAN, kXmlManifestVersion),
    Reported(FW_TYPE_SID1, NoVersionYet),
    InFile(FW_TYPE_FACTORYSETS, kUserSetFactoryFile, UserSetXmlVersion),
    InFile(FW_TYPE_USETD, kUserSetDefaultFile),
    InFile(FW_TYPE_USET1, kUserSet1File),
    InFile(FW_TYPE_USET2, kUserSet2File),
    InFile(FW_TYPE_USET3, kUserSet3File),
    InFile(FW_TYPE_USETS, kUserSetsFile, UserSetXmlVersion),
    InFile(FW_TYPE_SN, kSerialNumberFile),
    InFile(FW_TYPE_DEVVER, kDeviceVersionFile),
    InFile(FW_TYPE_PTABLE, kPartitionTableFile),
    {.type = FW_TYPE_SSN, .file = &kSensorInfoFile, .source = ApiSource::kSensorSerial},
    InFile(FW_TYPE_RESPOINTS, kRestorePointsFile),
    InFile(FW_TYPE_PFFS, kFfsPartitionFile),
    InFile(FW_TYPE_FFC, kFullFlashFile),
};

}  // namespace

// A linear scan returns the first row whose type matches. Null means API cameras do not offer the
// type.
const ApiTarget* FindApiTarget(int32_t type) {
  for (const ApiTarget& row : kTargets)
    if (row.type == type) return &row;
  return nullptr;
}

std::span<const ApiTarget> GetApiTargets() {
  // The array has static storage, so the span stays valid for the whole run.
  return kTargets;
}
