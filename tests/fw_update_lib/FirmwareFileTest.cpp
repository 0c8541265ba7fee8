/*
 * Exercises FirmwareFile loading in its three modes (enciphered binary, plain binary and Intel
 * HEX), the text parsers that fill its buffer, and FW_Updater::CheckFileChecksum. The fixture
 * writes each file into a temporary directory, and Load turns the TextException from LoadFile into
 * its message, so every test compares strings, with an empty string meaning success. Enciphered
 * files come from sim::EncipherFirmware and are judged by payload and VerifyChecksum. HEX files
 * come from inline text or, where the Linux tools exist, from objcopy and srec_cat. SetPlainFile
 * and SetHexFormat are called before LoadFile, and HEX loads only in plain mode.
 */
#include "firmware/update/fw_update_lib/FirmwareFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "simulator/FirmwareCipher.h"
#include "tests/support/ProcessRunner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives every test its own directory and the helpers that write and load files there.
class FirmwareFileTest : public testing::Test {
 protected:
  // Binary mode keeps every byte as given. The temporary ofstream closes at the end of the
  // statement, so the file is complete before the path is returned.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Byte overload; goes through the string version so both write the same way.
  std::string Write(const std::string& name, const Bytes& content) {
    return Write(name, std::string(content.begin(), content.end()));
  }

  // Loads `path` the way the back-ends do and returns the error text, if any.
  std::string Load(FirmwareFile& file, const std::string& path) {
    // Only TextException is caught; any other exception still fails the test.
    try {
      file.LoadFile(path.c_str());
    } catch (const TextException& e) {
      return e.what();
    }
    return "";
  }

  // Directory owned by the fixture; paths below are built inside it.
  testsupport::TempDir dir_;
};

// A fixed seed gives the same bytes on every run; each byte keeps the low 8 bits of one generator
// output.
Bytes RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Copies exactly the payload, which stops short of any trailer or spare bytes behind it.
Bytes Payload(FirmwareFile& file) {
  return Bytes(file.GetData(), file.GetData() + file.GetPayloadSize());
}

TEST_F(FirmwareFileTest, EncipheredFilesDecipherToTheirPlainBytes) {
  // Around the 256-byte steps of the deciphering.
  for (size_t size : {0, 1, 255, 256, 257, 512, 5000}) {
    // The size doubles as the seed, so every size gets different content.
    const Bytes plain = RandomBytes(size, static_cast<unsigned>(size));
    FirmwareFile file;
    // ASSERT ends the whole test, not just this size, since a failed load leaves nothing to check.
    ASSERT_EQ(Load(file, Write("fw.bin", sim::EncipherFirmware(plain))), "") << size;
    EXPECT_TRUE(file.VerifyChecksum()) << size;
    EXPECT_EQ(file.GetPayloadSize(), size);
    EXPECT_EQ(Payload(file), plain) << size;
    // Deciphering is done: a second check finds the register where it was.
    EXPECT_TRUE(file.VerifyChecksum()) << size;
  }
}

// Four bytes is the smallest file accepted (three is too small, as the load cases show). With
// these bytes it is an empty good file; changing the first byte keeps the load but fails the
// checksum.
TEST_F(FirmwareFileTest, FourByteFileEqualToTheSeedIsAnEmptyGoodFile) {
  FirmwareFile file;
  ASSERT_EQ(Load(file, Write("seed.bin", Bytes{0x6D, 0x4C, 0x00, 0x00})), "");
  EXPECT_TRUE(file.VerifyChecksum());
  EXPECT_EQ(file.GetPayloadSize(), 0u);

  FirmwareFile other;
  ASSERT_EQ(Load(other, Write("other.bin", Bytes{0x6C, 0x4C, 0x00, 0x00})), "");
  EXPECT_FALSE(other.VerifyChecksum());
}

