// The camera-API updater run as a process against virtual API cameras: what it
// writes into, reads from and dumps out of their flash file systems, and the
// console transcript of each operation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ApiE2e.h"
#include "E2e.h"
#include "tests/support/ZipReader.h"

namespace {

using e2e::ApiCameraLines;
using e2e::CpuImage;
using e2e::Failed;
using e2e::kBanner;
using e2e::kDone;
using e2e::ReadFile;
using e2e::WriteFile;
using testsupport::RunResult;

// A camera the converter knows no calibration data of: it is programmed without
// model-specific steps.
const std::string kTv730 = "TV730YV-LN-HC-PW-ZMB";
// The TR family boots from CPU2.
const std::string kTr083 = "TR083KT-Q4-RSE";

// Adds, on top of the shared fixture, a reader for the camera's operation log.
class ApiUpdaterE2e : public e2e::ApiE2e {
 protected:
  // The camera's operation log, line by line.
  std::vector<std::string> LogLines(int id) {
    // The log is copied out of the camera's flash with the bench tool's ffs-get command. If the
    // copy fails, the camera has no log and the list is empty.
    const std::filesystem::path copy = bench_.path() / "log_copy.zip";
    if (bench_.Tool({"ffs-get", std::to_string(id), "FwOperationLog.zip", copy.string()})
            .exit_code != 0)
      return {};
    std::string text;
    // On Linux the zip entry is printed with unzip -p. Elsewhere the first entry read by ReadZip
    // is taken, if there is one.
    if (testsupport::kLinuxTools) {
      text = testsupport::RunProgram("/usr/bin/unzip", {"-p", copy.string()}).out;
    } else {
      const auto entries = testsupport::ReadZip(copy);
      if (entries && !entries->empty()) text = entries->front().data;
    }
    std::vector<std::string> lines;
    std::string line;
    // Lines end at a newline or a NUL. Each line loses everything up to and including its first "]
    // ". Only terminated lines are collected.
    for (char c : text) {
      if (c == '\n' || c == '\0') {
        lines.push_back(line.substr(line.find("] ") + 2));
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
};

// The progress lines of a transcript, and the transcript without them.
struct Progress {
  std::vector<int> percents;
  std::string rest;
};
// The regex matches one progress report, a number followed by % and a carriage return.
Progress SplitProgress(const std::string& out) {
  static const std::regex kLine(R"((\d+)%\r)");
  Progress p;
  p.rest = std::regex_replace(out, kLine, "");
  // The percents are collected in the order they appear in the transcript.
  for (std::sregex_iterator it(out.begin(), out.end(), kLine), end; it != end; ++it)
    p.percents.push_back(std::stoi((*it)[1]));
  return p;
}

// What a prog of CPU1 from `file` on TV730 camera 0 prints up to "Programming",
// the file name carrying the model's short name.
std::string ProgOfCpu1Head(const std::string& file) {
  // The camera lines are always those of camera 0.
  const std::string camera = ApiCameraLines(0, kTv730);
  return kBanner + "Performing operation 1 on firmware type 1\nChecksum OK\n" + camera +
         "Checking if Filename:" + file + " contains short model name:TV730\n" +
         "Filename contains part of camera model name [OK]\nProgramming\n";
}

// What verify prints when byte 0x22 reads 0xFF.
const std::string kFirmwareNotConfirmed =
    "Firmware_ok_mark on position 0x0022 read:xFF\n"
    "Firmware_ok_mark shows, that firmware is not yet confirmed to run\n";

TEST_F(ApiUpdaterE2e, ProgVerifyInfoAndDumpOfCpu1) {
  const int id = AddCamera(kTv730);
  // An 8192-byte image with version 02.05 in its header and byte 0x22 set to 0xFF.
  const std::string image = CpuImage(8192);
  Encipher(image, "TV730_cpu1.bin");
  const std::string camera = ApiCameraLines(id, kTv730);

  // 4 KiB per progress report of the camera: writing fills 20-60, verifying 60-100.
  const RunResult prog = Run({"prog", "CPU1", "TV730_cpu1.bin", "--qzapi"});
  // 8192 bytes are two 4 KiB reports for writing (40%, 60%) and two for verifying (80%, 100%).
  EXPECT_EQ(prog.out, ProgOfCpu1Head("TV730_cpu1.bin") + camera +
                          "HandleModelSpecificOperation_BeforeProgramming: No operation required.\n"
                          "Writing FW\n"
                          "Erasing/Writing...\n40%\r60%\rErase/Write done OK  \n"
                          "Verifying...\n80%\r100%\rRead done OK  \n" +
                          kFirmwareNotConfirmed +
                          "Compare done OK  \n"
                          "HandleModelSpecificOperation_AfterProgramming: No operation required.\n"
                          "Operation done OK  \n" +
                          kDone);
  EXPECT_EQ(prog.exit_code, 0);
  EXPECT_EQ(Ffs(id, "File_FW_CPU1"), image);
  const std::vector<std::string> log = LogLines(id);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(std::regex_match(log[2], std::regex(R"(FW prog of CPU1 \[[0-9a-f]{10}\] finished)")))
      << log[2];

  const RunResult verify = Run({"verify", "CPU1", "TV730_cpu1.bin", "--qzapi"});
  // Verify only reads, so its two reports cover the whole range: 50% and 100%.
  EXPECT_EQ(verify.out,
            kBanner + "Performing operation 2 on firmware type 1\nChecksum OK\nVerify\n" + camera +
                "Verifying...\n50%\r100%\rRead done OK  \n" + kFirmwareNotConfirmed +
                "Compare done OK  \nOperation done OK  \n" + "Verify done OK\n" + kDone);

  // The detected version V02.05 comes from header bytes 6 and 5 of the stored image.
  EXPECT_EQ(Run({"info", "CPU1", "--qzapi"}).out,
            kBanner + "Performing operation 3 on firmware type 1\nGetting version info\n" + camera +
                "Detected version V02.05\n" + kDone);

  // The CPU1 file of a TV730 is dumped as its first 63 KiB; past the stored
  // image the flash reads erased.
  const RunResult dump = Run({"dump", "CPU1", "cpu1_dump.bin", "--qzapi"});
  const Progress shown = SplitProgress(dump.out);
  EXPECT_EQ(shown.rest, kBanner + "Performing operation 5 on firmware type 1\n" + camera +
                            "Reading...\nRead done OK\nOperation done OK  \nDump done OK  \n" +
                            kDone);
  // Together these require the percents to rise strictly, with no value repeated.
  EXPECT_TRUE(std::is_sorted(shown.percents.begin(), shown.percents.end()));
  EXPECT_EQ(std::adjacent_find(shown.percents.begin(), shown.percents.end()), shown.percents.end());
  EXPECT_EQ(shown.percents.back(), 100);
  // 64512 bytes is 63 KiB: the 8192 stored bytes followed by 0xFF for the rest.
  EXPECT_EQ(ReadFile(bench_.path() / "cpu1_dump.bin"), image + std::string(64512 - 8192, '\xFF'));
}

TEST_F(ApiUpdaterE2e, EmptyImageIsWrittenWithoutVerifyAndStillDone) {
  const int id = AddCamera(kTv730);
  // The camera already holds a 100-byte image, so the test shows the empty payload replacing it.
  PutFfs(id, "File_FW_CPU1", CpuImage(100));
  Encipher("", "TV730_empty.bin");
  const std::string camera = ApiCameraLines(id, kTv730);
  // The log digests nothing of an empty payload, and says so.
  const std::string no_digest = "LogFirmwareOperation: Error zero size of file";
  const RunResult prog = Run({"prog", "CPU1", "TV730_empty.bin", "--qzapi"});
  // With nothing to write there is no verify step; a single 100% follows the write, and the digest
  // error appears before and after the operation.
  EXPECT_EQ(prog.out, ProgOfCpu1Head("TV730_empty.bin") + no_digest + camera +
                          "HandleModelSpecificOperation_BeforeProgramming: No operation required.\n"
                          "Writing FW\nErasing/Writing...\nErase/Write done OK  \n"
                          "100%\rOperation done OK  \n" +
                          no_digest + kDone);
  EXPECT_EQ(prog.exit_code, 0);
  // The flash file ends up empty, not with the old 100 bytes.
  EXPECT_EQ(Ffs(id, "File_FW_CPU1"), "");
}

// Each case stores the plain image with byte 0x22 replaced and verifies against the unchanged
// file, whose byte 0x22 is 0xFF. On the boot CPU that byte is read as the firmware-ok mark instead
// of being compared: 0xFF and 0xA5 pass, and any other value fails.
TEST_F(ApiUpdaterE2e, FirmwareOkMarkOfTheBootCpuIsTakenAsTheCameraHoldsIt) {
  struct Case {
    const std::string& model;
    const char* type;
    const char* file;
    uint8_t stored;
    std::string printed;  // after "Read done OK  \n"
    bool passes;
  };
  const std::string compare_fails = Failed("Verifying of written file failed (different content).");
  const Case cases[] = {
      {kTv730, "CPU1", "File_FW_CPU1", 0xFF, kFirmwareNotConfirmed, true},
      {kTv730, "CPU1", "File_FW_CPU1", 0xA5,
       "Firmware_ok_mark on position 0x0022 read:xA5\n"
       "Firmware_ok_mark shows, that firmware is confirmed to run\n",
       true},
      {kTv730, "CPU1", "File_FW_CPU1", 0x12,
       "Firmware_ok_mark on position 0x0022 read:x12\n" +
           Failed("Firmware_ok_mark unexpected value"),
       false},
      {kTr083, "CPU2", "File_FW_CPU2", 0xA5,
       "Firmware_ok_mark on position 0x0022 read:xA5\n"
       "Firmware_ok_mark shows, that firmware is confirmed to run\n",
       true},
      // On the TR family CPU1 carries no mark: byte 0x22 is compared like any.
      {kTr083, "CPU1", "File_FW_CPU1", 0xA5,
       "Compare error: at position:34 expected:xFF read:xA5 \n" + compare_fails, false},
  };
  const std::string image = CpuImage(1000);
  WriteFile(bench_.path() / "fw.bin", image);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.type + " " + std::to_string(c.stored));
    // Each case gets a camera of its own, so stored files never mix between cases.
    const int id = AddCamera(c.model);
    std::string stored = image;
    stored[0x22] = static_cast<char>(c.stored);
    PutFfs(id, c.file, stored);
    const RunResult verify =
        Run({"verify", c.type, "fw.bin", "--qzapi", "--plain_file", "--camid", std::to_string(id)});
    // 1000 bytes take a single report, so verify shows only 100%. Only the text after this head
    // differs between cases.
    const std::string head = "Verifying...\n100%\rRead done OK  \n";
    const size_t at = verify.out.find(head);
    ASSERT_NE(at, std::string::npos) << verify.out;
    EXPECT_EQ(
        verify.out.substr(at + head.size()),
        c.printed +
            (c.passes ? "Compare done OK  \nOperation done OK  \nVerify done OK\n" + kDone : ""));
    // Exit code 0 for a pass and 1 for a failure.
    EXPECT_EQ(verify.exit_code, c.passes ? 0 : 1);
  }
}

// Bytes 100 to 119 differ, which is 20 differences. Only positions 100 to 116 are reported before
// the verify fails. Each line shows expected 'a' (0x61) against the 'b' (0x62) that was read.
TEST_F(ApiUpdaterE2e, ByteReportStopsAfterSeventeenDifferencesAndTheVerifyFails) {
  const int id = AddCamera(kTv730);
  std::string image(1000, 'a');
  WriteFile(bench_.path() / "devver.bin", image);
  for (size_t i = 100; i < 120; ++i) image[i] = 'b';
  PutFfs(id, "FileDeviceVersion", image);
  const RunResult verify = Run({"verify", "DEVVER", "devver.bin", "--qzapi", "--plain_file"});
  std::string report;
  for (int k = 100; k < 117; ++k)
    report += "Compare error: at position:" + std::to_string(k) + " expected:x61 read:x62 \n";
  EXPECT_EQ(SplitProgress(verify.out).rest,
            kBanner + "Performing operation 2 on firmware type 302\nChecksum OK\nVerify\n" +
                ApiCameraLines(id, kTv730) + "Verifying...\nRead done OK  \n" + report +
                Failed("Verifying of written file failed (different content)."));
}

TEST_F(ApiUpdaterE2e, DumpReadsTheStoredSizeOrItsRules) {
  // Two models with different dump sizes for CPU1.
  const int tv450 = AddCamera("TV450KT-LN-W");
  const int tr083 = AddCamera(kTr083);
  PutFfs(tv450, "FileDeviceVersion", "");
  PutFfs(tv450, "File_FW_CPU1", std::string(100000, 'x'));
  PutFfs(tr083, "File_FW_CPU1", std::string(100000, 'y'));
  struct Case {
    int camera;
    const char* type;
    std::string printed;  // after "Reading...\n"
    std::string dumped;
  };
  // A stored file of zero size dumps 65536 erased bytes. The TV450 CPU1 dump stops at 64512 of its
  // 100000 bytes, while the TR083 CPU1 dump returns all 100000.
  const Case cases[] = {
      {tv450, "DEVVER", "Required file size is zero. Using 65536 instead to get some data.",
       std::string(65536, '\xFF')},
      {tv450, "CPU1", "", std::string(64512, 'x')},
      {tr083, "CPU1", "", std::string(100000, 'y')},
  };
  for (const Case& c : cases) {
    const RunResult dump =
        Run({"dump", c.type, "out.bin", "--qzapi", "--camid", std::to_string(c.camera)});
    EXPECT_EQ(SplitProgress(dump.out).rest,
              kBanner + "Performing operation 5 on firmware type " +
                  (std::string(c.type) == "CPU1" ? "1" : "302") + "\n" +
                  ApiCameraLines(c.camera, c.camera == tv450 ? "TV450KT-LN-W" : kTr083) +
                  "Reading...\n" + c.printed +
                  "Read done OK\nOperation done OK  \nDump done OK  \n" + kDone)
        << c.type;
    EXPECT_EQ(ReadFile(bench_.path() / "out.bin"), c.dumped) << c.type;
  }
  // A dump that cannot be stored is no dump.
  EXPECT_EQ(SplitProgress(Run({"dump", "DEVVER", "no/such/dir/out.bin", "--qzapi"}).out).rest,
            kBanner + "Performing operation 5 on firmware type 302\n" +
                ApiCameraLines(tv450, "TV450KT-LN-W") + "Reading...\n" +
                "Required file size is zero. Using 65536 instead to get some data." +
                Failed("WriteFile - Can not open output file"));
}

// The bench has no camera in this test. Only the EEPROM1_VER check, firmware type 16, gets past
// the operation line; CPU1 verify and dump stop with "No camera connected".
TEST_F(ApiUpdaterE2e, OnlyTheEepromVersionCheckRunsWithoutACamera) {
  WriteFile(bench_.path() / "fw.bin", "firmware");
  // The check reads the options only; EEPROM1_VER takes no file to pre-check.
  EXPECT_EQ(Run({"verify", "EEPROM1_VER", "--qzapi", "--cur_fw_ver", "01.50", "--model",
                 "TV450KT-LN-W", "--eeprom_ver", "02.03"})
                .out,
            kBanner + "Performing operation 2 on firmware type 16\nChecksum OK\nVerify\n" +
                "EEPROM update for TV450KT-LN-W, CPU firmware 01.50 and EEPROM version 02.03 is "
                "supported\nVerify done OK\n" +
                kDone);
  EXPECT_EQ(Run({"verify", "CPU1", "fw.bin", "--qzapi", "--plain_file"}).out,
            kBanner + "Performing operation 2 on firmware type 1\nChecksum OK\nVerify\n" +
                Failed("No camera connected"));
  EXPECT_EQ(
      Run({"dump", "CPU1", "out.bin", "--qzapi"}).out,
      kBanner + "Performing operation 5 on firmware type 1\n" + Failed("No camera connected"));
}

TEST_F(ApiUpdaterE2e, ForcedSneNamesTheModelOfTheFirstOrNumberedCameraOnly) {
  AddCamera(kTv730);
  // Of the two cameras, only the second (id 1) has a forced model.
  const int id = AddCamera(kTv730);
  Set(id, {"sne_models.QZFRC=TV730YV-FORCED"});
  const std::string info = "Performing operation 3 on firmware type 1\nGetting version info\n";
  const std::string refused =
      Failed("Model force is not supported for other, than first camera or --camid selector.");
  // Selecting a camera by path, serial number or location is refused when a forced SNE is given.
  for (const std::vector<std::string>& selection :
       std::vector<std::vector<std::string>>{{"--campath", "SIM#QZAPI#1"},
                                             {"--camsn", "QZSIM1234001"},
                                             {"--camlocation", "PCIROOT(0)#PCI(200)"}}) {
    std::vector<std::string> args = {"info", "CPU1", "--qzapi", "--forced_model_sne",
                                     "QZFRC1234ABC"};
    args.insert(args.end(), selection.begin(), selection.end());
    EXPECT_EQ(Run(args).out, kBanner + info + refused) << selection[0];
  }
  // With --camid the forced SNE is set, and the camera then reports that SNE and the forced model.
  EXPECT_EQ(
      Run({"info", "CPU1", "--qzapi", "--forced_model_sne", "QZFRC1234ABC", "--camid", "1"}).out,
      kBanner + info + "qzSetDeviceInfoString model_forced_sne QZFRC1234ABC\n" +
          "Camera SN:QZFRC1234ABC, Model:TV730YV-FORCED, FPGA1:V01.00\nDevice ID:QZA-1\n" +
          "Detected version V01.00\n" + kDone);
  // With no selector the first camera is used. An SNE the camera rejects fails after
  // qzSetDeviceInfoString.
  EXPECT_EQ(Run({"info", "CPU1", "--qzapi", "--forced_model_sne", "not-an-sne"}).out,
            kBanner + info + "qzSetDeviceInfoString model_forced_sne not-an-sne\n" +
                Failed("Error on setting forced SNE after qzSetDeviceInfoString. E.g. incorrect "
                       "SNE entered on --forced_model_sne"));
}

TEST_F(ApiUpdaterE2e, UpgradeNeedsAFlashFileAndAModelTheConverterKnows) {
  const int tv620 = AddCamera(kTv730);
  const int tv450 = AddCamera("TV450KT-LN-W");
  // MCU1 is not a file type this camera offers.
  EXPECT_EQ(Run({"upgrade", "MCU1", "--qzapi"}).out,
            kBanner + "Performing operation 8 on firmware type 6\n" +
                ApiCameraLines(tv620, kTv730) +
                Failed("Unsupported file-type selection for this camera."));
  // The TV730 has no calibration data in the converter, so upgrade fails after GetAssocQzFwType
  // finds no associated type.
  EXPECT_EQ(Run({"upgrade", "CPU1", "--qzapi"}).out,
            kBanner + "Performing operation 8 on firmware type 1\n" +
                ApiCameraLines(tv620, kTv730) + "GetAssocQzFwType - Value is not defined.\n" +
                Failed("EEPROM Data Update ERROR: operation not supported for camera model"));
  // A camera whose CPU runs a version the calibration data table does not know:
  // the converter's reason, then the documented text.
  EXPECT_EQ(Run({"upgrade", "CPU1", "--qzapi", "--camid", "1"}).out,
            kBanner + "Performing operation 8 on firmware type 1\n" +
                ApiCameraLines(tv450, "TV450KT-LN-W") +
                Failed("GetEepromDataStructVersionForCurrentCpu - Missing EEPROM data structure "
                       "definition (TV450KT-LN-W and current CPU firmware 01.00) (CPU).\r\n"
                       "Contact ZELVIX-Customer-Support by creating new Issue/Ticket"));
}

// Camera 1's version query for MCU1 fails with status 12. Camera 0 succeeds, camera 1 ends the
// run, and camera 2 is never selected.
TEST_F(ApiUpdaterE2e, AllCamerasLoopStopsAtTheFirstFailure) {
  for (int i = 0; i < 3; ++i) AddCamera(kTv730);
  Set(1, {"faults.key_status.version_mcu1=12"});
  const std::string info = "Performing operation 3 on firmware type 1\nGetting version info\n";
  const RunResult all = Run({"info", "CPU1", "--qzapi", "--allcameras"});
  EXPECT_EQ(all.out, kBanner +
                         "----------------------------------\nSelected camera id:0 (total:3)\n" +
                         info + ApiCameraLines(0, kTv730) + "Detected version V01.00\n" +
                         "----------------------------------\nSelected camera id:1 (total:3)\n" +
                         info + ApiCameraLines(1, kTv730) +
                         Failed("Not supported (qzAPIplus_Camera::GetVersionMCU1)"));
  EXPECT_EQ(all.exit_code, 1);
}

TEST_F(ApiUpdaterE2e, FileNamedAfterAnotherModelNeedsAYes) {
  struct Case {
    const char* answer;
    bool yes_option;
    bool programs;
  };
  // Only an answer that starts with a lowercase y programs ("yes please" does, "Y" does not). End
  // of input counts as no. --yes skips the question.
  const Case cases[] = {
      {"y\n", false, true},  {"yes please\n", false, true},
      {"Y\n", false, false}, {"n\n", false, false},
      {"", false, false},  // end of input
      {"", true, true},
  };
  Encipher(CpuImage(64), "fw.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answer ") + c.answer + (c.yes_option ? " --yes" : ""));
    // A fresh camera per case, so the existence of File_FW_CPU1 shows whether that case
    // programmed.
    const int id = AddCamera(kTv730);
    std::vector<std::string> args = {"prog",    "CPU1",    "fw.bin",
                                     "--qzapi", "--camid", std::to_string(id)};
    if (c.yes_option) args.push_back("--yes");
    const RunResult prog = Run(args, c.answer);
    const std::string asked =
        "Checking if Filename:fw.bin contains short model name:TV730\n"
        "Warning: Filename does not contain short model name\n" +
        std::string(c.yes_option ? "" : "Are you sure to use this file [y/n]\n");
    const size_t at = prog.out.find(asked);
    ASSERT_NE(at, std::string::npos) << prog.out;
    const std::string after = prog.out.substr(at + asked.size());
    if (c.programs) {
      EXPECT_EQ(after.rfind("Programming\n", 0), 0u) << after;
      EXPECT_EQ(prog.exit_code, 0);
    } else {
      EXPECT_EQ(after, Failed("ERROR: Operation aborted by user\n"));
    }
    EXPECT_EQ(std::filesystem::exists(FfsPath(id, "File_FW_CPU1")), c.programs);
  }
}

