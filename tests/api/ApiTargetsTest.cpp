// Every firmware type on an API camera, run through the updater in this
// process: the flash file a program writes and a dump reads, and what `info`
// answers. Types without a file are refused by both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/FirmwareType.h"
#include "firmware/update/fw_update_lib/api/ApiTargets.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "tests/support/ApiBench.h"
#include "tests/support/CapturedError.h"

namespace {

using testsupport::CapturedError;
using Bytes = std::vector<uint8_t>;

// A model of no family with a CPU1 image size, which the converter does not know:
// the types are programmed without model-specific steps.
const char kModel[] = "TV100XY-LN";

const std::string kUnsupportedFile = "Unsupported file-type selection for this camera.";
const std::string kNoVersion =
    "FW_Updater_FAPI:GetCurrentFirmwareVersion: Unsupported firmware type";

struct TypeCase {
  const char* file;     // the type's flash file; null: it has none
  std::string version;  // what `info` answers, or its error
  // The error of a dump, which writes the file all the same.
  std::string dump_error{};
};

// The documented table, by type id, with versions the bench below gives.
const std::map<int32_t, TypeCase> kDocumented = {
    {FW_TYPE_CPU1, {"File_FW_CPU1", "01.01"}},
    {FW_TYPE_MCU1, {nullptr, kNoVersion}},
    {FW_TYPE_CPU2, {"File_FW_CPU2", "02.02"}},
    {FW_TYPE_CPU3, {"File_FW_CPU3", "03.03"}},
    {FW_TYPE_CPU4, {"File_FW_CPU4", kNoVersion}},
    {FW_TYPE_CPU5, {"File_FW_CPU5", kNoVersion}},
    // Both FPGAs answer the version of the first.
    {FW_TYPE_FPGA1, {"File_FW_FPGA1", "14.04"}},
    {FW_TYPE_FPGA2, {"File_FW_FPGA2", "14.04"}},
    {FW_TYPE_FPGA3, {"File_FW_FPGA3", kNoVersion}},
    // The calibration data of a model the converter does not know: dumped, but
    // not converted to text.
    {FW_TYPE_EEPROM1,
     {"File_EEPROM1", "GetEEPROMDataVersion ERROR: Unknown camera model",
      "ConvertEEPROMDumpData ERROR: Unknown camera model"}},
    {FW_TYPE_EEPROM1_VER, {"File_EEPROM1", kNoVersion}},
    {FW_TYPE_XMLMAN, {nullptr, "15.05"}},
    {FW_TYPE_MMDESC, {nullptr, kNoVersion}},
    {FW_TYPE_FLAG_U3V, {nullptr, kNoVersion}},
    {FW_TYPE_FLAG_U2F, {nullptr, kNoVersion}},
    {FW_TYPE_REST_INFO, {nullptr, kNoVersion}},
    {FW_TYPE_SID1, {nullptr, "Not implemented yet"}},
    {FW_TYPE_SID2, {nullptr, kNoVersion}},
    {FW_TYPE_FACTORYSETS, {"UserSetFactory", "3.200"}},
    {FW_TYPE_USETS, {"UserSets", "3.205"}},
    {FW_TYPE_USETD, {"UserSetDefault", kNoVersion}},
    {FW_TYPE_USET1, {"UserSet1", kNoVersion}},
    {FW_TYPE_USET2, {"UserSet2", kNoVersion}},
    {FW_TYPE_USET3, {"UserSet3", kNoVersion}},
    {FW_TYPE_SN, {"FileSN", kNoVersion}},
    {FW_TYPE_SSN, {"SensInfo", kNoVersion}},
    {FW_TYPE_DEVVER, {"FileDeviceVersion", kNoVersion}},
    {FW_TYPE_PTABLE, {"Partition_Table", kNoVersion}},
    {FW_TYPE_RESPOINTS, {"FwRestorePoints.zip", kNoVersion}},
    {FW_TYPE_PFFS, {"FFS_Partition", kNoVersion}},
    {FW_TYPE_FFC, {"FullFlashContent", kNoVersion}},
};

// What is programmed for `type`: a user-set XML naming the type as its version,
// or an image whose header names version "type.type" (bytes 6 and 5) and
// whose firmware-ok mark is not yet set.
Bytes Content(int32_t type) {
  if (type == FW_TYPE_FACTORYSETS || type == FW_TYPE_USETS) {
    const std::string xml =
        "<UserSet><content_version>3." + std::to_string(type) + "</content_version></UserSet>";
    return Bytes(xml.begin(), xml.end());
  }
  Bytes image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(type + i);
  image[5] = image[6] = static_cast<uint8_t>(type);
  image[0x22] = 0xFF;
  return image;
}

class ApiTargetsTest : public testing::Test {
 protected:
  ApiTargetsTest() {
    bench_.Set(camera_, "/versions/fpga1", "14.04");
    bench_.Set(camera_, "/versions/xmlman", "15.05");
  }

