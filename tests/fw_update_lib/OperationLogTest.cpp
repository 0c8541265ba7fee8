// The operation log kept in the camera, over the virtual API cameras of an
// in-process bench. Archives are read back with Python's zipfile and unzip
// (with libzip on Windows).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "simulator/FirmwareCipher.h"
#include "tests/support/ApiBench.h"
#include "tests/support/FixedClock.h"
#include "tests/support/ZipReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kStamp = "[2024-03-05 070809] ";

class OperationLogTest : public testing::Test {
 protected:
  std::string File(const std::string& name, const Bytes& content) {
    std::string path = (bench_.path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    return path;
  }

  std::filesystem::path LogPath(int id) const {
    return bench_.Ffs(id, FW_Updater::kOperationLogFile);
  }

  // What Python's zipfile (libzip where Python does not run) finds in the
  // camera's archive: entry names and compression methods, then the entry's
  // bytes (a zero byte shown as "\0").
  std::string ArchiveSeen(int id) const {
    if (!testsupport::kLinuxTools) {
      const auto entries = testsupport::ReadZip(LogPath(id));
      if (!entries) return "<no archive>\n";
      std::string seen;
      std::string text;
      for (const testsupport::ZipEntry& entry : *entries) {
        seen += (seen.empty() ? "" : " ") + entry.name + "/" + std::to_string(entry.method);
        if (entry.name == "FwOperationLog.txt") text = entry.data;
      }
      for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2))
        text.replace(at, 1, "\\0");
      return seen + "\n" + text;
    }
    const testsupport::RunResult run = testsupport::RunProgram(
        "/usr/bin/python3",
        {"-c",
         "import sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1])\n"
         "print(' '.join('%s/%d' % (i.filename, i.compress_type) for i in z.infolist()))\n"
         "sys.stdout.write(z.read('FwOperationLog.txt').decode().replace('\\0', '\\\\0'))\n",
         LogPath(id).string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }

  // The log text, as the camera's archive holds it.
  std::string Logged(int id) const {
    const std::string seen = ArchiveSeen(id);
    EXPECT_EQ(seen.substr(0, seen.find('\n') + 1), "FwOperationLog.txt/8\n");  // deflated
    return seen.substr(seen.find('\n') + 1);
  }

  // An archive made by Python's zipfile, holding one entry `name` with the bytes
  // of the Python expression `content`.
  Bytes PythonArchive(const std::string& name, const std::string& content) const {
    const std::string path = (bench_.path() / "made.zip").string();
    const char* const script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
        "z.writestr(sys.argv[2], eval(sys.argv[3]))\n";
    const testsupport::RunResult made =
        testsupport::RunProgram("/usr/bin/python3", {"-c", script, path, name, content});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return sim::ReadBinaryFile(path);
  }

  // An archive made by Python's zipfile from `statements` over `z`, a ZipFile
  // open for writing with deflated entries.
  Bytes PythonZip(const std::string& statements) const {
    const std::string path = (bench_.path() / "made.zip").string();
    const testsupport::RunResult made = testsupport::RunProgram(
        "/usr/bin/python3", {"-c",
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n" +
                                 statements + "\nz.close()\n",
                             path});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return sim::ReadBinaryFile(path);
  }

  // An archive made by Info-ZIP's zip from files of the given names and
  // contents; those named in `secret` are encrypted with the password "pw".
  Bytes InfoZip(const std::vector<std::pair<std::string, std::string>>& files,
                const std::vector<std::string>& secret = {}) const {
    const std::filesystem::path dir = bench_.path() / "zip_input";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& [name, content] : files)
      std::ofstream(dir / name, std::ios::binary) << content;
    const std::filesystem::path archive = dir / "made.zip";
    testsupport::RunOptions in_dir;
    in_dir.cwd = dir;
    for (const auto& [name, content] : files) {
      const bool encrypted = std::find(secret.begin(), secret.end(), name) != secret.end();
      std::vector<std::string> args = {"-q"};
      if (encrypted) args.insert(args.end(), {"-P", "pw"});
      args.insert(args.end(), {archive.string(), name});
      const testsupport::RunResult made = testsupport::RunProgram("/usr/bin/zip", args, in_dir);
      EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    }
    return sim::ReadBinaryFile(archive.string());
  }