TEST_F(ApiUpdaterE2e, UserSetVersionComesFromTheContentVersionElement) {
  const int id = AddCamera(kTv730);
  // 99 characters fit the 100-byte buffer; the case after it adds one more and is refused.
  const std::string fits(99, '7');  // the front end's buffer holds 100 bytes
  struct Case {
    const char* type;
    const char* file;
    std::string xml;
    std::string result;  // the version, or the error
  };
  // The version must come from a content_version element, not an attribute. A bare UserSet has no
  // valid structure, and an empty flash file counts as not stored. Firmware type 200 is
  // FACTORYSETS and 205 is USETS.
  const Case cases[] = {
      {"FACTORYSETS", "UserSetFactory",
       "<?xml version=\"1.0\"?>\n<UserSet>\n  <name>factory</name>\n"
       "  <content_version>01.02</content_version>\n</UserSet>\n",
       "01.02"},
      {"USETS", "UserSets", "<sets><content_version>3.4</content_version><set/></sets>", "3.4"},
      {"FACTORYSETS", "UserSetFactory", "<UserSet content_version=\"01.02\"><a/></UserSet>",
       "GetVersionFactorySet EROR: factory set version is not defined"},
      {"FACTORYSETS", "UserSetFactory", "<UserSet/>",
       "GetVersionFactorySet EROR: parsing UserSet XML failed, structure is not valid"},
      {"FACTORYSETS", "UserSetFactory",
       "<UserSet><content_version>" + fits + "</content_version></UserSet>", fits},
      {"FACTORYSETS", "UserSetFactory",
       "<UserSet><content_version>" + fits + "7</content_version></UserSet>",
       "GetVersionFactorySet EROR: provided buffer is too small for factory set version string"},
      {"USETS", "UserSets", "", "GetVersionFactorySet EROR: Factory set XML is not stored in FFS"},
  };
  for (const Case& c : cases) {
    PutFfs(id, c.file, c.xml);
    const RunResult info = Run({"info", c.type, "--qzapi"});
    const std::string head = std::string("Performing operation 3 on firmware type ") +
                             (std::string(c.type) == "USETS" ? "205" : "200") +
                             "\nGetting version info\n" + ApiCameraLines(id, kTv730);
    // The error cases are told apart from the version cases by the "EROR" in their texts.
    const bool version = c.result.find("EROR") == std::string::npos;
    EXPECT_EQ(info.out,
              kBanner + head +
                  (version ? "Detected version V" + c.result + "\n" + kDone : Failed(c.result)))
        << c.xml;
  }
  // Malformed XML fails inside XMLBrowser; the regex accepts any source line number in the
  // message.
  PutFfs(id, "UserSets", "<sets><unclosed></sets>");
  EXPECT_TRUE(std::regex_search(
      Run({"info", "USETS", "--qzapi"}).out,
      std::regex(R"(\*\*\*\*\*\*\*\* Error: XML_Browser_ERR: XMLBrowser::OpenFromMemory )"
                 R"(failed\(\) XMLBrowser\.cpp \(\d+\)\nDone return 1\n$)")));
}

