// The USB3 updater as an operator runs it: qzcamupdater against fresh benches
// of virtual USB3 cameras, comparing the console transcript and the cameras'
// memory files.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "E2e.h"

namespace {

using e2e::Failed;
using e2e::kBanner;
using testsupport::RunResult;
using Bytes = std::vector<uint8_t>;

// The log lines of a run: with no API camera on the bench, each one fails.
const std::string kLog = "qzAPIplus-Error 56:No Devices Found (qzAPIplus_Camera::OpenByID)\n";
// Closing lines of a run that ends without error.
const std::string kDone = "Done return 0\nAll OK\n";

// Deterministic filler whose seed changes every byte, so images written with different seeds can
// be told apart after programming. For example, seed 1 gives byte 0 = 17 and byte 1 = 148. The i
// >> 8 term makes each 256-byte block differ from the last.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed * 17) ^ (i >> 8));
  return bytes;
}

// The console without its progress percentages.
std::string WithoutProgress(const std::string& out) {
  // Removes every "N%\r" fragment so a whole transcript can be compared with one string.
  return std::regex_replace(out, std::regex("[0-9]+%\r"), "");
}

class Usb3Updater : public ::testing::Test {
 protected:
  // Add returns the id of the camera it just created. Set changes the settings of an existing
  // camera by id.
  int Add(std::vector<std::string> options = {}) { return bench_.AddUsb3(std::move(options)); }
  void Set(int id, std::vector<std::string> settings) { bench_.SetUsb3(id, std::move(settings)); }
  // Reads only the "state" object of the camera's camera.json; tests use it to read counters such
  // as boot_count.
  nlohmann::json State(int id) {
    std::ifstream in(CameraDir(id) / "camera.json");
    return nlohmann::json::parse(in)["state"];
  }
  std::filesystem::path CameraDir(int id) const {
    return bench_.path() / "usb3" / std::to_string(id);
  }
  // The vector starts zeroed, so any part of the range past the end of the file reads back as 0
  // rather than failing.
  Bytes Memory(int id, const char* file, uint32_t offset, uint32_t length) const {
    std::ifstream in(CameraDir(id) / file, std::ios::binary);
    in.seekg(offset);
    Bytes bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), length);
    return bytes;
  }
  void WriteMemory(int id, const char* file, uint32_t offset, const Bytes& bytes) const {
    // Opened for both input and output so that the file is not truncated: only the given span is
    // overwritten.
    std::fstream io(CameraDir(id) / file, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(offset);
    io.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  }
  // Files are written into the bench directory, which is where the updater's relative file names
  // such as fw.bin are looked up.
  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(bench_.path() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(bench_.path() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A run, its console without the progress percentages.
  RunResult Run(const std::vector<std::string>& args) const {
    // The exit code and the error stream are kept as they are; only the progress is stripped from
    // the output.
    RunResult run = bench_.Updater(args);
    run.out = WithoutProgress(run.out);
    return run;
  }
  // The version a successful info prints, or the error of a failed one.
  std::string Info(const std::vector<std::string>& args) const {
    const RunResult run = Run(args);
    // The version is searched before the error, so a run that prints both yields the version. If
    // neither pattern matches, the whole console is returned, which makes the test failure show
    // it.
    static const std::regex detected("Detected version V(.*)\n");
    static const std::regex error("\\*\\*\\*\\*\\*\\*\\*\\* Error: (.*)\n");
    std::smatch match;
    if (std::regex_search(run.out, match, detected)) return match[1];
    if (std::regex_search(run.out, match, error)) return match[1];
    return run.out;
  }

  e2e::Bench bench_;
};

// --- Every type on the kinds that have it

struct TypeCase {
  // Used as the gtest name of the instance, both in PrintTo and in the instantiation below.
  const char* name;
  std::vector<std::string> camera;  // add-usb3 options
  // The firmware type argument given to prog, verify and info.
  std::string type;
  // Image written to fw.bin. Only its first `length` bytes are expected in the camera's memory.
  Bytes file;
  std::vector<std::string> options;  // after the file name
  const char* memory;                // the camera's memory file that holds the type
  uint32_t at;                       // where the file's bytes land
  uint32_t length;                   // how many of them
  std::string version;               // what info prints
};

// Without this, gtest would print a TypeCase as raw bytes, including the whole file vector.
void PrintTo(const TypeCase& c, std::ostream* os) {
  *os << c.name;
}

// An XML manifest whose header says version 3.7 build 12.
Bytes Manifest() {
  Bytes bytes = Pattern(5000, 3);
  // Byte 8 gives the 12 of "03.07.12" (with byte 9 as zero), byte 10 gives the 07 and byte 11
  // gives the 03.
  bytes[8] = 12;
  bytes[9] = 0;
  bytes[10] = 7;
  bytes[11] = 3;
  return bytes;
}

// An STM32 image whose word after the vector table says version 2.31.
Bytes Stm32Image() {
  Bytes bytes = Pattern(30000, 4);
  // Low byte 0x31 and high byte 0x02 are printed as "02.31" by info.
  bytes[0x188] = 0x31;
  bytes[0x189] = 0x02;
  return bytes;
}

// A C51 image that programs its first 0x400 bytes, version 1.9 at byte 5.
Bytes C51Image() {
  Bytes bytes = Pattern(1500, 5);
  // Bytes 1 and 2 state the length 0x400, high byte first; a test below raises byte 1 to 0x08 to
  // state 0x800. Bytes 5 and 6 give "01.09".
  bytes[1] = 0x04;
  bytes[2] = 0x00;
  bytes[5] = 0x09;
  bytes[6] = 0x01;
  return bytes;
}

// A full 64 KiB EEPROM image. The two bytes at 0xFC0E and 0xFC0F are printed as "04.02", high byte
// 0xFC0F first.
Bytes EepromImage() {
  Bytes bytes = Pattern(0x10000, 6);
  bytes[0xFC0E] = 0x02;
  bytes[0xFC0F] = 0x04;
  return bytes;
}

// One row per firmware type. The Cpu3 row expects only 0x400 of the 1500 file bytes in memory
// because the image states that length. The Mcu1 row expects the error text, because Info returns
// the error when no version is printed.
const std::vector<TypeCase> kTypeCases = {
    {"Cpu1", {}, "CPU1", Pattern(0x30000, 1), {}, "spi_flash.bin", 0, 0x30000, "04.22"},
    {"Fpga1", {}, "FPGA1", Pattern(100000, 2), {}, "spi_flash.bin", 0x60000, 100000, "01.07"},
    {"Fpga2OfTheSecondGeneration",
     {"--kind", "1"},
     "FPGA2",
     Pattern(70000, 7),
     {"--u3v_cam"},
     "spi_flash.bin",
     0x60000,
     70000,
     "02.05"},
    {"XmlManifestOfTheSecondGeneration",
     {"--kind", "1"},
     "XMLMAN",
     Manifest(),
     {"--u3v_cam"},
     "spi_flash.bin",
     0x560000,
     5000,
     "03.07.12"},
    // The version is read where the manifest was written, 0x300000 on kind 3.
    {"XmlManifestOfTs290",
     {"--kind", "3"},
     "XMLMAN",
     Manifest(),
     {"--ucam_type3"},
     "spi_flash.bin",
     0x300000,
     5000,
     "03.07.12"},
    {"Cpu5",
     {"--kind", "2"},
     "CPU5",
     Stm32Image(),
     {"--ucam_type2"},
     "stm32_flash.bin",
     0,
     30000,
     "02.31"},
    {"Cpu3",
     {"--kind", "2"},
     "CPU3",
     C51Image(),
     {"--ucam_type2"},
     "c51_flash.bin",
     0,
     0x400,
     "01.09"},
    {"Cpu4",
     {"--kind", "2"},
     "CPU4",
     EepromImage(),
     {"--ucam_type2"},
     "c51_eeprom.bin",
     0,
     0x10000,
     "04.02"},
    {"Mcu1HasNoVersion",
     {},
     "MCU1",
     Pattern(3000, 8),
     {},
     "c2_flash.bin",
     0,
     3000,
     "GetCurrentFirmwareVersion: Unsupported firmware type"},
};

class EveryType : public Usb3Updater, public ::testing::WithParamInterface<TypeCase> {};

// Programs the image, checks the bytes landed where the case says, then verifies with the same
// arguments and finally reads the version back.
TEST_P(EveryType, ProgVerifyAndInfo) {
  const TypeCase& c = GetParam();
  const int id = Add(c.camera);
  WriteFile("fw.bin", c.file);
  std::vector<std::string> prog = {"prog", c.type, "fw.bin", "--plain_file"};
  // Case options come after the file name and --plain_file.
  prog.insert(prog.end(), c.options.begin(), c.options.end());
  const RunResult programmed = Run(prog);
  EXPECT_EQ(programmed.exit_code, 0) << programmed.out;
  // The transcript is expected to end with two failed API log lines followed by the success lines.
  EXPECT_TRUE(programmed.out.ends_with(kLog + kLog + kDone)) << programmed.out;
  // Only the first `length` bytes of the file are compared; the Cpu3 image is longer than the part
  // it programs.
  EXPECT_EQ(Memory(id, c.memory, c.at, c.length), Bytes(c.file.begin(), c.file.begin() + c.length));

  // Only the verb changes, so verify reads the same file with the same options.
  prog[0] = "verify";
  const RunResult verified = Run(prog);
  EXPECT_EQ(verified.exit_code, 0) << verified.out;
  EXPECT_NE(verified.out.find("Verify done OK\n"), std::string::npos);

  // Info takes the type and the case options, without a file or --plain_file.
  std::vector<std::string> info = {"info", c.type};
  info.insert(info.end(), c.options.begin(), c.options.end());
  EXPECT_EQ(Info(info), c.version);
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryType, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For this 0x20000-byte FPGA1 image the transcript erases sectors 0 to 9, each with an erasing and
// an erased line. The verify line shows the size in hex (x20000).
TEST_F(Usb3Updater, ProgTranscriptOfTheSerialFlash) {
  Add();
  WriteFile("fw.bin", Pattern(0x20000, 9));
  const RunResult run = Run({"prog", "FPGA1", "fw.bin", "--plain_file"});
  std::string erase;
  for (int k = 0; k < 10; ++k)
    erase += "FW flash erasing - sect:" + std::to_string(k) +
             "\nFW flash erased - sect:" + std::to_string(k) + " [OK]\n";
  EXPECT_EQ(run.out, kBanner +
                         "Performing operation 1 on firmware type 10\nChecksum OK\n"
                         "Programming\n" +
                         kLog + kLog + "FW flash erasing\n" + erase +
                         "FW flash programming\nFW flash verifying size:x20000\n" + kLog + kLog +
                         kDone);
}

// Progress runs in thirds and only changes are printed.
TEST_F(Usb3Updater, ProgressInThirds) {
  Add();
  WriteFile("fw.bin", Pattern(0x20000, 9));
  // Calls bench_.Updater directly because Run would strip the percentages this test reads.
  const RunResult run = bench_.Updater({"prog", "FPGA1", "fw.bin", "--plain_file"});
  std::vector<int> shown;
  const std::regex percent("([0-9]+)%\r");
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), percent), end; it != end; ++it)
    shown.push_back(std::stoi((*it)[1]));
  // Stops the test here if no percentage was printed, so shown.back() is never reached on an empty
  // vector.
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_EQ(shown.back(), 100);
  // Each listed value must appear at least once; other values may appear in between.
  for (int third : {3, 33, 50, 67, 99}) EXPECT_NE(std::count(shown.begin(), shown.end(), third), 0);
  // adjacent_find returns end only when no two neighbouring values are equal, which is how "only
  // changes are printed" is checked.
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "a repeat was shown";
}