  // Runs `log` and returns what it printed.
  template <typename F>
  std::string Printed(F log) {
    testing::internal::CaptureStdout();
    log();
    return testing::internal::GetCapturedStdout();
  }

  FW_Updater_FAPI& Updater(int camera) {
    updater_.SelectCameraOnBus(camera);
    return updater_;
  }

  testsupport::ApiBench bench_;
  // Local time stands still at 2024-03-05 07:08:09.
  testsupport::FixedClock clock_{testsupport::LocalTimeOf(2024, 3, 5, 7, 8, 9)};
  FW_Updater_FAPI updater_;
};

TEST_F(OperationLogTest, FirstLineStartsTheLogAndLaterLinesFollowInOrder) {
  const int id = bench_.AddCamera();
  FW_Updater& updater = Updater(id);
  EXPECT_EQ(Printed([&] { updater.LogOperationMessage("Firmware Updater %s started", "V3.78"); }),
            "");
  EXPECT_EQ(Logged(id), kStamp + "Firmware Updater V3.78 started\\0");
  updater.LogFirmwareOperation(FW_TYPE_EEPROM1_VER, "started");
  updater.LogOperationMessage("Firmware Updater %s finished", "V3.78");
  EXPECT_EQ(Logged(id), kStamp + "Firmware Updater V3.78 started\n" + kStamp +
                            "FW prog of EEPROM1_VER started\n" + kStamp +
                            "Firmware Updater V3.78 finished\\0");
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const testsupport::RunResult unzip =
      testsupport::RunProgram("/usr/bin/unzip", {"-t", LogPath(id).string()});
  EXPECT_EQ(unzip.exit_code, 0) << unzip.out;
}

// The middle field is the start of the MD5 of the deciphered payload; md5sum
// of the plain bytes witnesses it.
TEST_F(OperationLogTest, FirmwareLineCarriesTheDigestOfThePlainPayload) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const int id = bench_.AddCamera();
  std::mt19937 random(1);
  Bytes plain(3000);
  for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
  const std::string plain_file = File("plain.bin", plain);
  const std::string enciphered = File("fw.bin", sim::EncipherFirmware(plain));
  const testsupport::RunResult md5 = testsupport::RunProgram("/usr/bin/md5sum", {plain_file});
  ASSERT_EQ(md5.exit_code, 0);
  const std::string digest = md5.out.substr(0, 10);

  FW_Updater& updater = Updater(id);
  updater.SetFileName(enciphered.c_str());
  updater.LogFirmwareOperation(FW_TYPE_CPU1, "started");
  FW_Updater_FAPI plain_updater;
  plain_updater.SelectCameraOnBus(id);
  plain_updater.SetFileName(plain_file.c_str());
  plain_updater.SetPlainFile();
  plain_updater.LogFirmwareOperation(FW_TYPE_FPGA1, "finished");
  EXPECT_EQ(Logged(id), kStamp + "FW prog of CPU1 [" + digest + "] started\n" + kStamp +
                            "FW prog of FPGA1 [" + digest + "] finished\\0");
}

