// Programming the CPU that carries a camera's calibration data, as a process on
// virtual API cameras: the EEPROM upgrade before the write (backup, flag,
// read-back, recovery of an unfinished update), the bootloader versions, the
// CPU reset and the reopening of TR cameras afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ApiE2e.h"
#include "E2e.h"
#include "EepromImages.h"

namespace {

using e2e::ApiCameraLines;
using e2e::CpuImage;
using e2e::Failed;
using e2e::From;
using e2e::kDone;
using e2e::ReadFile;
using e2e::ReadRecord;
using e2e::SameBytes;
using e2e::WithoutProgress;
using e2e::WriteFile;
using testsupport::RunResult;

const std::string kTv450 = "TV450KT-LN-W";
const std::string kTr260 = "TR260KT-Q4";
// The backup of TV450 camera `id` (below 10) of a bench, and of a TR260 one.
std::string Backup(int id) {
  return "eeprom_backup_TV450KT-LN-W_QZSIM123400" + std::to_string(id) + ".bin";
}
std::string TrBackup(int id) {
  return "eeprom_backup_TR260KT-Q4_QZSIM123400" + std::to_string(id) + ".bin";
}
// The mark of an update of the camera's data that has not been seen to end.
std::string Pending(int id) {
  return Backup(id) + ".pending";
}

void EraseRecord(std::string& image) {
  std::fill(image.begin() + e2e::kRecordOffset, image.begin() + e2e::kRecordOffset + 256, '\xFF');
}

// The refusal of a TV450 camera's data without a record.
std::string SeveralVersions(const std::string& cpu) {
  return "EEPROM data of TV450KT-LN-W has no valid partition record, and its CPU firmware " + cpu +
         " reads EEPROM data versions 02.01, 02.02, 02.03: set the version of the camera's data "
         "with 'prog EEPROM1_VER --eeprom_ver S.D' (or with '--eeprom_ver_associate_from_cpu_ver' "
         "when the data is of the version that CPU firmware reads last), then run again";
}

const std::string kReading = "Reading EEPROM data...\nReading...\nRead done OK  \n";
const std::string kWrite = "Erasing/Writing...\nErase/Write done OK  \n";
const std::string kUpdate = "Creating EEPROM data backup before update...\n" + kWrite +
                            "Starting EEPROM data update...\n" + kWrite +
                            "EEPROM data update verification...\nReading...\nRead done OK  \n" +
                            kWrite + "EEPROM data update finished...\n";
const std::string kRestore = "Restoring EEPROM data from previous update session...\n" + kWrite +
                             "Reading...\nRead done OK  \n";
const std::string kBootloaderTv =
    "Current bootloader version in camera: 00030161, aux: 00000000\n"
    "Bootloader updating is disabled. Not needed.\n";
const std::string kWriteAndVerify =
    "Writing FW\n" + kWrite +
    "Verifying...\nRead done OK  \n"
    "Firmware_ok_mark on position 0x0022 read:xFF\n"
    "Firmware_ok_mark shows, that firmware is not yet confirmed to run\n"
    "Compare done OK  \n";
const std::string kReset =
    "Setting firmware magic by resetting CPU ...   \nResetting CPU done   \n";

class ModelStepsE2e : public e2e::ApiE2e {
 protected:
  // A calibrated TV450 whose data (2.1) is two steps behind what its firmware
  // reads (2.3), and a CPU1 firmware file for it.
  int AddTv450(const std::string& version = "2.1") {
    const int id =
        AddCamera(kTv450, {"--cpu-version", "01.50", "--eeprom-version", version, "--calibrated"});
    Encipher(CpuImage(8192), "TV450_cpu1.bin");
    return id;
  }
  RunResult ProgTv450(int id, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"prog",    "CPU1",    "TV450_cpu1.bin",
                                     "--qzapi", "--camid", std::to_string(id)};
    args.insert(args.end(), options.begin(), options.end());
    return Run(args);
  }
  // What `prog` prints after it opened the camera for its operation.
  static std::string Programmed(const RunResult& run, int id, const std::string& model) {
    const std::string head = "Programming\n" + ApiCameraLines(id, model);
    const std::string out = WithoutProgress(run.out);
    const size_t at = out.find(head);
    return at == std::string::npos ? "<not programmed>\n" + out : out.substr(at + head.size());
  }
};