TEST_F(ApiUpdaterE2e, ListDevPathsNamesEveryCameraLocationWithoutOpeningOne) {
  for (int i = 0; i < 3; ++i) AddCamera(kTv730);
  // Camera 1 would fail its next five opens and has a location of its own.
  Set(1, {"faults.fail_opens=5", "location=USB#ROOT(2)"});
  EXPECT_EQ(Run({"listdevpaths", "--qzapi"}).out,
            kBanner + "Performing operation 9 on firmware type 0\n" +
                "Device id:0 location: PCIROOT(0)#PCI(100)\n"
                "Device id:1 location: USB#ROOT(2)\n"
                "Device id:2 location: PCIROOT(0)#PCI(300)\n" +
                kDone);
  // The open-failure counter is still 5, so listing the paths opened no camera.
  EXPECT_EQ(Shown(1)["faults"]["fail_opens"], 5);
}

TEST_F(ApiUpdaterE2e, LedsBlinkTheGivenRoundsAfterInfo) {
  const int id = AddCamera(kTv730);
  // With leds.min=1 and leds.max=4, three LEDs, numbered 1 to 3, are driven.
  Set(id, {"leds.min=1", "leds.max=4"});
  for (int rounds : {2, 3}) {
    const RunResult info =
        Run({"info", "CPU1", "--qzapi", "--number_of_led_blinks_on_end", std::to_string(rounds)});
    EXPECT_EQ(info.exit_code, 0) << info.out;
  }
  const nlohmann::json state = Shown(id)["state"];
  // Each round writes each of the three LEDs once, so 2 + 3 rounds make 15 writes.
  EXPECT_EQ(state["led_mode_writes"], 3 * (2 + 3));
  // The last round of three is an even one (counted from 0).
  EXPECT_EQ(state["led_modes"], nlohmann::json({{"1", 7}, {"2", 7}, {"3", 7}}));
  // A failing LED ends the blinking, not the info.
  Set(id, {"faults.key_status.led_mode=12"});
  EXPECT_EQ(Run({"info", "CPU1", "--qzapi", "--number_of_led_blinks_on_end", "2"}).exit_code, 0);
}