// --- Edge cases of the memory map and the information partition

TEST_F(Usb3Updater, SecondGenerationFpga1ErasesFortyEightSectors) {
  const int id = Add({"--kind", "1"});
  // Zeroes one byte more than the 0x300000 that 48 sectors of 0x10000 cover. The byte at 0x360000
  // can then show that the erase stopped at the region's end.
  WriteMemory(id, "spi_flash.bin", 0x60000, Bytes(0x300001, 0x00));
  WriteFile("fw.bin", Pattern(1000, 10));
  const RunResult run = Run({"prog", "FPGA1", "fw.bin", "--plain_file", "--u3v_cam"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("FW flash erased - sect:47 [OK]\nFW flash programming\n"),
            std::string::npos);
  // No sector 48 may be erased, even for a 1000-byte image.
  EXPECT_EQ(run.out.find("sect:48"), std::string::npos);
  EXPECT_EQ(Memory(id, "spi_flash.bin", 0x60000, 1000), Pattern(1000, 10));
  const Bytes rest = Memory(id, "spi_flash.bin", 0x60000 + 1000, 0x300000 - 1000);
  // Every byte after the image, up to 0x300000 from the region start, must be back to 0xFF.
  EXPECT_EQ(std::count(rest.begin(), rest.end(), 0xFF), static_cast<long>(rest.size()));
  EXPECT_EQ(Memory(id, "spi_flash.bin", 0x360000, 1)[0], 0x00) << "the next region is untouched";
}

TEST_F(Usb3Updater, MemoryMapIsWrittenFromTheKindAndDumped) {
  const int id = Add({"--kind", "1"});
  // The factory map is saved, then its 96 bytes (0x60) are zeroed. The prog that follows has to
  // rewrite the map without any file.
  const Bytes factory = Memory(id, "spi_flash.bin", 0x40000, 96);
  WriteMemory(id, "spi_flash.bin", 0x40000, Bytes(96, 0x00));
  const RunResult run = Run({"prog", "MMDESC", "--u3v_cam"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("FW flash verifying size:x60\n"), std::string::npos);
  EXPECT_EQ(Memory(id, "spi_flash.bin", 0x40000, 96), factory);

  const RunResult dump = Run({"dump", "MMDESC", "map.bin", "--u3v_cam"});
  EXPECT_EQ(dump.out, kBanner +
                          "Performing operation 5 on firmware type 30\n"
                          "FW flash size:x10000\nDump done OK  \n" +
                          kDone);
  // The dump covers a full 0x10000 from 0x40000, not just the 96 bytes the prog wrote.
  EXPECT_EQ(ReadFile("map.bin"), Memory(id, "spi_flash.bin", 0x40000, 0x10000));

  // Dumping the map without a file name fails. Dumping CPU1 is refused because of its type, not
  // because of its file name.
  EXPECT_EQ(Run({"dump", "MMDESC"}).out,
            kBanner + "Performing operation 5 on firmware type 30\n" + Failed("Invalid filename"));
  EXPECT_EQ(Run({"dump", "CPU1", "cpu1.bin"}).out,
            kBanner + "Performing operation 5 on firmware type 1\n" + Failed("Invalid file type"));
}

// Little-endian word: bytes 2,0,0,0 give 2.
uint32_t Le32(const Bytes& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                               bytes[at + 3] << 24);
}

TEST_F(Usb3Updater, FlagOfAFormatOnePartitionUpgradesIt) {
  // The legacy serial 0000ABCD is stored as the word 0xABCD at offset 12, as checked below.
  const int id = Add({"--info-format", "1", "--device-flags", "7", "--legacy-sn", "0000ABCD"});
  const RunResult run = Run({"prog", "FLAG_U2F", "0"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Checksum OK\nProgramming\n" + kLog + kLog +
                         "InfoPartition format version 1\n"
                         "InfoPartition format auto upgrade to version 2\n"
                         "Setting device flag to 0\nFW flash erasing\n"),
            std::string::npos)
      << run.out;
  const Bytes partition = Memory(id, "spi_flash.bin", 0x50000, 0x10000);
  // After the upgrade, word 0 holds the format 2 and word 4 holds 304. Word 288 holds the device
  // flags, which prog FLAG_U2F 0 leaves at 0 from the 7 they were created with.
  EXPECT_EQ(Le32(partition, 0), 2u);
  EXPECT_EQ(Le32(partition, 4), 304u);
  EXPECT_EQ(Le32(partition, 12), 0xABCDu) << "the older serial stays";
  EXPECT_EQ(Le32(partition, 288), 0u);

  EXPECT_EQ(Run({"prog", "FLAG_U3V", "1"}).exit_code, 0);
  // Only the first 292 bytes are read, enough for the flags word at 288.
  EXPECT_EQ(Le32(Memory(id, "spi_flash.bin", 0x50000, 292), 288), 1u);
  const RunResult flag = Run({"info", "FLAG_U3V"});
  EXPECT_EQ(flag.out, kBanner + "Performing operation 3 on firmware type 50\nFLAG_U3V 1\n" + kDone);
}

TEST_F(Usb3Updater, RestInfoOnFormatThreeRewritesThePartitionUnchanged) {
  // The partition created with format 3 and flags 5 comes back byte for byte unchanged, even
  // though the transcript says the flag is set to 0 and the sector is erased.
  const int id = Add({"--info-format", "3", "--device-flags", "5"});
  const Bytes before = Memory(id, "spi_flash.bin", 0x50000, 0x10000);
  const RunResult run = Run({"prog", "REST_INFO"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("InfoPartition format version 3\nSetting device flag to 0\n"
                         "FW flash erasing\nFW flash erasing - sect:0\n"),
            std::string::npos)
      << run.out;
  // The verify covers the whole 0x10000 of the partition.
  EXPECT_NE(run.out.find("FW flash verifying size:x10000\n"), std::string::npos);
  EXPECT_EQ(Memory(id, "spi_flash.bin", 0x50000, 0x10000), before);
}

// A power cut while the partition is rewritten (here half way through the
// writing) leaves it in part erased; the copy in the working directory puts
// it back at the start of the next run, which then sets the flag.
TEST_F(Usb3Updater, PartitionCutWhileRewrittenIsPutBackByTheNextRun) {
  const int id = Add({"--legacy-sn", "0000ABCD", "--info-format", "3"});
  const Bytes before = Memory(id, "spi_flash.bin", 0x50000, 0x10000);
  // The power cut is placed mid-rewrite, so the partition is left neither old nor new.
  Set(id, {"power_cut_after=1000"});
  const RunResult cut = Run({"prog", "FLAG_U3V", "1"});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_NE(cut.out.find("Rewriting the information partition once more\n"), std::string::npos);
  // The backup written in the bench directory holds the partition as it was before the cut.
  EXPECT_EQ(ReadFile("info_partition_backup_0000ABCD.bin"), before);
  EXPECT_NE(Memory(id, "spi_flash.bin", 0x50000, 0x10000), before);

  // Restores power so that the second run can open the camera and reach the restore.
  Set(id, {"powered=true"});
  const RunResult again = Run({"prog", "FLAG_U3V", "1"});
  EXPECT_EQ(again.exit_code, 0) << again.out;
  EXPECT_NE(again.out.find("Programming\n" + kLog + kLog +
                           "Restoring the information partition of 0000ABCD from "
                           "info_partition_backup_0000ABCD.bin\n"
                           "InfoPartition format version 3\n"),
            std::string::npos)
      << again.out;
  Bytes expected = before;
  // The restore brings back the old partition, and the flag write then sets bit 0 of byte 288 on
  // top of it.
  expected[288] |= 1;
  EXPECT_EQ(Memory(id, "spi_flash.bin", 0x50000, 0x10000), expected);
  EXPECT_FALSE(
      std::filesystem::exists(bench_.path() / "info_partition_backup_0000ABCD.bin.pending"));
  EXPECT_EQ(ReadFile("info_partition_backup_0000ABCD.bin"), before) << "the copy is kept";
}

// --- Versions and ids

TEST_F(Usb3Updater, FpgaVersionRegisterOfEachKind) {
  Add({"--kind", "1"});
  // The register value 0x00012345 prints as "123.45".
  Set(0, {"fpga.11=0x00012345"});
  EXPECT_EQ(Info({"info", "FPGA1", "--u3v_cam"}), "123.45");
  // The second camera is id 1, hence --camid 1. Its kind 4 has no FPGA version, so Info returns
  // the error.
  Add({"--kind", "4"});
  EXPECT_EQ(Info({"info", "FPGA1", "--ucam_type4", "--camid", "1"}),
            "GetCurrentFirmwareVersion: Unsupported camera type");
}

TEST_F(Usb3Updater, ChipIdReadsRegistersThirtyOneToTwentyNine) {
  Add({"--controller-version", "02.07"});
  // Both ids are set at once; which one SID2 reports depends on mcu_channel, which the next Set
  // switches to stm32.
  Set(0, {"fpga_chip_id=0123456789ab", "stm32_uid=0032001e3136510c33380102"});
  EXPECT_EQ(Info({"info", "SID1"}), "0123456789ab");
  Set(0, {"mcu_channel=stm32"});
  EXPECT_EQ(Info({"info", "SID2"}), "0032001e3136510c33380102");
}

// --- Selection

TEST_F(Usb3Updater, SerialNumberSelectionInBothFormats) {
  // Three cameras: two with packed serials and one with only an older-format serial.
  Add({"--sn", "QZCAM2401KLM"});
  Add({"--sn", "QZCAM2401ABC"});
  Add({"--legacy-sn", "12345678"});
  const std::string first = "\n Decoded SN: QZCAM2401KLM\nValid serial\n";
  const std::string second = "\n Decoded SN: QZCAM2401ABC\nValid serial\n";
  // "ABC" is not a whole serial, yet it selects QZCAM2401ABC. The camera before it is reported as
  // not-selected.
  const RunResult partial = Run({"info", "CPU1", "--camsn", "ABC"});
  EXPECT_EQ(partial.out, kBanner + first + "SelectCameraBySN - not-selected:QZCAM2401KLM\n" +
                             second +
                             "Performing operation 3 on firmware type 1\n"
                             "Getting version info\nDetected version V04.22\n" +
                             kDone);
  // An unprogrammed packed serial: the older number is the camera's serial.
  const RunResult legacy = Run({"info", "CPU1", "--camsn", "12345678"});
  // The decoded text is what the unprogrammed packed serial reads as. The camera is selected
  // through its older serial, 12345678.
  EXPECT_NE(legacy.out.find("\n Decoded SN: 77777<763VVV\nCamera uses older serial number format\n"
                            "Actual camera serial: 12345678\nPerforming operation 3"),
            std::string::npos)
      << legacy.out;
  EXPECT_EQ(legacy.exit_code, 0);
  // A serial that no camera has fails the run.
  EXPECT_EQ(Run({"info", "CPU1", "--camsn", "NOPE"}).exit_code, 1);
}

TEST_F(Usb3Updater, AllCamerasFromTheHighestIndexDown) {
  // Camera i gets controller version 04.2(i+2), so ids 0, 1 and 2 print V04.22, V04.23 and V04.24.
  // Each block can then be matched to its camera.
  for (int i = 0; i < 3; ++i) Add({"--controller-version", "04.2" + std::to_string(i + 2)});
  const RunResult run = Run({"info", "CPU1", "--allcameras"});
  std::string expected = kBanner;
  // Builds the expected blocks from id 2 down to 0, matching the order the updater visits.
  for (int id = 2; id >= 0; --id)
    expected += "----------------------------------\nSelected camera id:" + std::to_string(id) +
                " (total 3) - driver 1\nPerforming operation 3 on firmware type 1\n"
                "Getting version info\nDetected version V04.2" +
                std::to_string(id + 2) + "\n";
  EXPECT_EQ(run.out, expected + kDone);
}

// --- Restarts and the microcontrollers' updates

TEST_F(Usb3Updater, ResetRestartsTheCamera) {
  Add({"--kind", "1"});
  const RunResult run = Run({"reset", "--u3v_cam"});
  EXPECT_EQ(run.out, kBanner +
                         "Performing operation 4 on firmware type 0\nReseting\n"
                         "Resetting Camera\nReset done OK\n" +
                         kDone);
  // One reset gives one boot. On kind 1 the MCU is reset as well.
  EXPECT_EQ(State(0)["boot_count"], 1);
  EXPECT_EQ(State(0)["mcu_resets"], 1) << "the second generation resets its MCU too";
}

TEST_F(Usb3Updater, Cpu2UpdateRunsInThreeStages) {
  const int id = Add({"--kind", "1"});
  // The STM32 image is 30000 bytes, which is the x7530 expected in the verify line below.
  WriteFile("cpu2.bin", Stm32Image());
  const RunResult run = Run({"prog", "CPU2", "cpu2.bin", "--plain_file", "--u3v_cam"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // Stage one sets the CPU2 flag and restarts the camera; stage two programs
  // the MCU and restarts it again.
  const size_t flag = run.out.find("InfoPartition format version 2\nSetting device flag to 1\n");
  const size_t reset = run.out.find("Resetting Camera\n");
  const size_t stm32 = run.out.find(
      "FW flash erase wait\nFW flash erasing\nFW flash programming\n"
      "FW flash verifying size:x7530\n");
  ASSERT_NE(flag, std::string::npos) << run.out;
  ASSERT_NE(reset, std::string::npos);
  ASSERT_NE(stm32, std::string::npos) << run.out;
  // The flag is set before the restart, and the MCU is programmed only after it.
  EXPECT_LT(flag, reset);
  EXPECT_LT(reset, stm32);
  // Bit 2 (value 4) of the flags word is still set after the update.
  EXPECT_EQ(Le32(Memory(id, "spi_flash.bin", 0x50000, 292), 288) & 4, 4u);
  EXPECT_EQ(Memory(id, "stm32_flash.bin", 0, 30000), Stm32Image());
  // Two boots, one for each restart of the update.
  EXPECT_EQ(State(id)["boot_count"], 2);
  EXPECT_EQ(Info({"info", "CPU2", "--u3v_cam"}), "02.31");
}

TEST_F(Usb3Updater, Cpu3CameraThatDoesNotComeBackFailsTheUpdate) {
  Add({"--kind", "2"});
  // The restart takes 60 seconds, so the camera does not reopen during the run.
  Set(0, {"restart_ms=60000"});
  WriteFile("cpu3.bin", C51Image());
  const RunResult run = Run({"prog", "CPU3", "cpu3.bin", "--plain_file", "--ucam_type2"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(
      run.out.ends_with("FW flash programming\nDone\n"
                        "Couldn't not open camera, might be damaged\n" +
                        kLog +
                        Failed("Camera not reopened after CPU3 programming; firmware not "
                               "verified")))
      << run.out;
}

TEST_F(Usb3Updater, MicrocontrollerImagesThatDoNotFitAreRefusedBeforeWriting) {
  const int id = Add({"--kind", "2"});
  // Both memories are snapshotted so that the end of the test can prove that no refused run wrote
  // anything.
  const Bytes eeprom = Memory(id, "c51_eeprom.bin", 0, 0x10000);
  const Bytes flash = Memory(id, "c51_flash.bin", 0, 0x10000);
  // The range values below are hex, as in Cpu4WritesTheRangeOfTheFile. A stop of 301 reaches past
  // this 0x300-byte file, and so does a start of 300 with no stop.
  WriteFile("eeprom.bin", Pattern(0x300, 11));
  Bytes c51 = C51Image();
  c51[1] = 0x08;  // 0x800 bytes stated, 1500 in the file
  WriteFile("c51.bin", c51);
  const std::string refused = Failed("Error invalid file size for selected firmware");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"prog", "CPU4", "eeprom.bin", "--cpu4_stop", "301"},
        // A range that starts at or beyond its stop would write nothing.
        std::vector<std::string>{"prog", "CPU4", "eeprom.bin", "--cpu4_start", "2000",
                                 "--cpu4_stop", "100"},
        std::vector<std::string>{"prog", "CPU4", "eeprom.bin", "--cpu4_start", "100", "--cpu4_stop",
                                 "100"},
        std::vector<std::string>{"prog", "CPU4", "eeprom.bin", "--cpu4_start", "300"},
        std::vector<std::string>{"prog", "CPU3", "c51.bin"}}) {
    std::vector<std::string> full = args;
    // Every case gets the same trailing options; only the range arguments differ.
    full.insert(full.end(), {"--plain_file", "--ucam_type2"});
    const RunResult run = Run(full);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.ends_with(kLog + refused)) << run.out;
  }
  EXPECT_EQ(Memory(id, "c51_eeprom.bin", 0, 0x10000), eeprom);
  EXPECT_EQ(Memory(id, "c51_flash.bin", 0, 0x10000), flash);
}

TEST_F(Usb3Updater, Cpu4WritesTheRangeOfTheFile) {
  const int id = Add({"--kind", "2"});
  const Bytes before = Memory(id, "c51_eeprom.bin", 0, 0x10000);
  const Bytes file = Pattern(0x400, 12);
  WriteFile("eeprom.bin", file);
  const RunResult run = Run({"prog", "CPU4", "eeprom.bin", "--plain_file", "--ucam_type2",
                             "--cpu4_start", "100", "--cpu4_stop", "200"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("FW flash programming\nFW flash verifying size:x100\n"),
            std::string::npos);
  Bytes expected = before;
  // Only 0x100..0x1FF is replaced; the EEPROM outside the range stays as before.
  std::copy(file.begin() + 0x100, file.begin() + 0x200, expected.begin() + 0x100);
  EXPECT_EQ(Memory(id, "c51_eeprom.bin", 0, 0x10000), expected);
}

// A binary image shorter than the MCU's flash ends in erased bytes, never in
// the zero bytes that follow a file in memory.
TEST_F(Usb3Updater, ShortMcu1ImageEndsErased) {
  const int id = Add();
  WriteFile("mcu1.bin", Pattern(3000, 13));
  EXPECT_EQ(Run({"prog", "MCU1", "mcu1.bin", "--plain_file"}).exit_code, 0);
  // MCU1 flash is 0x2000 bytes; everything after the 3000 programmed bytes must be 0xFF.
  EXPECT_EQ(Memory(id, "c2_flash.bin", 3000, 0x2000 - 3000), Bytes(0x2000 - 3000, 0xFF));
}

// Intel HEX as srec_cat and objcopy write it: extended linear address records
// above 64 KiB, records of 255 bytes and a start record land as the binary
// would; a record beyond the target's memory is refused before anything is
// written, naming its line.
TEST_F(Usb3Updater, IntelHexFilesOfRealToolsProgramTheirBytes) {
  // srec_cat and objcopy are run from /usr/bin; the test is skipped where the tools are not
  // available.
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const int id = Add();
  WriteFile("fw.bin", Pattern(100000, 14));
  // Writes records of 255 bytes with a start address. At 100000 bytes the image crosses 64 KiB, so
  // the hex file holds extended linear address records.
  const RunResult made = testsupport::RunProgram(
      "/usr/bin/srec_cat",
      {(bench_.path() / "fw.bin").string(), "-binary", "-o", (bench_.path() / "fw.hex").string(),
       "-intel", "-obs=255", "-execution-start-address=0x08000191"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // Verify must also read the hex file back correctly, not just prog.
  for (const char* operation : {"prog", "verify"}) {
    const RunResult run = Run({operation, "FPGA1", "fw.hex", "--plain_file", "--hexfileformat"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
  }
  EXPECT_EQ(Memory(id, "spi_flash.bin", 0x60000, 100000), Pattern(100000, 14));
  // The four bytes after the image are still erased.
  EXPECT_EQ(Memory(id, "spi_flash.bin", 0x60000 + 100000, 4), Bytes(4, 0xFF));

  // 0x200 bytes from 0x1F00 in a flash of 0x2000: the 17th record reaches past it.
  const Bytes c2 = Memory(id, "c2_flash.bin", 0, 0x2000);
  WriteFile("mcu1.bin", Pattern(0x200, 15));
  // Places 0x200 bytes at 0x1F00, so the data runs to 0x20FF in a 0x2000-byte flash.
  const RunResult converted = testsupport::RunProgram(
      "/usr/bin/objcopy",
      {"-I", "binary", "-O", "ihex", "--change-addresses", "0x1F00",
       (bench_.path() / "mcu1.bin").string(), (bench_.path() / "mcu1.hex").string()});
  ASSERT_EQ(converted.exit_code, 0) << converted.err;
  const RunResult refused = Run({"prog", "MCU1", "mcu1.hex", "--plain_file", "--hexfileformat"});
  EXPECT_TRUE(refused.out.ends_with(
      Failed("LoadFile - HEX record out of range (line 17, address 0x200F, the target holds 0x2000 "
             "bytes)")))
      << refused.out;
  // The refusal happens before any write, so the MCU flash is unchanged.
  EXPECT_EQ(Memory(id, "c2_flash.bin", 0, 0x2000), c2);
}

// --- Faults

// A CPU1 update of 30000 bytes erases with the first 6000 requests or so,
// writes with the next 940 and reads back with the 940 after them.
TEST_F(Usb3Updater, TransportFaultsFailTheRun) {
  struct {
    std::vector<std::string> faults;
    std::string error;
  } const cases[] = {
      {{"refuse_code=0xE8"}, "WriteSPI does not respond1"},
      {{"faults_after=3000", "stale_ack=1"}, "SectorErase does not respond"},
      {{"faults_after=6500", "no_ack=1"}, "WriteSPI does not respond1"},
      {{"faults_after=7400", "corrupt_ack=1"}, "Read device_info fails"},
  };
  // The file is written once. Each case adds its own camera so that its faults do not carry over
  // into the next case.
  WriteFile("fw.bin", Pattern(30000, 14));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const int id = Add();
    Set(id, c.faults);
    const RunResult run =
        Run({"prog", "CPU1", "fw.bin", "--plain_file", "--camid", std::to_string(id)});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.ends_with(kLog + Failed(c.error))) << run.out;
    EXPECT_EQ(run.out.find("All OK"), std::string::npos);
    // Whatever the fault, the image's first two bytes are left erased.
    EXPECT_EQ(Memory(id, "spi_flash.bin", 0, 2), Bytes(2, 0xFF));
  }
}

// Wherever the power goes during a CPU1 update, the image's first two bytes
// are still erased: the camera never boots half an image. Powered again, the
// next run completes.
TEST_F(Usb3Updater, PowerCutDuringCpu1UpdateLeavesNoBootableImage) {
  const Bytes image = Pattern(0x30000, 15);
  WriteFile("cpu1.bin", image);
  // In the erase, the programming and the verify.
  for (int cut : {50, 3000, 9000, 15000}) {
    SCOPED_TRACE(cut);
    const int id = Add();
    Set(id, {"power_cut_after=" + std::to_string(cut)});
    const std::vector<std::string> prog = {"prog",         "CPU1",    "cpu1.bin",
                                           "--plain_file", "--camid", std::to_string(id)};
    const RunResult cut_run = Run(prog);
    EXPECT_EQ(cut_run.exit_code, 1);
    EXPECT_EQ(cut_run.out.find("All OK"), std::string::npos);
    // Whatever the cut point, the camera never holds a bootable start of an image.
    EXPECT_EQ(Memory(id, "spi_flash.bin", 0, 2), Bytes(2, 0xFF));

    // Power is restored on the same camera, so the second run starts from what the cut left.
    Set(id, {"powered=true"});
    const RunResult again = Run(prog);
    EXPECT_EQ(again.exit_code, 0) << again.out;
    // The rerun writes the whole 0x30000 image, including the two first bytes.
    EXPECT_EQ(Memory(id, "spi_flash.bin", 0, 0x30000), image);
  }
}

}  // namespace