// The EEPROM image a TV450 2.1 camera's data becomes for firmware reading 2.3.
void ExpectUpgradedFrom21(const std::string& original, const std::string& upgraded) {
  const e2e::Record record = ReadRecord(upgraded);
  EXPECT_TRUE(record.valid);
  EXPECT_EQ(record.structure, 2);
  EXPECT_EQ(record.defaults, 3);
  EXPECT_EQ(record.in_progress, 0);
  const auto before = e2e::ImagePages(kTv450, 2, 1, original);
  ASSERT_GT(e2e::Calibrated(before, e2e::DefaultPages(kTv450, 2, 1)), 0u);
  const auto expected = e2e::Upgraded(kTv450, before, {{2, 1}, {2, 2}, {2, 3}});
  EXPECT_EQ(e2e::ImagePages(kTv450, 2, 3, upgraded), expected);
  // Calibrated values survive both steps.
  EXPECT_GT(e2e::Calibrated(expected, e2e::DefaultPages(kTv450, 2, 3)), 0u);
}

TEST_F(ModelStepsE2e, ProgrammingTheCalibrationCpuUpgradesItsDataFirst) {
  const int id = AddTv450();
  const std::string original = Ffs(id, "File_EEPROM1");
  const RunResult prog = ProgTv450(id);
  EXPECT_EQ(Programmed(prog, id, kTv450), kReading + kUpdate + kBootloaderTv + kWriteAndVerify +
                                              kReset + "Operation done OK  \n" + kDone);
  EXPECT_EQ(prog.exit_code, 0);

  ExpectUpgradedFrom21(original, Ffs(id, "File_EEPROM1"));
  EXPECT_TRUE(SameBytes(ReadFile(Here(Backup(id))), original));
  // The converter's own backups: before each step and after the last.
  std::vector<std::string> steps;
  for (const auto& entry : std::filesystem::directory_iterator(Here("EEPROM_Backup")))
    steps.push_back(entry.path().filename().string().substr(20));
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (std::vector<std::string>{"TV450KT-LN-W_V02.01.bin", "TV450KT-LN-W_V02.02.bin",
                                             "TV450KT-LN-W_V02.03.bin"}));
  // Written, verified, and confirmed by the reset.
  std::string firmware = CpuImage(8192);
  firmware[0x22] = static_cast<char>(0xA5);
  EXPECT_TRUE(SameBytes(Ffs(id, "File_FW_CPU1"), firmware));
  EXPECT_EQ(Shown(id)["state"]["resets"], 1);
  EXPECT_NE(Run({"info", "EEPROM1", "--qzapi"}).out.find("Detected version V02.03\n"),
            std::string::npos);

  // Programming again needs nothing of the data and writes no backup.
  std::filesystem::remove(Here(Backup(id)));
  const std::string upgraded = Ffs(id, "File_EEPROM1");
  EXPECT_EQ(Programmed(ProgTv450(id), id, kTv450),
            kReading + kBootloaderTv + kWriteAndVerify + kReset + "Operation done OK  \n" + kDone);
  EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), upgraded));
  EXPECT_FALSE(std::filesystem::exists(Here(Backup(id))));
}