// No flash file holds more than 64 MiB: a larger firmware file is refused
// before anything reads it (sparse files: nothing is written to disk).
TEST_F(ApiUpdaterE2e, FirmwareFileLargerThanAFlashFileIsRefusedUnread) {
  // 64 MiB, which is 67108864 bytes.
  constexpr uintmax_t kFlashFileMax = 64u << 20;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uintmax_t size;
    std::string printed;  // after the operation line
  };
  const std::string too_large =
      "LoadFile - File is too large (%s bytes; a flash file holds at "
      "most 67108864)";
  // Builds the expected refusal for a given size by putting the size in place of the %s.
  auto refused = [&](uintmax_t size) {
    std::string error = too_large;
    error.replace(error.find("%s"), 2, std::to_string(size));
    return Failed(error);
  };
  // An enciphered file may exceed a flash file by 4 bytes, so +5 is refused while +4 is read and
  // fails its checksum. A plain file is refused at +1.
  const Case cases[] = {
      {"Enciphered",
       {"prog", "CPU1", "TV730_big.bin", "--qzapi"},
       kFlashFileMax + 5,
       refused(kFlashFileMax + 5)},
      {"Plain",
       {"verify", "CPU1", "TV730_big.bin", "--qzapi", "--plain_file"},
       kFlashFileMax + 1,
       refused(kFlashFileMax + 1)},
      // Exactly a flash file and its trailer: read, and its checksum checked.
      {"EncipheredAtTheLimit",
       {"verify", "CPU1", "TV730_big.bin", "--qzapi"},
       kFlashFileMax + 4,
       Failed("Error checksum file")},
  };
  const int id = AddCamera(kTv730);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(Here("TV730_big.bin"), std::ios::binary); }
    std::filesystem::resize_file(Here("TV730_big.bin"), c.size);
    const RunResult run = Run(c.args);
    const std::string operation = c.args[0] == "prog" ? "1" : "2";
    EXPECT_EQ(run.out,
              kBanner + "Performing operation " + operation + " on firmware type 1\n" + c.printed);
    EXPECT_EQ(run.exit_code, 1);
  }
  // No case touched the camera: neither the flash file nor the operation log exists.
  EXPECT_FALSE(std::filesystem::exists(FfsPath(id, "File_FW_CPU1")));
  EXPECT_FALSE(std::filesystem::exists(FfsPath(id, "FwOperationLog.zip")));
}