TEST_F(OperationLogTest, TypesWithoutFileOrWithValuesCarryNoDigest) {
  const int id = bench_.AddCamera();
  const std::string file = File("value.bin", Bytes(100, 1));
  struct Case {
    int32_t type;
    bool value_as_hex;
    std::string line;
  };
  const Case cases[] = {
      {FW_TYPE_SN, false, "FW prog of SN started"},
      {FW_TYPE_SSN, false, "FW prog of SSN started"},
      {FW_TYPE_DEVVER, false, "FW prog of DEVVER started"},
      {FW_TYPE_PFFS, false, "FW prog of PFFS started"},
      {FW_TYPE_FFC, false, "FW prog of FFC started"},
      {FW_TYPE_USET1, false, "FW prog of USET1 started"},
      {FW_TYPE_FLAG_CPU2_PREPARE, false, "FW prog of  started"},
      // A value given in place of the file name is no file to read.
      {FW_TYPE_CPU1, true, "FW prog of CPU1 started"},
  };
  std::string expected;
  for (const Case& c : cases) {
    FW_Updater_FAPI updater;
    updater.SelectCameraOnBus(id);
    updater.SetFileName(c.value_as_hex ? "A1B2" : file.c_str());
    if (c.value_as_hex) updater.SetFileNameIsHex(true);
    updater.SetPlainFile();
    updater.LogFirmwareOperation(c.type, "started");
    expected += (expected.empty() ? "" : "\n") + kStamp + c.line;
  }
  EXPECT_EQ(Logged(id), expected + "\\0");
}

TEST_F(OperationLogTest, UnreadableFirmwareFileLogsNothing) {
  const int id = bench_.AddCamera();
  Bytes bad = sim::EncipherFirmware(Bytes(50, 7));
  bad.back() ^= 1;
  struct Case {
    Bytes content;
    std::string printed;
  };
  const Case cases[] = {
      {bad, "LogFirmwareOperation: Error file checksum"},
      {sim::EncipherFirmware({}), "LogFirmwareOperation: Error zero size of file"},
  };
  for (const Case& c : cases) {
    FW_Updater& updater = Updater(id);
    const std::string path = File("fw.bin", c.content);
    updater.SetFileName(path.c_str());
    EXPECT_EQ(Printed([&] { updater.LogFirmwareOperation(FW_TYPE_CPU1, "started"); }), c.printed);
  }
  FW_Updater& updater = Updater(id);
  updater.SetFileName("missing.bin");
  EXPECT_THROW(
      {
        try {
          updater.LogFirmwareOperation(FW_TYPE_CPU1, "started");
        } catch (const TextException& e) {
          EXPECT_STREQ(e.what(), "LoadFile - Can not open fw file");
          throw;
        }
      },
      TextException);
  EXPECT_FALSE(std::filesystem::exists(LogPath(id)));
}

TEST_F(OperationLogTest, DamagedArchiveIsReplacedByTheNewLine) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const int id = bench_.AddCamera();
  // An archive without entries: the end-of-directory record alone.
  Bytes empty = {'P', 'K', 5, 6};
  empty.resize(22, 0);
  struct Case {
    Bytes stored;
    std::string printed;
  };
  const Case cases[] = {
      {Bytes{'n', 'o', 't', ' ', 'z', 'i', 'p'},
       "FW_Updater::UnpackFwLog ERROR: Failed to open firmware logs archive file."},
      {empty, "FW_Updater::UnpackFwLog ERROR: Firmware logs archive file is empty."},
  };
  for (const Case& c : cases) {
    bench_.WriteFfs(id, FW_Updater::kOperationLogFile, c.stored);
    FW_Updater& updater = Updater(id);
    EXPECT_EQ(Printed([&] { updater.LogOperationMessage("line %d", 2); }), c.printed);
    EXPECT_EQ(Logged(id), kStamp + "line 2\\0");
  }
}