// Data whose record is gone gets one only where the CPU firmware reads data of
// one version: TR260 firmware 04.00 reads 3.0 alone.
TEST_F(ModelStepsE2e, DataWithoutRecordGetsOneWhereTheFirmwareReadsOneVersion) {
  const int id = AddCamera(kTr260, {"--cpu-version", "04.00", "--eeprom-version", "3.0"});
  Encipher(CpuImage(8192, 1, 0x04, 0x00), "TR260_cpu2.bin");
  std::string image = Ffs(id, "File_EEPROM1");
  EraseRecord(image);
  PutFfs(id, "File_EEPROM1", image);
  const RunResult prog = Run({"prog", "CPU2", "TR260_cpu2.bin", "--qzapi"});
  EXPECT_TRUE(Programmed(prog, id, kTr260)
                  .starts_with(kReading + kWrite +
                               "New EEPROM descriptor v 03.00 was added/restored...\n"
                               "Current bootloader version in camera: "))
      << prog.out;
  EXPECT_EQ(prog.exit_code, 0) << prog.out;
  const std::string stored = Ffs(id, "File_EEPROM1");
  EXPECT_TRUE(SameBytes(stored.substr(0, e2e::kRecordOffset), image.substr(0, e2e::kRecordOffset)));
  const e2e::Record record = ReadRecord(stored);
  EXPECT_TRUE(record.valid);
  EXPECT_EQ(record.structure, 3);
  EXPECT_EQ(record.defaults, 0);
  EXPECT_FALSE(std::filesystem::exists(Here(TrBackup(id))));
}

// Where the CPU firmware reads data of several versions (TV450: 2.1, 2.2 and
// 2.3), a guessed one would label the data for good: the run refuses before
// anything is changed and names the way to set it.
TEST_F(ModelStepsE2e, DataWithoutRecordIsRefusedWhereTheFirmwareReadsSeveralVersions) {
  const int id = AddTv450();
  const std::string original = Ffs(id, "File_EEPROM1");
  std::string image = original;
  EraseRecord(image);
  PutFfs(id, "File_EEPROM1", image);
  EXPECT_EQ(Programmed(ProgTv450(id), id, kTv450), kReading + Failed(SeveralVersions("01.50")));
  EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), image));
  EXPECT_FALSE(std::filesystem::exists(FfsPath(id, "File_FW_CPU1")));
  EXPECT_FALSE(std::filesystem::exists(Here(Backup(id))));

  // The operator names the data's version; the upgrade then starts from it.
  const RunResult set = Run(
      {"prog", "EEPROM1_VER", "--qzapi", "--eeprom_ver", "02.01", "--camid", std::to_string(id)});
  ASSERT_EQ(set.exit_code, 0) << set.out;
  const RunResult prog = ProgTv450(id);
  EXPECT_EQ(prog.exit_code, 0) << prog.out;
  ExpectUpgradedFrom21(original, Ffs(id, "File_EEPROM1"));
}