TEST_F(FirmwareFileTest, AnyDamageToAnEncipheredFileFailsTheChecksum) {
  // Positions 600 and 603 lie past the 600 payload bytes, in the trailer.
  const Bytes plain = RandomBytes(600, 7);
  // The last payload byte (599) never feeds the register, so the trailer
  // cannot witness it; every byte before it and the trailer itself are covered.
  for (size_t position : {0, 300, 598, 600, 603}) {
    Bytes damaged = sim::EncipherFirmware(plain);
    // One flipped bit still loads; the damage shows only in VerifyChecksum.
    damaged[position] ^= 0x10;
    FirmwareFile file;
    ASSERT_EQ(Load(file, Write("bad.bin", damaged)), "");
    EXPECT_FALSE(file.VerifyChecksum()) << position;
  }
}

// A plain file has no trailer, yet VerifyChecksum still accepts it, and its bytes are kept
// unchanged.
TEST_F(FirmwareFileTest, PlainBinaryKeepsItsBytesAndSpareZeros) {
  const Bytes plain = RandomBytes(100, 3);
  FirmwareFile file;
  file.SetPlainFile();
  ASSERT_EQ(Load(file, Write("plain.bin", plain)), "");
  EXPECT_TRUE(file.VerifyChecksum());
  EXPECT_EQ(Payload(file), plain);
  // The spare bytes behind the content are there and zero.
  const uint8_t* spare = file.GetData() + plain.size();
  EXPECT_EQ(Bytes(spare, spare + FirmwareFile::kSpareBytes), Bytes(FirmwareFile::kSpareBytes, 0));
}