// A log entry that is there but cannot be read still holds the camera's
// history: the archive is kept byte for byte, the line is not logged and the
// run is told why.
TEST_F(OperationLogTest, UnreadableLogIsKeptAsItIs) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const std::string old_log = "[2024-03-04 101010] Firmware Updater V3.78 started";
  const std::string entry = "b'" + old_log + "\\0'";
  // 7-Zip writes Deflate64 (method 9), Python's zipfile cannot, and 7-Zip is not
  // installed here: a deflated entry is relabelled instead. For a short text
  // the Deflate64 stream is the same bytes as the Deflate one.
  const Bytes deflate64 = PythonZip("z.writestr('FwOperationLog.txt', " + entry +
                                    ")\nz.close()\n"
                                    "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                                    "data[8] = 9\n"
                                    "data[data.find(b'PK\\x01\\x02') + 10] = 9\n"
                                    "open(sys.argv[1], 'wb').write(data)");
  // A stored entry with one byte of its text changed: its CRC no longer fits.
  Bytes damaged = PythonZip("z.writestr('FwOperationLog.txt', " + entry + ", zipfile.ZIP_STORED)");
  damaged[30 + std::string("FwOperationLog.txt").size() + 2] ^= 1;
  struct Case {
    const char* what;
    Bytes stored;
    std::string reason;
  };
  const Case cases[] = {
      {"LZMA by Python's zipfile",
       PythonZip("z.writestr('FwOperationLog.txt', " + entry + ", zipfile.ZIP_LZMA)"),
       "entry FwOperationLog.txt is compressed with method 14, which this program does not read"},
      {"Deflate64", deflate64,
       "entry FwOperationLog.txt is compressed with method 9, which this program does not read"},
      {"encrypted by zip -P",
       InfoZip({{"FwOperationLog.txt", old_log + '\0'}}, {"FwOperationLog.txt"}),
       "entry FwOperationLog.txt is encrypted"},
      {"damaged", damaged, "entry FwOperationLog.txt: CRC error"},
  };
  for (const Case& c : cases) {
    const int id = bench_.AddCamera();
    bench_.WriteFfs(id, FW_Updater::kOperationLogFile, c.stored);
    EXPECT_EQ(Printed([&] { Updater(id).LogOperationMessage("line 2"); }),
              "FW_Updater::UnpackFwLog ERROR: Failed to load log text file from archive.\n"
              "Firmware operation log not updated: the log in the camera cannot be read (" +
                  c.reason + ") and is kept as it is.\n")
        << c.what;
    EXPECT_EQ(bench_.ReadFfs(id, FW_Updater::kOperationLogFile), c.stored) << c.what;
  }
}

// The log entry is rewritten; every other entry of the archive stays as it was
// stored, also those this program cannot read. Python's zipfile and unzip read
// them back.
TEST_F(OperationLogTest, OtherEntriesOfTheArchiveAreKept) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const std::string old_log = "[2024-03-04 101010] Firmware Updater V3.78 started";
  struct Case {
    const char* what;
    Bytes stored;
    std::string entries;  // names and methods after the line was logged
    std::string log;      // the log before the line
    std::string check;    // Python over `z` that must hold for the other entries
    bool unzip_reads;     // Info-ZIP's unzip knows the entries' methods
  };
  const Case cases[] = {
      {"a readme beside the log",
       PythonZip("z.writestr('readme.txt', b'kept')\nz.writestr('FwOperationLog.txt', b'" +
                 old_log + "\\0')"),
       "readme.txt/8 FwOperationLog.txt/8", old_log + "\n", "z.read('readme.txt') == b'kept'",
       true},
      {"an LZMA entry",
       PythonZip("z.writestr('notes.txt', b'lzma notes', zipfile.ZIP_LZMA)\n"
                 "z.writestr('FwOperationLog.txt', b'" +
                 old_log + "\\0')"),
       "notes.txt/14 FwOperationLog.txt/8", old_log + "\n", "z.read('notes.txt') == b'lzma notes'",
       false},
      {"an encrypted entry",
       InfoZip({{"FwOperationLog.txt", old_log + '\0'}, {"secret.txt", "secret notes"}},
               {"secret.txt"}),
       "FwOperationLog.txt/8 secret.txt/0", old_log + "\n",
       "z.read('secret.txt', pwd=b'pw') == b'secret notes'", true},
      {"no log yet", PythonZip("z.writestr('notes.txt', b'old')"),
       "notes.txt/8 FwOperationLog.txt/8", "", "z.read('notes.txt') == b'old'", true},
  };
  for (const Case& c : cases) {
    const int id = bench_.AddCamera();
    bench_.WriteFfs(id, FW_Updater::kOperationLogFile, c.stored);
    Updater(id).LogOperationMessage("line 2");
    EXPECT_EQ(ArchiveSeen(id), c.entries + "\n" + c.log + kStamp + "line 2\\0") << c.what;
    const testsupport::RunResult check = testsupport::RunProgram(
        "/usr/bin/python3",
        {"-c", "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert " + c.check,
         LogPath(id).string()});
    EXPECT_EQ(check.exit_code, 0) << c.what << check.err;
    if (!c.unzip_reads) continue;
    const testsupport::RunResult unzip =
        testsupport::RunProgram("/usr/bin/unzip", {"-t", "-P", "pw", LogPath(id).string()});
    EXPECT_EQ(unzip.exit_code, 0) << c.what << unzip.out;
  }
}