// A finished update leaves its backup behind. Data written into the camera
// after it, and found without a record later (an image without one, or one
// cut short while it was written), is never replaced by that backup.
TEST_F(ModelStepsE2e, FinishedUpdatesBackupNeverReplacesDataWrittenSinceThen) {
  struct Case {
    const char* name;
    std::string model;
    std::vector<std::string> camera;  // options of add-api
    std::vector<std::string> prog;    // programming of the calibration CPU, without the camera
    bool cut;                         // the new image's write is cut short
    std::string printed;              // what the next programming prints after reading
  };
  const Case cases[] = {
      {"RecordlessImageOfSeveralVersions",
       kTv450,
       {"--cpu-version", "01.50", "--eeprom-version", "2.1", "--calibrated"},
       {"prog", "CPU1", "TV450_cpu1.bin", "--qzapi"},
       false,
       Failed(SeveralVersions("02.05"))},
      {"RecordlessImageOfOneVersion",
       kTr260,
       {"--eeprom-version", "2.0", "--calibrated"},
       {"prog", "CPU2", "TR260_cpu2.bin", "--qzapi"},
       false,
       kWrite + "New EEPROM descriptor v 03.00 was added/restored...\n"},
      {"CutImage",
       kTv450,
       {"--cpu-version", "01.50", "--eeprom-version", "2.1", "--calibrated"},
       {"prog", "CPU1", "TV450_cpu1.bin", "--qzapi"},
       true,
       Failed("EEPROM data in camera is incomplete (32768 bytes, no partition record) and no "
              "update of it was interrupted in this working directory: write the camera's "
              "calibration data again with 'prog EEPROM1'")},
  };
  Encipher(CpuImage(8192), "TV450_cpu1.bin");
  Encipher(CpuImage(8192, 1, 0x04, 0x00), "TR260_cpu2.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = AddCamera(c.model, c.camera);
    std::vector<std::string> prog = c.prog;
    prog.insert(prog.end(), {"--camid", std::to_string(id)});
    ASSERT_EQ(Run(prog).exit_code, 0);
    const std::string backup =
        "eeprom_backup_" + c.model + "_QZSIM123400" + std::to_string(id) + ".bin";
    ASSERT_TRUE(std::filesystem::exists(Here(backup)));
    const std::string backed_up = ReadFile(Here(backup));

    // Recalibrated: one value of page 0 changed, then written into the camera.
    std::string image = Ffs(id, "File_EEPROM1");
    image[0x10] = static_cast<char>(image[0x10] ^ 0x5A);
    if (!c.cut) EraseRecord(image);
    const std::string file = c.model.substr(0, 5) + "_recalibrated.bin";
    WriteFile(Here(file), image);
    if (c.cut) {
      // The operation log's two lines, then the image: cut half way.
      ASSERT_EQ(
          Run({"prog", "EEPROM1", file, "--plain_file", "--qzapi", "--camid", std::to_string(id)})
              .exit_code,
          0);
      Set(id, {"faults.cut_write=3"});
    }
    const RunResult write =
        Run({"prog", "EEPROM1", file, "--plain_file", "--qzapi", "--camid", std::to_string(id)});
    EXPECT_EQ(write.exit_code, c.cut ? 1 : 0) << write.out;
    const std::string written = Ffs(id, "File_EEPROM1");
    ASSERT_EQ(written, c.cut ? image.substr(0, 32768) : image);

    const RunResult again = Run(prog);
    EXPECT_TRUE(Programmed(again, id, c.model).starts_with(kReading + c.printed)) << again.out;
    EXPECT_EQ(again.out.find("Restoring"), std::string::npos) << again.out;
    // The camera keeps what was written into it, a record added at most.
    const std::string stored = Ffs(id, "File_EEPROM1");
    EXPECT_TRUE(SameBytes(stored.substr(0, std::min(written.size(), e2e::kRecordOffset)),
                          written.substr(0, std::min(written.size(), e2e::kRecordOffset))));
    EXPECT_TRUE(SameBytes(ReadFile(Here(backup)), backed_up));
  }
}