// One load case: which mode setters to call, the file text, and the expected message, where an
// empty one means success.
struct LoadCase {
  const char* name;
  bool plain;
  bool hex;
  std::string content;
  std::string error;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

// Takes the temporary directory from FirmwareFileTest and the case from the parameter.
class FirmwareFileLoad : public FirmwareFileTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(FirmwareFileLoad, RefusesWithItsMessage) {
  const LoadCase& c = GetParam();
  FirmwareFile file;
  if (c.plain) file.SetPlainFile();
  if (c.hex) file.SetHexFormat();
  EXPECT_EQ(Load(file, Write("f", c.content)), c.error);
}

// End-of-file record; many cases append it so that only the record under test is wrong.
const std::string kEnd = ":00000001FF\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareFileLoad,
    testing::Values(
        LoadCase{"PlainBinaryOfThreeBytes", true, false, "abc", "LoadFile - File is too small"},
        LoadCase{"EncipheredOfThreeBytes", false, false, "abc", "LoadFile - File is too small"},
        LoadCase{"HexOfThreeBytesIsNotTooSmall", true, true, ":00",
                 "LoadFile - Malformed HEX record (line 1)"},
        LoadCase{"EmptyHexLoads", true, true, "", ""},
        LoadCase{"EncipheredHex", false, true, kEnd,
                 "LoadFile - Encrypted hex files are not supported"},
        LoadCase{"HexLeadingSpace", true, true, " :0100000055AA\n" + kEnd, "Unknown file format"},
        LoadCase{"HexWrongChecksum", true, true, ":0100000055AA\n:0100010055AB\n" + kEnd,
                 "LoadFile - Wrong checksum (line 2)"},
        LoadCase{"HexEndRecordWithWrongChecksum", true, true, ":00000001FE\n",
                 "LoadFile - Wrong checksum (line 1)"},
        LoadCase{"HexLineShorterThanCount", true, true, ":0400000055AA\n" + kEnd,
                 "LoadFile - Malformed HEX record (line 1)"},
        LoadCase{"HexLineWithoutChecksum", true, true, ":0100000055\n" + kEnd,
                 "LoadFile - Malformed HEX record (line 1)"},
        LoadCase{"HexNonDigitInData", true, true, ":010000005GAA\n" + kEnd,
                 "LoadFile - Malformed HEX record (line 1)"},
        LoadCase{"HexNonDigitInHeader", true, true, ":01000X0055AA\n" + kEnd,
                 "LoadFile - Malformed HEX record (line 1)"},
        LoadCase{"HexTextAfterTheChecksum", true, true, ":0100000055AA 1\n" + kEnd,
                 "LoadFile - Malformed HEX record (line 1)"},
        LoadCase{"HexLineTooLong", true, true, ":00000000" + std::string(2000, '0') + "\n",
                 "LoadFile - Malformed HEX record (line 1)"},
        LoadCase{"HexExtendedAddressOfOneByte", true, true, ":0100000401FA\n" + kEnd,
                 "LoadFile - Malformed HEX record (line 1)"},
        LoadCase{"HexUnknownRecordType", true, true, "\n:0100000055AA\n:00000006FA\n" + kEnd,
                 "LoadFile - Unsupported HEX record type 06 (line 3)"},
        // A record past the largest target, 64 MiB, behind a linear base of 0x03FF0000.
        LoadCase{"HexRecordPastEveryTarget", true, true,
                 ":0200000403FFF8\n:10FFF800000102030405060708090A0B0C0D0E0F81\n" + kEnd,
                 "LoadFile - HEX record out of range (line 2, address 0x4000007, the target holds "
                 "0x4000000 bytes)"},
        LoadCase{"HexOverlappingRecords", true, true,
                 ":0400100001020304E2\n:0100000055AA\n:020012000506E1\n" + kEnd,
                 "LoadFile - HEX records overlap (line 1 and line 3)"},
        // Blank lines and white space after a record are no part of it; CR
        // alone ends a line as LF and CR LF do.
        LoadCase{"HexBlankLinesAndTrailingSpace", true, true,
                 "\n:0100000055AA \t\r\n\r:0100010055A9\r \n" + kEnd, ""}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// A FIFO with no writer would block the open forever, as the console device
// would block the read on Windows; the null device stands for those there.
TEST_F(FirmwareFileTest, AnythingButARegularFileIsRefused) {
#ifdef _WIN32
  // The null device stands in for the FIFO on Windows.
  const std::string fifo = "NUL";
#else
  const std::string fifo = (dir_.path() / "fw.fifo").string();
  // Owner read and write only; with no writer, a blocking open of this FIFO would never return.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
  // Missing files, directories and FIFOs give one message in both binary and HEX mode.
  for (bool hex : {false, true}) {
    FirmwareFile file;
    file.SetPlainFile();
    if (hex) file.SetHexFormat();
    EXPECT_EQ(Load(file, (dir_.path() / "missing.bin").string()),
              "LoadFile - Can not open fw file");
    EXPECT_EQ(Load(file, dir_.path().string()), "LoadFile - Can not open fw file");
    EXPECT_EQ(Load(file, fifo), "LoadFile - Can not open fw file");
  }
}

// One data record of 16 bytes at 0x0100, with or without the end record.
TEST_F(FirmwareFileTest, HexRecordLandsAtItsAddressInAnErasedImage) {
  const std::string record = ":10010000000102030405060708090A0B0C0D0E0F77\r\n";
  // The end record is optional: the same image loads with or without it.
  for (const std::string& content : {record + kEnd, record}) {
    FirmwareFile file;
    file.SetPlainFile();
    file.SetHexFormat();
    ASSERT_EQ(Load(file, Write("f.hex", content)), "");
    EXPECT_TRUE(file.VerifyChecksum());
    // The image starts at address 0, not at the lowest address: 0x100 + 16 data bytes = 0x110,
    // plus 4 tail bytes gives 0x114.
    EXPECT_EQ(file.GetSize(), 0x0114u);
    EXPECT_EQ(file.GetPayloadSize(), 0x0114u);
    // The lowest address written is kept apart from the image, which starts at zero.
    EXPECT_EQ(file.GetLowestAddress(), 0x0100);
    const Bytes image = Payload(file);
    // Bytes no record wrote read as 0xFF, like erased flash.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 0x100), Bytes(0x100, 0xFF));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(image[0x100 + i], i);
    EXPECT_EQ(Bytes(image.begin() + 0x110, image.end()), Bytes(4, 0xFF));
  }
}

TEST_F(FirmwareFileTest, HexRecordEndingAtTheImageEndKeepsItsPayloadInside) {
  FirmwareFile file;
  file.SetPlainFile();
  file.SetHexFormat();
  // Two bytes at 0xFFFE end exactly at 0x10000, so the payload is 0x10000 + 4 = 0x10004.
  ASSERT_EQ(Load(file, Write("f.hex", ":02FFFE00ABCD89\n" + kEnd)), "");
  EXPECT_EQ(file.GetPayloadSize(), 0x10004u);
  const Bytes image = Payload(file);  // reads every byte the payload claims
  EXPECT_EQ(image[0xFFFE], 0xAB);
  EXPECT_EQ(image[0xFFFF], 0xCD);
}

// Intel HEX as the tools operators use write it, from a binary that lands at
// `offset`: objcopy writes extended segment records (02) above 64 KiB and a
// start record (03 or 05) for an ELF file's entry point; srec_cat writes
// extended linear records (04), records of up to 255 bytes, CR LF ends and its
// start record (05) when asked to. Each loads to the binary's bytes at their
// address, 0xFF below them and in the 4 bytes after them.
struct ToolHexCase {
  // The name doubles as the test name.
  const char* name;
  // Binary size in bytes; also the random seed.
  uint32_t size;
  // Address the binary lands at, which is also the expected lowest address.
  uint32_t offset;
  const char* elf_start;             // an ELF file is made first, with this entry point
  std::vector<std::string> command;  // tool and arguments: "in" and "out" name the files
  std::vector<std::string> records;  // records (or their start) the file must hold
};

void PrintTo(const ToolHexCase& c, std::ostream* os) {
  *os << c.name;
}

class FirmwareFileFromTools : public FirmwareFileTest,
                              public testing::WithParamInterface<ToolHexCase> {
 protected:
  // Runs the case's command over the binary (or the ELF file made of it) and
  // returns the HEX file's path.
  std::string MakeHex(const ToolHexCase& c, const Bytes& plain) {
    std::string in = Write("in.bin", plain);
    // The binary is wrapped as an i386 ELF file so that objcopy has an entry point to write as a
    // start record.
    if (c.elf_start != nullptr) {
      const std::string elf = (dir_.path() / "in.elf").string();
      const testsupport::RunResult made = testsupport::RunProgram(
          "/usr/bin/objcopy",
          {"-I", "binary", "-O", "elf32-i386", "-B", "i386", "--set-start", c.elf_start, in, elf});
      EXPECT_EQ(made.exit_code, 0) << made.err;
      in = elf;
    }
    std::string hex = (dir_.path() / "out.hex").string();
    // command[0] is the program; the placeholders "in" and "out" among its arguments become real
    // paths.
    std::vector<std::string> args(c.command.begin() + 1, c.command.end());
    for (std::string& arg : args) {
      if (arg == "in") arg = in;
      if (arg == "out") arg = hex;
    }
    const testsupport::RunResult run = testsupport::RunProgram(c.command[0], args);
    // A failed tool is reported but the path is still returned, so the load below shows what was
    // written.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return hex;
  }
};

TEST_P(FirmwareFileFromTools, LoadsToTheBinaryAtItsAddress) {
  // Skips when the Linux tools are absent, since the HEX file cannot be made.
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const ToolHexCase& c = GetParam();
  const Bytes plain = RandomBytes(c.size, c.size);
  const std::string hex = MakeHex(c, plain);
  std::ifstream in(hex, std::ios::binary);
  // A leading "\n" lets find match a record only at a line start, the first line included.
  const std::string text = "\n" + std::string(std::istreambuf_iterator<char>(in), {});
  for (const std::string& record : c.records)
    EXPECT_NE(text.find("\n" + record), std::string::npos) << "no record " << record;
  FirmwareFile file;
  file.SetPlainFile();
  file.SetHexFormat();
  ASSERT_EQ(Load(file, hex), "");
  // The lowest address must be the offset, including 0x20000 for the srec_cat case.
  EXPECT_EQ(file.GetLowestAddress(), static_cast<int32_t>(c.offset));
  const Bytes image = Payload(file);
  // The image runs from address 0 to offset + size, plus 4 bytes of 0xFF.
  ASSERT_EQ(image.size(), c.offset + c.size + 4u);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + c.offset), Bytes(c.offset, 0xFF));
  EXPECT_EQ(Bytes(image.begin() + c.offset, image.end() - 4), plain);
  EXPECT_EQ(Bytes(image.end() - 4, image.end()), Bytes(4, 0xFF));
}