TEST_F(OperationLogTest, EmptyLogEntryIsAnEmptyLog) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const int id = bench_.AddCamera();
  bench_.WriteFfs(id, FW_Updater::kOperationLogFile, PythonArchive("FwOperationLog.txt", "b''"));
  EXPECT_EQ(Printed([&] { Updater(id).LogOperationMessage("first"); }), "");
  EXPECT_EQ(Logged(id), kStamp + "first\\0");
}

// A log at the size a flash file can hold is kept as it is: the line is not
// logged, the history is not lost, and the operation goes on.
TEST_F(OperationLogTest, FullLogIsKeptAndTheLineIsNotLogged) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const std::string full =
      "Firmware operation log not updated: the log in the camera has reached its size limit of "
      "67108864 bytes.\n";
  struct Case {
    const char* what;
    size_t entry_size;  // text of 'x' and its terminating zero
  };
  const Case cases[] = {
      {"entry too large to read back", (64u << 20) + 1},
      {"no room left for the line", 64u << 20},
  };
  for (const Case& c : cases) {
    const int id = bench_.AddCamera();
    const Bytes stored = PythonArchive("FwOperationLog.txt",
                                       "b'x' * " + std::to_string(c.entry_size - 1) + " + b'\\0'");
    bench_.WriteFfs(id, FW_Updater::kOperationLogFile, stored);
    EXPECT_EQ(Printed([&] { Updater(id).LogOperationMessage("one more"); }), full) << c.what;
    EXPECT_EQ(bench_.ReadFfs(id, FW_Updater::kOperationLogFile), stored) << c.what;
  }
}

// A size no flash file can have is not believed: nothing is allocated for it,
// and the archive is left alone. From 2 GiB on the camera's 32-bit answer
// reads as negative, which is no empty log either.
TEST_F(OperationLogTest, ArchiveSizeBeyondAnyFlashFileIsNotRead) {
  for (const uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    const int id = bench_.AddCamera();
    bench_.WriteFfs(id, FW_Updater::kOperationLogFile, Bytes{});
    std::filesystem::resize_file(LogPath(id), size);  // sparse: costs no disk
    EXPECT_EQ(Printed([&] { Updater(id).LogOperationMessage("line"); }),
              "Firmware operation log not updated: the camera reports a log archive of " +
                  std::to_string(size) + " bytes, more than a flash file holds.\n");
    EXPECT_EQ(std::filesystem::file_size(LogPath(id)), size);
    std::filesystem::remove(LogPath(id));
  }
}

TEST_F(OperationLogTest, WithoutSelectionNothingIsLogged) {
  const int id = bench_.AddCamera();
  FW_Updater updater;
  EXPECT_EQ(Printed([&] { updater.LogOperationMessage("x"); }),
            "Unable to open camera for firmware operation logging.\n");
  EXPECT_FALSE(std::filesystem::exists(LogPath(id)));
}