// An update that an earlier run left unfinished, shown by the camera's flag or
// by the host's mark beside the backup: the backup goes back into the camera
// first, and the upgrade starts again from it. Without the backup the camera is
// left as it is.
TEST_F(ModelStepsE2e, UnfinishedUpdateIsRestoredFromItsBackup) {
  struct Case {
    const char* name;
    bool flag_set;     // the record's update-in-progress flag
    size_t kept;       // bytes of the image the camera still holds
    bool upgraded;     // the camera holds the upgraded image (else the original)
    bool with_backup;  // the backup is in the working directory
    bool pending;      // and the mark of the unfinished update beside it
    std::string error;
  };
  const Case cases[] = {
      {"FlagSetBeforeTheImageWasWritten", true, e2e::kImageSize, false, true, true, ""},
      // The flag alone, as an updater without the mark left it.
      {"FlagSetWithoutMark", true, e2e::kImageSize, false, true, false, ""},
      {"ImageCutWhileWritten", true, 32768, true, true, true, ""},
      {"UpgradedButNotYetVerified", true, e2e::kImageSize, true, true, true, ""},
      {"FlagClearedButNotReadBack", false, e2e::kImageSize, true, true, true, ""},
      {"FlagSetWithoutBackup", true, e2e::kImageSize, false, false, false,
       "Restoring EEPROM data from previous update session...\n\n******** Error: ReadRawData - "
       "Failed to open file (<backup>)"},
      {"ImageCutWithoutBackup", true, 32768, true, false, true,
       "\n******** Error: EEPROM data in camera is incomplete (32768 bytes, no partition record): "
       "an interrupted update is restored from its backup <backup>, which is not in the working "
       "directory"},
  };
  // The image the camera ends with: the first run's, on a camera of its own.
  const int reference = AddTv450();
  const std::string original = Ffs(reference, "File_EEPROM1");
  ASSERT_EQ(ProgTv450(reference).exit_code, 0);
  const std::string upgraded_image = Ffs(reference, "File_EEPROM1");
  std::filesystem::remove(Here(Backup(reference)));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = AddTv450();
    ASSERT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), original));
    std::string stored = c.upgraded ? upgraded_image : original;
    if (c.flag_set) stored[e2e::kRecordOffset + 42] = 1;
    stored.resize(c.kept);
    PutFfs(id, "File_EEPROM1", stored);
    if (c.with_backup) WriteFile(Here(Backup(id)), original);
    if (c.pending) WriteFile(Here(Pending(id)), "");

    const RunResult prog = ProgTv450(id);
    if (!c.error.empty()) {
      // Nothing but the error, and the camera as it was.
      std::string error = c.error;
      error.replace(error.find("<backup>"), 8, Backup(id));
      EXPECT_EQ(Programmed(prog, id, kTv450), kReading + error + "\nDone return 1\n");
      EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), stored));
      EXPECT_FALSE(std::filesystem::exists(FfsPath(id, "File_FW_CPU1")));
      EXPECT_EQ(std::filesystem::exists(Here(Pending(id))), c.pending);
      continue;
    }
    // The backup stays as it was: it is not written again from itself.
    EXPECT_EQ(Programmed(prog, id, kTv450),
              kReading + kRestore + kWrite + "Starting EEPROM data update...\n" + kWrite +
                  "EEPROM data update verification...\nReading...\nRead done OK  \n" + kWrite +
                  "EEPROM data update finished...\n" + kBootloaderTv + kWriteAndVerify + kReset +
                  "Operation done OK  \n" + kDone);
    EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), upgraded_image));
    EXPECT_TRUE(SameBytes(ReadFile(Here(Backup(id))), original));
    EXPECT_FALSE(std::filesystem::exists(Here(Pending(id))));
  }
}

// Calibration data written whole into the camera end an update left
// unfinished: its backup is no longer the camera's data.
TEST_F(ModelStepsE2e, CalibrationDataWrittenWholeEndAPendingUpdate) {
  const int id = AddTv450();
  const std::string original = Ffs(id, "File_EEPROM1");
  WriteFile(Here(Backup(id)), original);
  WriteFile(Here(Pending(id)), "");
  std::string recalibrated = original;
  recalibrated[0x10] = static_cast<char>(recalibrated[0x10] ^ 0x5A);
  WriteFile(Here("TV450_recalibrated.bin"), recalibrated);
  const RunResult write = Run({"prog", "EEPROM1", "TV450_recalibrated.bin", "--plain_file",
                               "--qzapi", "--camid", std::to_string(id)});
  EXPECT_EQ(write.exit_code, 0) << write.out;
  EXPECT_FALSE(std::filesystem::exists(Here(Pending(id))));

  const RunResult prog = ProgTv450(id);
  EXPECT_EQ(Programmed(prog, id, kTv450), kReading + kUpdate + kBootloaderTv + kWriteAndVerify +
                                              kReset + "Operation done OK  \n" + kDone);
  ExpectUpgradedFrom21(recalibrated, Ffs(id, "File_EEPROM1"));
}

// One reading of the camera's data that goes wrong, in a page or in the record:
// the run ends before anything is written, and the next one upgrades the
// data as it is.
TEST_F(ModelStepsE2e, TransientMisreadOfTheDataChangesNothing) {
  struct Case {
    const char* name;
    unsigned at;
  };
  const Case cases[] = {{"InAPage", 0x1234}, {"InTheRecord", 0xFE00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = AddTv450();
    const std::string original = Ffs(id, "File_EEPROM1");
    Set(id, {"faults.flip_read_once.File_EEPROM1=" + std::to_string(c.at)});
    const RunResult misread = ProgTv450(id);
    char error[160];
    std::snprintf(error, sizeof error,
                  "EEPROM data read twice from the camera differs at offset 0x%04X: nothing was "
                  "changed in the camera, run the operation again",
                  c.at);
    EXPECT_EQ(Programmed(misread, id, kTv450), kReading + Failed(error));
    EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), original));
    EXPECT_FALSE(std::filesystem::exists(FfsPath(id, "File_FW_CPU1")));
    EXPECT_FALSE(std::filesystem::exists(Here(Backup(id))));
    EXPECT_FALSE(std::filesystem::exists(Here(Pending(id))));

    const RunResult again = ProgTv450(id);
    EXPECT_EQ(again.exit_code, 0) << again.out;
    ExpectUpgradedFrom21(original, Ffs(id, "File_EEPROM1"));
    EXPECT_TRUE(SameBytes(ReadFile(Here(Backup(id))), original));
  }
}