// 150000 bytes pass 64 KiB, so objcopy needs segment records. The srec_cat case checks its
// 255-byte records by the ":FF" length prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareFileFromTools,
    testing::Values(ToolHexCase{"ObjcopyOfABinary",
                                1000,
                                0,
                                nullptr,
                                {"/usr/bin/objcopy", "-I", "binary", "-O", "ihex", "in", "out"},
                                {}},
                    ToolHexCase{"ObjcopyAbove64KiB",
                                150000,
                                0,
                                nullptr,
                                {"/usr/bin/objcopy", "-I", "binary", "-O", "ihex", "in", "out"},
                                {":020000021000EC", ":020000022000DC"}},
                    ToolHexCase{"ObjcopyAtAnOffset",
                                300,
                                0x1F00,
                                nullptr,
                                {"/usr/bin/objcopy", "-I", "binary", "-O", "ihex",
                                 "--change-addresses", "0x1F00", "in", "out"},
                                {}},
                    // The start records once wrote their address bytes over bytes 0-3.
                    ToolHexCase{"ObjcopyOfAnElfWithASegmentStart",
                                1000,
                                0,
                                "0x1234",
                                {"/usr/bin/objcopy", "-O", "ihex", "in", "out"},
                                {":0400000300001234B3"}},
                    ToolHexCase{"ObjcopyOfAnElfWithALinearStart",
                                1000,
                                0,
                                "0x08000191",
                                {"/usr/bin/objcopy", "-O", "ihex", "in", "out"},
                                {":04000005080001915D"}},
                    ToolHexCase{
                        "SrecCatAboveTheFirst64KiB",
                        100000,
                        0x20000,
                        nullptr,
                        {"/usr/bin/srec_cat", "in", "-binary", "-offset", "0x20000", "-o", "out",
                         "-intel", "-obs=255", "-execution-start-address=0x1234", "-crlf"},
                        {":020000040002F8", ":020000040003F7", ":FF", ":0400000500001234B1"}}),
    [](const testing::TestParamInfo<ToolHexCase>& info) { return info.param.name; });