TEST_F(OperationLogTest, LogReachesTheCameraTheUpdaterSelected) {
  bench_.AddCamera();
  const int id = bench_.AddCamera();
  const std::vector<void (*)(FW_Updater_FAPI&)> selections = {
      [](FW_Updater_FAPI& u) { u.SelectCameraOnBus(1); },
      [](FW_Updater_FAPI& u) { u.SelectCameraBySN("QZSIM1234001"); },
      [](FW_Updater_FAPI& u) { u.SelectCameraByPath("SIM#QZAPI#1"); },
      [](FW_Updater_FAPI& u) { u.SelectCameraByLocation("PCIROOT(0)#PCI(200)"); },
  };
  std::string expected;
  for (size_t i = 0; i < selections.size(); ++i) {
    FW_Updater_FAPI updater;
    selections[i](updater);
    updater.LogOperationMessage("selection %zu", i);
    expected += (i == 0 ? "" : "\n") + kStamp + "selection " + std::to_string(i);
  }
  EXPECT_EQ(Logged(id), expected + "\\0");
  EXPECT_FALSE(std::filesystem::exists(LogPath(0)));
}

// Every camera API failure is printed and the caller goes on.
TEST_F(OperationLogTest, CameraApiFailuresArePrintedAndSwallowed) {
  struct Case {
    const char* key;
    int status;
    std::string printed;
    bool history_kept;
  };
  const Case cases[] = {
      {"write_file_ffs", 8,
       "qzAPIplus-Error 8:Write block error (qzAPIplus_Camera::SetQZAPIParamStr - "
       "write_file_ffs)\n",
       true},
      {"read_file_ffs", 7,
       "qzAPIplus-Error 7:Read block error (qzAPIplus_Camera::GetReadFileFFS)\n", true},
      {"ffs_file_name", 112,
       "qzAPIplus-Error 112:FFS file selector is invalid or NULL "
       "(qzAPIplus_Camera::SetFFSFileName)\n",
       true},
      // A size that cannot be read counts as no log: the history is replaced.
      {"ffs_file_size", 2, "", false},
      // A camera that is not there is left alone.
      {"isexist", 2, "", true},
  };
  for (const Case& c : cases) {
    const int id = bench_.AddCamera();
    Updater(id).LogOperationMessage("first");
    bench_.Set(id, std::string("/faults/key_status/") + c.key, c.status);
    EXPECT_EQ(Printed([&] { Updater(id).LogOperationMessage("second"); }), c.printed) << c.key;
    EXPECT_EQ(Logged(id), kStamp + (c.history_kept ? "first" : "second") + "\\0") << c.key;
  }
  EXPECT_EQ(Printed([&] { Updater(9).LogOperationMessage("x"); }),
            "qzAPIplus-Error 56:No Devices Found (qzAPIplus_Camera::OpenByID)\n");
}

TEST_F(OperationLogTest, SensorInitSettingIsLeftAsItWas) {
  const int id = bench_.AddCamera();
  for (int before : {0, 1}) {
    ASSERT_EQ(qzSetParamInt(nullptr, "cam_sensor_init_disabled", before), 0);
    Updater(id).LogOperationMessage("x");
    int after = -1;
    ASSERT_EQ(qzGetParamInt(nullptr, "cam_sensor_init_disabled", &after), 0);
    EXPECT_EQ(after, before);
  }
}

TEST_F(OperationLogTest, ArchiveRoundTripKeepsTheTerminatingZero) {
  const std::string text = "[a] one\n[b] two";
  const Bytes archive = FW_Updater::PackFwLog(text);
  ASSERT_FALSE(archive.empty());
  Bytes content;
  ASSERT_EQ(FW_Updater::UnpackFwLog(archive.data(), archive.size(), content),
            FW_Updater::FwLogUnpack::kText);
  Bytes expected(text.begin(), text.end());
  expected.push_back(0);
  EXPECT_EQ(content, expected);
}

TEST_F(OperationLogTest, TimeStampHasNoSeparatorsInTheTime) {
  EXPECT_EQ(FW_Updater::MakeTimeStamp(), "2024-03-05 070809");
}

}  // namespace