// What the converter refuses, it names before the documented text.
TEST_F(ModelStepsE2e, ConverterRefusalsSayWhatWasRefused) {
  const std::string contact = ".\r\nContact ZELVIX-Customer-Support by creating new Issue/Ticket";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int record_structure;  // written into the camera's record; 0: as it is
    std::string error;
  };
  const Case cases[] = {
      {"CpuFirmwareWithoutData",
       {"--cur_fw_ver", "09.00"},
       0,
       "GetEepromDataStructVersionForCurrentCpu - Missing EEPROM data structure definition "
       "(TV450KT-LN-W and current CPU firmware 09.00) (CPU)" +
           contact},
      {"DataOfAnUnknownVersion",
       {},
       7,
       "LoadSensorModes CDS definition not available for model and eeprom_version (EERPOM)" +
           contact},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = AddTv450();
    std::string image = Ffs(id, "File_EEPROM1");
    if (c.record_structure != 0) {
      image[e2e::kRecordOffset + 116] = static_cast<char>(c.record_structure);
      PutFfs(id, "File_EEPROM1", image);
    }
    const RunResult prog = ProgTv450(id, c.options);
    EXPECT_TRUE(Programmed(prog, id, kTv450).ends_with(Failed(c.error))) << prog.out;
    EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), image));
  }
}

// A camera's name and serial number become parts of file names: whatever they
// hold, the files stay in the working directory (and EEPROM_Backup/ below it).
TEST_F(ModelStepsE2e, FileNamesFromCameraTextsStayInTheWorkingDirectory) {
  const int id = AddCamera("TV450KT-LN-W/../X",
                           {"--cpu-version", "01.50", "--eeprom-version", "2.1", "--calibrated"});
  Set(id, {"serial=SN:1/2*3"});
  Encipher(CpuImage(8192), "TV450_cpu1.bin");
  const RunResult prog = ProgTv450(id);
  EXPECT_EQ(prog.exit_code, 0) << prog.out;
  EXPECT_TRUE(
      std::filesystem::is_regular_file(Here("eeprom_backup_TV450KT-LN-W_.._X_SN_1_2_3.bin")));
  std::vector<std::string> steps;
  for (const auto& entry : std::filesystem::directory_iterator(Here("EEPROM_Backup")))
    steps.push_back(entry.path().filename().string().substr(20));
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (std::vector<std::string>{"TV450KT-LN-W_.._X_V02.01.bin",
                                             "TV450KT-LN-W_.._X_V02.02.bin",
                                             "TV450KT-LN-W_.._X_V02.03.bin"}));
  const RunResult diff = Run({"diff", "EEPROM1", "--qzapi", "--camid", std::to_string(id)});
  EXPECT_EQ(diff.exit_code, 0) << diff.out;
  EXPECT_TRUE(
      std::filesystem::is_regular_file(Here("TV450KT-LN-W_.._X_CPU_02.05_EEPROM_02_03_diff.txt")));
  // Nothing else was made: no folder for a name's "/" either.
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(bench_.path()))
    if (entry.path().filename() != "bus")  // the bench's own: its cameras' shared bus
      made.push_back(entry.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{
                      "EEPROM_Backup", "TV450KT-LN-W_.._X_CPU_02.05_EEPROM_02_03_diff.txt",
                      "TV450_cpu1.bin", "api", "eeprom_backup_TV450KT-LN-W_.._X_SN_1_2_3.bin",
                      "plain.bin"}));
}