// The lines of objcopy's HEX of a binary placed at `address`, without their
// CR LF ends and without the end record.
std::vector<std::string> ObjcopyHexLines(const std::string& bin, const std::string& hex,
                                         uint32_t address) {
  char at[16];
  // objcopy takes the address as a 0x-prefixed hex number.
  std::snprintf(at, sizeof at, "0x%X", address);
  const testsupport::RunResult run = testsupport::RunProgram(
      "/usr/bin/objcopy", {"-I", "binary", "-O", "ihex", "--change-addresses", at, bin, hex});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::ifstream in(hex);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Drops the CR of objcopy's CR LF ends, so the lines can be compared and rejoined with LF.
    if (line.ends_with('\r')) line.pop_back();
    // The end record is dropped so that callers can join several outputs and append kEnd once.
    if (line != ":00000001FF") lines.push_back(line);
  }
  return lines;
}

// Refusals name the line: a record beyond what the target holds, a record
// whose checksum does not add up, and records that give a byte twice.
TEST_F(FirmwareFileTest, HexRefusalsNameTheLine) {
  QZ_SKIP_WITHOUT_LINUX_TOOLS();
  const std::string bin = Write("in.bin", RandomBytes(100000, 5));
  // 100000 bytes at address 0: the reference lines every variant below starts from.
  const std::vector<std::string> lines = ObjcopyHexLines(bin, (dir_.path() / "a.hex").string(), 0);
  // 1-based line number of a record in lines; a missing record gives lines.size() + 1.
  const auto line_of = [&](const std::string& record) {
    return std::to_string(std::find(lines.begin(), lines.end(), record) - lines.begin() + 1);
  };
  // Joins lines with LF, sets the target capacity for this load only and appends the end record.
  const auto load = [&](const std::vector<std::string>& content, uint32_t capacity) {
    std::string text;
    for (const std::string& line : content) text += line + "\n";
    FirmwareFile file;
    file.SetPlainFile();
    file.SetHexFormat();
    file.SetHexCapacity(capacity);
    return Load(file, Write("f.hex", text + kEnd));
  };
  // A capacity of 100000 holds the whole image, so the unchanged lines load.
  EXPECT_EQ(load(lines, 100000), "");
  // The first record behind the segment base 0x1000 starts at 0x10000.
  const std::string first_above = std::to_string(std::stoi(line_of(":020000021000EC")) + 1);
  // With capacity 0x10000 the first record past it covers 0x10000 to 0x1000F, and the message
  // names its last byte.
  EXPECT_EQ(load(lines, 0x10000), "LoadFile - HEX record out of range (line " + first_above +
                                      ", address 0x1000F, the target holds 0x10000 bytes)");

  std::vector<std::string> damaged = lines;
  // Changes the last hex digit of the fifth line, which is its checksum, so exactly that line is
  // reported.
  damaged[4].back() = damaged[4].back() == '0' ? '1' : '0';
  EXPECT_EQ(load(damaged, 100000), "LoadFile - Wrong checksum (line 5)");

  // A second image of 32 bytes at 0x80 before the first, which gives 0x80 on its ninth line.
  const std::string patch = Write("patch.bin", RandomBytes(32, 6));
  std::vector<std::string> both = ObjcopyHexLines(patch, (dir_.path() / "b.hex").string(), 0x80);
  ASSERT_EQ(both.size(), 3u);  // two records and a start record
  both.insert(both.end(), lines.begin(), lines.end());
  EXPECT_EQ(load(both, 100000), "LoadFile - HEX records overlap (line 1 and line 12)");
}