TEST_F(ApiUpdaterE2e, FailedTransfersFailTheRunAndTheLogSaysSo) {
  const std::string image = CpuImage(8192);
  Encipher(image, "TV730_cpu1.bin");
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::string error;
    std::string stored;  // what the camera's file holds afterwards
    bool log_reachable;
  };
  std::string flipped = image;
  flipped[100] = static_cast<char>(~flipped[100]);
  const std::string write_failed =
      "Write block error (qzAPIplus_Camera::SetQZAPIParamStr - "
      "write_file_ffs)";
  // The power cut leaves only the first 4096-byte block. The flipped read-back fails the compare
  // while the stored image stays whole. A camera that vanishes fails the write and also keeps its
  // log out of reach.
  const Case cases[] = {
      // The third write: two log lines, then the image.
      {"PowerCut", {"faults.cut_write=3"}, write_failed, image.substr(0, 4096), true},
      {"ReadBackDiffers",
       {"faults.flip_read.File_FW_CPU1=100"},
       "Verifying of written file failed (different content).",
       image,
       true},
      // The fourth transfer: the first log line's write, the second's read and
      // write, then the image. The camera is gone for the rest of the run.
      {"CameraVanishes",
       {"faults.vanish_mid_transfer=4", "faults.vanish_ms=600000"},
       write_failed,
       image.substr(0, 4096),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = AddCamera(kTv730);
    Set(id, c.faults);
    const RunResult prog =
        Run({"prog", "CPU1", "TV730_cpu1.bin", "--qzapi", "--camid", std::to_string(id)});
    EXPECT_EQ(prog.exit_code, 1);
    // Each failure must be the last thing printed, followed by exit code 1.
    const std::string tail = "\n******** Error: " + c.error + "\nDone return 1\n";
    ASSERT_GE(prog.out.size(), tail.size());
    EXPECT_EQ(prog.out.substr(prog.out.size() - tail.size()), tail) << prog.out;
    EXPECT_EQ(Ffs(id, "File_FW_CPU1"), c.stored);
    const std::vector<std::string> log = LogLines(id);
    if (c.log_reachable) {
      // A reachable log holds three lines, the last of them reporting the failure.
      ASSERT_EQ(log.size(), 3u);
      EXPECT_NE(log[2].find("] failed"), std::string::npos) << log[2];
    } else {
      // Without a reachable log, the reopen for the log fails with error 56 before the final error
      // is printed.
      EXPECT_NE(prog.out.find("qzAPIplus-Error 56:No Devices Found "
                              "(qzAPIplus_Camera::OpenByID)\n\n******** Error:"),
                std::string::npos)
          << prog.out;
    }
  }
}