TEST_F(ModelStepsE2e, NewFirmwareVersionOptionMustNameTheFilesVersion) {
  const int id = AddTv450();
  const std::string original = Ffs(id, "File_EEPROM1");
  const RunResult other = ProgTv450(id, {"--new_fw_ver", "2.00"});
  EXPECT_EQ(Programmed(other, id, kTv450),
            Failed("New CPU firmware version 2.00 (--new_fw_ver) differs from the firmware file "
                   "version 02.05"));
  EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), original));
  EXPECT_FALSE(std::filesystem::exists(FfsPath(id, "File_FW_CPU1")));
  // The same version written another way is the file's version.
  EXPECT_EQ(ProgTv450(id, {"--new_fw_ver", "2.5"}).exit_code, 0);
  EXPECT_EQ(ReadRecord(Ffs(id, "File_EEPROM1")).defaults, 3);
}

TEST_F(ModelStepsE2e, SkippedUpgradeLeavesTheDataWhileTheBootloaderIsStillRead) {
  const int id = AddTv450();
  const std::string original = Ffs(id, "File_EEPROM1");
  // Without a main bootloader version the aux one is read.
  Set(id, {"units.6.0=0", "units.6.1=0x30161"});
  EXPECT_EQ(Programmed(ProgTv450(id, {"--skip_eeprom_upgrade"}), id, kTv450),
            "Current bootloader version in camera: 00000000, aux: 00030161\n"
            "Bootloader updating is disabled. Not needed.\n" +
                kWriteAndVerify + kReset + "Operation done OK  \n" + kDone);
  EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), original));
}

// A device unit that refuses its registers shows no bootloader version; the
// programming goes on.
TEST_F(ModelStepsE2e, UnreadableBootloaderRegistersReadAsZero) {
  const int id = AddTv450();
  Set(id, {"faults.key_status.device_unit_register_value=12"});
  EXPECT_EQ(Programmed(ProgTv450(id, {"--skip_eeprom_upgrade"}), id, kTv450),
            "Current bootloader version in camera: 00000000, aux: 00000000\n"
            "Bootloader updating is disabled. Not needed.\n" +
                kWriteAndVerify + kReset + "Operation done OK  \n" + kDone);
}

TEST_F(ModelStepsE2e, OnlyTheCalibrationCpuOfAKnownFamilyHasSteps) {
  // A TR camera's FPGA: neither step runs, and nothing is printed of them.
  const int tr = AddCamera(kTr260, {"--eeprom-version", "2.0"});
  Encipher(CpuImage(4096), "TR260_fpga1.bin");
  const RunResult fpga = Run({"prog", "FPGA1", "TR260_fpga1.bin", "--qzapi", "--camid", "0"});
  EXPECT_EQ(Programmed(fpga, tr, kTr260), "Writing FW\n" + kWrite +
                                              "Verifying...\nRead done OK  \nCompare done OK  \n"
                                              "Operation done OK  \n" +
                                              kDone);
  EXPECT_EQ(Shown(tr)["state"]["resets"], 0);

  // A model with calibration data but of no bootloader family: refused before
  // anything is written, whatever the type.
  const int test_model = AddCamera("TestCam01", {"--eeprom-version", "3.0"});
  for (const char* type : {"CPU1", "FPGA1"}) {
    Encipher(CpuImage(4096), "TestC_fw.bin");
    const RunResult prog =
        Run({"prog", type, "TestC_fw.bin", "--qzapi", "--camid", std::to_string(test_model)});
    EXPECT_EQ(Programmed(prog, test_model, "TestCam01"),
              Failed("No bootloader type is defined for this camera family (Te) or model "
                     "(TestCam01)"))
        << type;
    EXPECT_FALSE(std::filesystem::exists(FfsPath(test_model, "File_FW_CPU1")));
    EXPECT_FALSE(std::filesystem::exists(FfsPath(test_model, "File_FW_FPGA1")));
  }
}