// One parser case: which parser to call, its input, and either the expected buffer or the expected
// message.
struct TextCase {
  const char* name;
  std::function<bool(FirmwareFile&, const char*)> parse;
  const char* text;
  Bytes bytes;  // the whole value
  std::string error;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class FirmwareFileFromText : public testing::TestWithParam<TextCase> {};

TEST_P(FirmwareFileFromText, ValueBytesOrMessage) {
  const TextCase& c = GetParam();
  FirmwareFile file;
  file.SetPlainFile();
  std::string error;
  try {
    // A parser that does not throw must also return true.
    EXPECT_TRUE(c.parse(file, c.text));
  } catch (const TextException& e) {
    error = e.what();
  }
  EXPECT_EQ(error, c.error);
  // After an error the buffer is not checked.
  if (!error.empty()) return;
  EXPECT_EQ(file.GetPayloadSize(), c.bytes.size());
  const Bytes value(file.GetData(), file.GetData() + file.GetPayloadSize());
  EXPECT_EQ(value, c.bytes);
}

// Short names keep the table rows on few lines.
const auto kHex = ParseHexFromStringToBuffer;
const auto kSnSne = ParseSnSneFromStringToBuffer;
const auto kSsn = SSnFromNameToBuffer;
// "BAAAA0100000": index 1 in character 0 and number 1 in word 0, nothing in word 1.
const Bytes kPackedB0100 = {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};

// Takes a by value so the result can be built in it and returned.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Hex digits are grouped in pairs from the front and stored last group first: "123" gives groups
// 12 and 3, stored as 0x03, 0x12. SN/SNE input is 8, 12 or 20 characters long; an SNE alone gets
// four 0xFF bytes in front of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareFileFromText,
    testing::Values(
        TextCase{"HexEightDigits", kHex, "12345678", {0x78, 0x56, 0x34, 0x12}, ""},
        TextCase{"HexOddLength", kHex, "123", {0x03, 0x12}, ""},
        TextCase{"HexDash", kHex, "-", {}, ""}, TextCase{"HexEmpty", kHex, "", {}, ""},
        TextCase{"HexTextWithAGroupThatIsNotHex",
                 kHex,
                 "zz1f",
                 {},
                 "ParseHexFromStringToBuffer - error input string is not hexadecimal (zz1f)"},
        TextCase{"HexTextWithAPrefix",
                 kHex,
                 "0x12",
                 {},
                 "ParseHexFromStringToBuffer - error input string is not hexadecimal (0x12)"},
        TextCase{"HexNull",
                 kHex,
                 nullptr,
                 {},
                 "ParseHexFromStringToBuffer - error input string is null"},
        TextCase{"LegacySn", kSnSne, "12345678", {0x78, 0x56, 0x34, 0x12}, ""},
        TextCase{"SneOnly", kSnSne, "BAAAA0100000", Concat({0xFF, 0xFF, 0xFF, 0xFF}, kPackedB0100),
                 ""},
        TextCase{"LegacySnAndSne", kSnSne, "12345678BAAAA0100000",
                 Concat({0x78, 0x56, 0x34, 0x12}, kPackedB0100), ""},
        TextCase{"SnSneOfElevenCharacters",
                 kSnSne,
                 "12345678901",
                 {},
                 "ParseSnSneFromStringToBuffer - error unexpected size of sn_sne_string"},
        TextCase{"SneWithLowerCase",
                 kSnSne,
                 "bAAAA0100000",
                 {},
                 "ParseSnSneFromStringToBuffer Error on parsing only SNE from string"},
        TextCase{"LegacySnAndBadSne",
                 kSnSne,
                 "12345678BAAAA01000W0",
                 {},
                 "ParseSnSneFromStringToBuffer Error on parsing SNE from string"},
        TextCase{"SnSneNull",
                 kSnSne,
                 nullptr,
                 {},
                 "ParseSnSneFromStringToBuffer - error input string is null"},
        TextCase{"SensorSn", kSsn, "S1-42", {'S', '1', '-', '4', '2'}, ""},
        TextCase{
            "SensorSnNull", kSsn, nullptr, {}, "SSnFromNameToBuffer - error input string is null"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// The buffer holds a terminator after the three characters, although the payload size counts only
// the name, as SensorSn shows.
TEST_F(FirmwareFileTest, SensorSnKeepsItsTerminator) {
  FirmwareFile file;
  ASSERT_TRUE(SSnFromNameToBuffer(file, "ABC"));
  EXPECT_EQ(file.GetData()[3], 0);
}

// The pre-check of prog and verify.
class CheckFileChecksumTest : public FirmwareFileTest {
 protected:
  // Empty means the check passed; on a refusal its TextException text is returned.
  std::string Check(FW_Updater& updater) {
    try {
      EXPECT_TRUE(updater.CheckFileChecksum());
    } catch (const TextException& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(CheckFileChecksumTest, AcceptsGoodFilesAndRefusesBadOnes) {
  const Bytes plain = RandomBytes(300, 5);
  const std::string good = Write("good.bin", sim::EncipherFirmware(plain));
  Bytes bad_bytes = sim::EncipherFirmware(plain);
  // Flipping the last byte damages the trailer, which VerifyChecksum covers.
  bad_bytes.back() ^= 1;
  const std::string bad = Write("bad.bin", bad_bytes);
  const std::string hex = Write("f.hex", kEnd);

  struct Case {
    const char* file;
    bool plain;
    std::string error;
  };
  // In plain mode the damaged file passes, because only enciphered files carry a checksum. A null
  // name and a missing file give their own messages.
  const Case cases[] = {
      {good.c_str(), false, ""},
      {bad.c_str(), false, "Error checksum file"},
      {bad.c_str(), true, ""},
      // Read as a binary file, the HEX text is no enciphered firmware.
      {hex.c_str(), false, "Error checksum file"},
      {nullptr, false, "Invalid filename"},
      {"missing.bin", false, "LoadFile - Can not open fw file"},
  };
  for (const Case& c : cases) {
    FW_Updater updater;
    // CPU1 is a type that takes a file, so the file is loaded and checked.
    updater.SetFirmwareType(FW_TYPE_CPU1);
    updater.SetFileName(c.file);
    if (c.plain) updater.SetPlainFile();
    // A null name is printed as "(null)" in the failure message.
    EXPECT_EQ(Check(updater), c.error) << (c.file ? c.file : "(null)");
  }
}

TEST_F(CheckFileChecksumTest, FlagTypesNeedNoFile) {
  // These types take no file, so the check passes with no file name set.
  for (int32_t type : {FW_TYPE_MMDESC, FW_TYPE_FLAG_U3V, FW_TYPE_FLAG_U2F, FW_TYPE_REST_INFO}) {
    FW_Updater updater;
    updater.SetFirmwareType(type);
    EXPECT_EQ(Check(updater), "") << type;
  }
}

}  // namespace