TEST_F(ApiUpdaterE2e, RangeAndValueSourcesChooseWhatIsWritten) {
  const int id = AddCamera(kTv730);
  WriteFile(bench_.path() / "devver.bin", "0123456789abcdef");
  WriteFile(bench_.path() / "devver.hex", ":0400020041424344F0\n:00000001FF\n");
  struct Case {
    std::vector<std::string> args;
    const char* file;
    std::string stored;  // or the error
  };
  // fw_stop a ends before byte 10, so bytes 4 to 9 are written at offset 4 behind four 0xFF bytes.
  // A stop past the end takes the whole file, and an empty range from 10 to 10 is refused. The hex
  // record puts ABCD at address 2. A --hexfilename value is stored in reversed byte order, and the
  // SN is stored as four little-endian bytes. A 7-digit SN is refused.
  const Case cases[] = {
      {{"prog", "DEVVER", "devver.bin", "--plain_file", "--fw_start", "4", "--fw_stop", "a"},
       "FileDeviceVersion",
       "\xFF\xFF\xFF\xFF"
       "456789"},
      {{"prog", "DEVVER", "devver.bin", "--plain_file", "--fw_stop", "100"},
       "FileDeviceVersion",
       "0123456789abcdef"},
      {{"prog", "DEVVER", "devver.bin", "--plain_file", "--fw_start", "10", "--fw_stop", "10"},
       "",
       "fw_start is out of file range"},
      {{"prog", "DEVVER", "devver.hex", "--plain_file", "--hexfileformat"},
       "FileDeviceVersion",
       "\xFF\xFF"
       "ABCD\xFF\xFF\xFF\xFF"},
      {{"prog", "DEVVER", "0a0b0c", "--hexfilename"}, "FileDeviceVersion", "\x0c\x0b\x0a"},
      {{"prog", "SN", "12345678", "--snsnefilename", "--yes"}, "FileSN", "\x78\x56\x34\x12"},
      {{"prog", "SSN", "SENSOR-42", "--snsnefilename", "--yes"}, "SensInfo", "SENSOR-42"},
      {{"prog", "SN", "1234567", "--snsnefilename", "--yes"},
       "",
       "ParseSnSneFromStringToBuffer - error unexpected size of sn_sne_string"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--qzapi");
    const RunResult prog = Run(args);
    SCOPED_TRACE(args[2]);
    // An empty file name marks an error case: only the last error line of the transcript is
    // compared.
    if (*c.file == '\0') {
      EXPECT_EQ(prog.out.substr(prog.out.rfind("\n******** Error: ")), Failed(c.stored));
      continue;
    }
    EXPECT_EQ(prog.exit_code, 0) << prog.out;
    EXPECT_EQ(Ffs(id, c.file), c.stored);
    // Removing the file makes each later case start without it.
    std::filesystem::remove(FfsPath(id, c.file));
  }
}

// A file name given with --hexfilename (meant: --hexfileformat) is no value:
// refused before the camera is opened, its flash files and log untouched.
TEST_F(ApiUpdaterE2e, HexValueThatIsNotHexadecimalIsRefusedBeforeTheCamera) {
  const int id = AddCamera(kTv730);
  WriteFile(bench_.path() / "big.hex", ":0100000055AA\n:00000001FF\n");
  PutFfs(id, "File_FW_FPGA1", "fpga image");
  // A sorted list of name and content for every flash file, so any change to the files is caught.
  const auto flash_files = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(FfsPath(id, "x").parent_path()))
      files.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = flash_files();
  for (const auto& [operation, code] : {std::pair{"prog", "1"}, std::pair{"verify", "2"}}) {
    // big.hex is taken as the value itself, is not hexadecimal, and is refused for both operations
    // on firmware type 10.
    const RunResult run = Run({operation, "FPGA1", "big.hex", "--hexfilename", "--qzapi"});
    EXPECT_EQ(run.out, kBanner + "Performing operation " + code + " on firmware type 10\n" +
                           Failed("ParseHexFromStringToBuffer - error input string is not "
                                  "hexadecimal (big.hex)"));
    EXPECT_EQ(run.exit_code, 1);
  }
  EXPECT_EQ(flash_files(), before);
  EXPECT_TRUE(LogLines(id).empty());
}