// A TR camera restarts off the bus; with a TR model named it is looked for
// once a second, twenty times at most, by the serial number it had: another
// camera that takes its index meanwhile is not it.
TEST_F(ModelStepsE2e, TrCameraIsReopenedAfterTheResetWhenTheModelOptionNamesTr) {
  Encipher(CpuImage(8192, 1, 0x04, 0x00), "TR260_cpu2.bin");
  const std::string camera = ApiCameraLines(0, kTr260);
  const std::string tries = [] {
    std::string lines;
    for (int left = 20; left > 0; --left)
      lines += "Trying to reopen...(" + std::to_string(left) + ")\n";
    return lines;
  }();
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int absent_ms;
    bool other_camera;  // a second camera, after it on the bus
    std::string after_reset;
  };
  const std::string back_after_three_tries =
      "Reopening USB cameras...\nTrying to reopen...(20)\nTrying to reopen...(19)\n"
      "Trying to reopen...(18)\n" +
      camera + "Reopened OK\nOperation done OK  \n" + kDone;
  // The log line of the failure finds no camera either.
  const std::string never_back =
      "Reopening USB cameras...\n" + tries +
      "qzAPIplus-Error 56:No Devices Found (qzAPIplus_Camera::OpenBySN)\n" +
      Failed("Timeout of camera opening.");
  const Case cases[] = {
      {"NoTrModel", {}, 0, false, "Operation done OK  \n" + kDone},
      {"BackAfterThreeTries", {"--model", kTr260}, 4500, false, back_after_three_tries},
      {"BackAfterThreeTriesBesideAnother", {"--model", kTr260}, 4500, true, back_after_three_tries},
      {"NeverBack", {"--model", kTr260}, 60000, false, never_back},
      {"NeverBackBesideAnother", {"--model", kTr260}, 60000, true, never_back},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Here("api"));
    AddCamera(kTr260, {"--eeprom-version", "3.0", "--cpu-version", "04.00"});
    if (c.other_camera) AddCamera(kTr260, {"--eeprom-version", "3.0", "--cpu-version", "04.00"});
    Set(0, {"faults.absent_after_reset_ms=" + std::to_string(c.absent_ms)});
    std::vector<std::string> args = {"prog", "CPU2", "TR260_cpu2.bin", "--qzapi"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult prog = Run(args);
    EXPECT_EQ(From(WithoutProgress(prog.out), "Setting firmware magic"), kReset + c.after_reset);
    if (c.other_camera) {
      // Neither opened nor logged to.
      EXPECT_FALSE(std::filesystem::exists(FfsPath(1, "FwOperationLog.zip")));
      EXPECT_EQ(Shown(1)["state"]["resets"], 0);
    }
  }
}

TEST_F(ModelStepsE2e, UpgradeBringsTheDataToTheCpuFirmwareOfTheCamera) {
  // Firmware 02.05 runs already; its data was left behind.
  const int id =
      AddCamera(kTv450, {"--cpu-version", "02.05", "--eeprom-version", "2.1", "--calibrated"});
  const std::string original = Ffs(id, "File_EEPROM1");
  const RunResult refused = Run({"upgrade", "CPU1", "--qzapi", "--new_fw_ver", "2.00"});
  EXPECT_TRUE(refused.out.ends_with(
      Failed("New CPU firmware version 2.00 (--new_fw_ver) differs from the CPU firmware "
             "version 02.05 in the camera")))
      << refused.out;
  EXPECT_TRUE(SameBytes(Ffs(id, "File_EEPROM1"), original));

  const RunResult upgrade = Run({"upgrade", "CPU1", "--qzapi"});
  EXPECT_EQ(WithoutProgress(upgrade.out),
            e2e::kBanner + "Performing operation 8 on firmware type 1\n" +
                ApiCameraLines(id, kTv450) + kReading + kUpdate + "Operation done OK  \n" + kDone);
  ExpectUpgradedFrom21(original, Ffs(id, "File_EEPROM1"));
  EXPECT_TRUE(SameBytes(ReadFile(Here(Backup(id))), original));
}

}  // namespace