  // The updater keeps `file`'s text, which must outlive it.
  void Prepare(FW_Updater_FAPI& updater, int32_t type, const std::string& file) {
    updater.SelectCameraOnBus(0);
    updater.SetFirmwareType(type);
    updater.SetFileName(file.c_str());
    updater.SetPlainFile();
  }

  std::string Program(int32_t type, const Bytes& content) {
    const std::string file = (bench_.path() / "in.bin").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    FW_Updater_FAPI updater;
    Prepare(updater, type, file);
    return CapturedError([&] { updater.UpdateFirmware(); });
  }

  std::string Dump(int32_t type, Bytes& dumped) {
    const std::string file = (bench_.path() / "out.bin").string();
    std::filesystem::remove(file);
    FW_Updater_FAPI updater;
    Prepare(updater, type, file);
    std::string error = CapturedError([&] { updater.DumpFlash(); });
    std::ifstream in(file, std::ios::binary);
    dumped.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return error;
  }

  std::string Info(int32_t type) {
    FW_Updater_FAPI updater;
    updater.SelectCameraOnBus(0);
    updater.SetFirmwareType(type);
    char version[100] = {};
    const std::string error =
        CapturedError([&] { updater.GetCurrentFirmwareVersion(version, sizeof version); });
    return error.empty() ? std::string(version) : error;
  }

  testsupport::ApiBench bench_;
  const int camera_ = bench_.AddCamera(kModel);
};

TEST_F(ApiTargetsTest, EveryTypeProgramsDumpsAndReportsAsDocumented) {
  std::vector<int32_t> types = {FW_TYPE_FPGA3};  // offered although the command line cannot name it
  for (const FirmwareTypeEntry& entry : kFirmwareTypes) types.push_back(entry.id);
  for (const int32_t type : types) {
    SCOPED_TRACE(FW_Updater::GetFirmwareTypeName(type) + std::string(" ") + std::to_string(type));
    const auto documented = kDocumented.find(type);
    ASSERT_NE(documented, kDocumented.end()) << "a type without a documented row";
    const TypeCase& c = documented->second;
    const ApiTarget* row = FindApiTarget(type);
    ASSERT_EQ(row != nullptr && row->file != nullptr, c.file != nullptr);
    const Bytes content = Content(type);
    Bytes dumped;
    if (c.file == nullptr) {
      EXPECT_EQ(Program(type, content), kUnsupportedFile);
      EXPECT_EQ(Dump(type, dumped), kUnsupportedFile);
    } else if (row->source == ApiSource::kVersionRecord) {
      // The version record is written from the options, not from a file.
      bench_.WriteFfs(camera_, c.file, content);
      EXPECT_EQ(Dump(type, dumped), c.dump_error);
      EXPECT_EQ(dumped, content);
    } else {
      EXPECT_EQ(Program(type, content), "");
      EXPECT_EQ(bench_.ReadFfs(camera_, c.file), content);
      EXPECT_EQ(Dump(type, dumped), c.dump_error);
      EXPECT_EQ(dumped, content);
    }
    EXPECT_EQ(Info(type), c.version);
  }
}

}  // namespace