// Two operators programming one camera at once: each log line is written whole
// or reported, so the camera's history keeps every line that was not reported.
TEST_F(ApiUpdaterE2e, TwoProcessesOnOneCameraLoseNoLogLines) {
  AddCamera(kTv730);
  WriteFile(bench_.path() / "devver.bin", "device version 1");
  // Two operators, each running eight programs one after the other.
  std::vector<std::string> outs(16);
  // Each operator runs eight programs in sequence, and the two operators run at the same time.
  const auto operate = [&](size_t first) {
    for (size_t i = first; i < first + 8; ++i)
      outs[i] = Run({"prog", "DEVVER", "devver.bin", "--plain_file", "--qzapi"}).out;
  };
  std::thread a(operate, 0);
  std::thread b(operate, 8);
  a.join();
  b.join();
  size_t written = 0;
  size_t busy = 0;
  const std::string busy_line =
      "Resource (device) or function locked by mutex (qzAPIplus_Camera::OpenByID)";
  for (const std::string& out : outs) {
    // Four lines for a run that programmed, three for one that found the
    // camera busy; each busy line printed is one not logged.
    const bool done = out.find("\nAll OK\n") != std::string::npos;
    size_t reported = 0;
    for (size_t at = out.find("qzAPIplus-Error 57:" + busy_line); at != std::string::npos;
         at = out.find("qzAPIplus-Error 57:" + busy_line, at + 1))
      ++reported;
    EXPECT_TRUE(done || out.find("******** Error: " + busy_line) != std::string::npos) << out;
    // Per run, log lines written are four for a done run or three for a busy one, less each busy
    // error printed.
    written += (done ? 4 : 3) - reported;
    busy += reported + (done ? 0 : 1);
  }
  // Every log line that was not reported as busy must be in the camera's log.
  EXPECT_EQ(LogLines(0).size(), written) << busy << " refused";
}

}  // namespace
