// CameraFW against virtual cameras: connection, restart, the serial flash and
// FPGA register sequences of the three controller generations.

#include <chrono>
#include <cstdio>

#include "VirtualBench.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/usb3/CameraFW.h"
#include "platform/clock.h"
#include "simulator/usb3/MemoryFile.h"
#include "simulator/usb3/SpiFlash.h"

namespace {

using usb3test::VirtualBench;

// Each test opens camera_ on a fresh virtual camera through CameraBench; Flash reads the camera's
// memory file directly, so checks bypass the controller and the code under test.
class CameraTest : public usb3test::CameraBench {
 protected:
  void Open(const sim::Usb3CameraOptions& options = {}) { OpenCamera(options); }
  // Only the controller version is set, which picks the generation whose request sequences the
  // tests expect.
  void Open(const char* controller_version) {
    sim::Usb3CameraOptions options;
    options.controller_version = controller_version;
    Open(options);
  }
  std::vector<uint8_t> Flash(uint32_t address, uint32_t length) {
    return Bytes("spi_flash.bin", address, length);
  }
};

// Byte i is seed + 7i, wrapping at 256, so seed 1 gives 01 08 0F 16; seven is odd, so any 256
// consecutive bytes hold every value once and a shifted or wrapped byte shows.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// --- Request sequences by generation

struct SequenceCase {
  const char* name;
  const char* version;
  void (*run)(CameraFW&);
  // The request log in brief form: code, W or R, and data length, such as B1 R 64.
  std::vector<std::string> expected;
  // The last four requests (a status read) may repeat while the chip is busy.
  bool status_polls = false;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.name;
}

// 100 bytes: generation A splits them into 64 + 36, generation B sends one E6 read of 100.
void Read100(CameraFW& camera) {
  uint8_t buffer[100];
  camera.ReadDeviceInfo(0x1000, buffer, 100, CameraFW::kTargetFlash);
}
// 2000 bytes exceed the 960-byte block generation C reads at once, so the read becomes 960 + 960 +
// 80.
void Read2000(CameraFW& camera) {
  std::vector<uint8_t> buffer(2000);
  camera.ReadDeviceInfo(0x1000, buffer.data(), 2000, CameraFW::kTargetFlash);
}
void Write64(CameraFW& camera) {
  const std::vector<uint8_t> data = Pattern(64, 1);
  camera.WriteSPI(0x70040, data.data(), 64, CameraFW::kTargetFlash);
}
// A whole flash page, the most one write may hold.
void WritePage(CameraFW& camera) {
  // From 0x70100, a page start, the 256 bytes fill the page exactly.
  const std::vector<uint8_t> data = Pattern(256, 1);
  camera.WriteSPI(0x70100, data.data(), 256, CameraFW::kTargetFlash);
}
void FpgaRead2(CameraFW& camera) {
  uint8_t value[2];
  camera.ReadDeviceInfo(1, value, 2, CameraFW::kTargetFpga);
}

const std::vector<std::string> kSelectShiftRead = {"BA W 0", "B0 W 4", "B1 R 64", "B9 W 0"};
// One status poll as four requests: BA, a one-byte B0 write, a one-byte B1 read, B9; cases with
// status_polls allow any number of these after expected.
const std::vector<std::string> kStatusPoll = {"BA W 0", "B0 W 1", "B1 R 1", "B9 W 0"};

class Sequence : public CameraTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(Sequence, RequestLogShowsTheGenerationsSequence) {
  const SequenceCase& c = GetParam();
  Open(c.version);
  c.run(camera_);
  std::vector<std::string> got = Briefs(id_);
  // The extra requests must come in whole groups of four, each a status poll, at least one; once
  // checked they are cut off so the rest compares exactly.
  if (c.status_polls) {
    ASSERT_GT(got.size(), c.expected.size());
    ASSERT_EQ((got.size() - c.expected.size()) % 4, 0u);
    for (size_t at = c.expected.size(); at < got.size(); at += 4)
      EXPECT_EQ(std::vector<std::string>(got.begin() + at, got.begin() + at + 4), kStatusPoll);
    got.resize(c.expected.size());
  }
  EXPECT_EQ(got, c.expected);
}

// Going by the sequences expected, 02.06 and a version read of 00.00 give generation A, 02.07 and
// 04.21 give B, and 04.22 gives C.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sequence,
    ::testing::Values(
        SequenceCase{
            "GenerationARead",
            "02.06",
            Read100,
            {"BA W 0", "B0 W 4", "B1 R 64", "B9 W 0", "BA W 0", "B0 W 4", "B1 R 36", "B9 W 0"}},
        SequenceCase{
            "FailedVersionReadCountsAsGenerationA",
            "00.00",
            Read100,
            {"BA W 0", "B0 W 4", "B1 R 64", "B9 W 0", "BA W 0", "B0 W 4", "B1 R 36", "B9 W 0"}},
        SequenceCase{"GenerationBRead", "02.07", Read100, {"E4 W 8", "E6 R 100"}},
        SequenceCase{"GenerationCReadInChunks",
                     "04.22",
                     Read2000,
                     {"E4 W 8", "E6 R 960", "E4 W 8", "E6 R 960", "E4 W 8", "E6 R 80"}},
        SequenceCase{"GenerationAWrite",
                     "02.06",
                     Write64,
                     {"BA W 0", "B0 W 1", "B9 W 0", "BA W 0", "B0 W 4", "B0 W 64", "B9 W 0"},
                     true},
        SequenceCase{"GenerationBWriteEndsWithWriteDisable",
                     "04.21",
                     Write64,
                     {"E4 W 8", "E8 W 64", "BA W 0", "B0 W 1", "B9 W 0"}},
        SequenceCase{"GenerationCWrite", "04.22", Write64, {"E4 W 8", "E8 W 64"}},
        SequenceCase{"GenerationBWritesIn64ByteBlocks", "02.07", WritePage,
                     [] {
                       // Four 64-byte blocks make the 256-byte page, each with a parameter, a data
                       // and a one-byte command request: 20 requests in all.
                       std::vector<std::string> v;
                       for (int i = 0; i < 4; ++i)
                         v.insert(v.end(), {"E4 W 8", "E8 W 64", "BA W 0", "B0 W 1", "B9 W 0"});
                       return v;
                     }()},
        SequenceCase{
            "GenerationCWritesAPageInOneBlock", "04.22", WritePage, {"E4 W 8", "E8 W 256"}},
        SequenceCase{"GenerationARegisterRead",
                     "02.06",
                     FpgaRead2,
                     {"BC W 0", "B0 W 1", "B1 R 2", "BB W 0"}},
        SequenceCase{"GenerationBRegisterRead", "02.07", FpgaRead2, {"E4 W 8", "E7 R 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole page goes as several page programs on the older controllers; the
// chip ignores every command while it programs, so a write that does not wait
// for it loses the blocks after the first, and a read too early reads nothing.
TEST_F(CameraTest, FlashRoundTripInEveryGeneration) {
  // Each version reopens, writes a page at 0x70100 and reads 300 bytes back through the camera and
  // through the memory file; version[1] seeds the pattern, one of '1', '2', '4' or '5'.
  for (const char* version : {"01.00", "02.06", "02.07", "04.21", "04.22", "05.10"}) {
    SCOPED_TRACE(version);
    Open(version);
    const std::vector<uint8_t> data = Pattern(256, static_cast<uint8_t>(version[1]));
    camera_.WriteSPI(0x70100, data.data(), 256, CameraFW::kTargetFlash);
    std::vector<uint8_t> back(300);
    // The 44 bytes past the page show the write stopped at its end; Flash at 0x700FF shows the
    // byte before stayed erased.
    camera_.ReadDeviceInfo(0x70100, back.data(), 300, CameraFW::kTargetFlash);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 256), data);
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 256, back.end()), std::vector<uint8_t>(44, 0xFF));
    EXPECT_EQ(Flash(0x70100, 256), data);
    EXPECT_EQ(Flash(0x700FF, 1)[0], 0xFF);
    camera_.CloseCamera();
  }
}

// The chip wraps a page program inside its page: a write across a page end
// would report success with bytes at the page's start. It is refused.
TEST_F(CameraTest, WriteAcrossAFlashPageIsRefusedBeforeAnythingIsSent) {
  // Each case crosses a page end: 0xF0 + 64 ends 0x30 past it, 4096 bytes from 0x200000 span
  // sixteen pages, and 0xC0 + 65 goes one byte over.
  struct {
    const char* version;
    uint32_t address;
    uint32_t length;
  } const cases[] = {{"02.06", 0x3004F0, 64},
                     {"04.21", 0x3004F0, 64},
                     {"04.22", 0x200000, 4096},
                     {"04.22", 0x2000C0, 65}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.length));
    Open(c.version);
    const std::vector<uint8_t> data = Pattern(c.length, 0x5A);
    try {
      camera_.WriteSPI(c.address, data.data(), c.length, CameraFW::kTargetFlash);
      ADD_FAILURE() << "no error";
    } catch (const TextException& e) {
      EXPECT_STREQ(e.what(), "WriteSPI does not respond1");
    }
    // An empty log means the write was refused before any request; the page and length bytes
    // beyond it must still be erased.
    EXPECT_TRUE(Log(id_).empty());
    const uint32_t page = c.address & ~0xFFu;
    EXPECT_EQ(Flash(page, c.length + 256), std::vector<uint8_t>(c.length + 256, 0xFF));
    // Up to the page's end is one page program.
    const uint32_t to_end = 256 - c.address % 256;
    // to_end is 16 for 0x3004F0, 256 for 0x200000 and 64 for 0x2000C0; writing exactly that is
    // accepted and leaves the page's bytes before address erased.
    camera_.WriteSPI(c.address, data.data(), to_end, CameraFW::kTargetFlash);
    EXPECT_EQ(Flash(c.address, to_end), std::vector<uint8_t>(data.begin(), data.begin() + to_end));
    EXPECT_EQ(Flash(page, c.address - page), std::vector<uint8_t>(c.address - page, 0xFF));
    camera_.CloseCamera();
  }
}

// Generation A sends the bytes 03 01 23 45, address in the last three, as the second request after
// BA; from 02.07 the same bytes lead an eight-byte block in the first request.
TEST_F(CameraTest, ReadCommandWordAndParameterBlock) {
  uint8_t buffer[4];
  Open("02.06");
  camera_.ReadDeviceInfo(0x12345, buffer, 4, CameraFW::kTargetFlash);
  EXPECT_EQ(Log(id_)[1].payload, "03012345");
  camera_.CloseCamera();
  Open("02.07");
  camera_.ReadDeviceInfo(0x12345, buffer, 4, CameraFW::kTargetFlash);
  EXPECT_EQ(Log(id_)[0].payload, "0301234520000000");
}

TEST_F(CameraTest, ZeroLengthReadSendsNothing) {
  Open();
  camera_.ReadDeviceInfo(0, nullptr, 0, CameraFW::kTargetFlash);
  EXPECT_TRUE(Log(id_).empty());
}

// --- FPGA registers

TEST_F(CameraTest, RegisterWriteFrames) {
  // The payload is the register number with its top bit set, then the data last byte first:
  // register 30 (0x1E) with A9 47 gives 9E 47 A9, register 11 with 01 02 03 04 gives 8B 04 03 02
  // 01; the read returns them as written.
  Open();
  const uint8_t two[2] = {0xA9, 0x47};
  camera_.WriteSPI(30, two, 2, CameraFW::kTargetFpga);
  const uint8_t four[4] = {0x01, 0x02, 0x03, 0x04};
  camera_.WriteSPI(11, four, 4, CameraFW::kTargetFpga);
  const std::vector<usb3test::LoggedRequest> log = Log(id_);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].code, "E3");
  EXPECT_EQ(log[0].payload, "9E47A9");
  EXPECT_EQ(log[1].payload, "8B04030201");
  uint8_t value[4] = {};
  camera_.ReadDeviceInfo(11, value, 4, CameraFW::kTargetFpga);
  EXPECT_EQ(std::vector<uint8_t>(value, value + 4), std::vector<uint8_t>(four, four + 4));
}

// Register 0x80, a five-byte read, write lengths 1, 3 and 5, and target 2 are all refused; the
// empty log shows each check comes before any request.
TEST_F(CameraTest, RegisterNumberAndLengthRefusedWithoutARequest) {
  Open();
  uint8_t value[5] = {};
  EXPECT_THROW(
      {
        try {
          camera_.ReadDeviceInfo(0x80, value, 2, CameraFW::kTargetFpga);
        } catch (const TextException& e) {
          EXPECT_STREQ(e.what(), "Read device_info fails");
          throw;
        }
      },
      TextException);
  EXPECT_THROW(camera_.ReadDeviceInfo(1, value, 5, CameraFW::kTargetFpga), TextException);
  for (uint32_t length : {1u, 3u, 5u}) {
    try {
      camera_.WriteSPI(1, value, length, CameraFW::kTargetFpga);
      ADD_FAILURE() << length;
    } catch (const TextException& e) {
      EXPECT_STREQ(e.what(), "WriteSPI does not respond1");
    }
  }
  EXPECT_THROW(camera_.WriteSPI(0x80, value, 2, CameraFW::kTargetFpga), TextException);
  EXPECT_THROW(camera_.ReadDeviceInfo(0, value, 2, 2), TextException);
  EXPECT_TRUE(Log(id_).empty());
}

// fpga.1=0x1234 reads back low byte first in each generation, though their request sequences
// differ.
TEST_F(CameraTest, RegisterReadsInRegisterOrderInEveryGeneration) {
  for (const char* version : {"02.06", "02.07", "04.22"}) {
    SCOPED_TRACE(version);
    Open(version);
    Set(id_, {"fpga.1=0x1234"});
    uint8_t value[2] = {};
    camera_.ReadDeviceInfo(1, value, 2, CameraFW::kTargetFpga);
    EXPECT_EQ(value[0], 0x34);
    EXPECT_EQ(value[1], 0x12);
    camera_.CloseCamera();
  }
}

// Writing 0 to 29, a key to 30 and 1 to 31 is the sequence: with 0x1111 register 30 keeps the
// written value, with 0x47A9 registers 31, 30 and 29 give the twelve-digit id four hex digits
// each, highest first.
TEST_F(CameraTest, ChipIdUnlocksAfterItsSequence) {
  Open();
  Set(id_, {"fpga_chip_id=0123456789ab"});
  auto read = [&](uint32_t r) {
    uint8_t value[2] = {};
    camera_.ReadDeviceInfo(r, value, 2, CameraFW::kTargetFpga);
    return static_cast<unsigned>(value[0] | value[1] << 8);
  };
  auto write = [&](uint32_t r, uint16_t v) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    camera_.WriteSPI(r, bytes, 2, CameraFW::kTargetFpga);
  };
  write(29, 0x0000);
  write(30, 0x1111);  // wrong key: stays locked
  write(31, 0x0001);
  EXPECT_EQ(read(30), 0x1111u);
  write(29, 0x0000);
  write(30, 0x47A9);
  write(31, 0x0001);
  EXPECT_EQ(read(31), 0x0123u);
  EXPECT_EQ(read(30), 0x4567u);
  EXPECT_EQ(read(29), 0x89ABu);
}

// --- Sector erase

TEST_F(CameraTest, SectorEraseClearsOneSector) {
  // Zeroes 0x60000 to 0x8FFFF through the memory file so the erase of sector 7, 0x70000 to
  // 0x7FFFF, shows against zeroed neighbours on both sides.
  Open("04.22");
  {
    std::vector<uint8_t> all = Memory(id_, "spi_flash.bin");
    std::fill(all.begin() + 0x60000, all.begin() + 0x90000, 0x00);
    sim::WriteBinaryFile(CameraFile(id_, "spi_flash.bin"), all);
  }
  const uint64_t start = platform::GetTickCountMs();
  camera_.SectorErase(7);
  EXPECT_GE(platform::GetTickCountMs() - start, 150u);
  EXPECT_EQ(Flash(0x70000, 0x10000), std::vector<uint8_t>(0x10000, 0xFF));
  EXPECT_EQ(Flash(0x6FFFF, 1)[0], 0x00);
  EXPECT_EQ(Flash(0x80000, 1)[0], 0x00);
  // Only the log's ends are fixed, a one-byte and a four-byte command opening and a one-byte
  // command closing, since the polls between vary; even on 04.22 the erase uses BA, B0 and B9.
  const std::vector<std::string> log = Briefs(id_);
  ASSERT_GE(log.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 6),
            (std::vector<std::string>{"BA W 0", "B0 W 1", "B9 W 0", "BA W 0", "B0 W 4", "B9 W 0"}));
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"BA W 0", "B0 W 1", "B9 W 0"}));
}

// A 60 s erase outlasts SectorErase's limit, so it gives up after 10 to 11 s of platform clock;
// the 60 s sleep lets that erase end before the next attempt.
TEST_F(CameraTest, SectorEraseGivesUpOnAStuckChipOrAFailedStatusRead) {
  Open();
  // Ten seconds of status polls are some hundred thousand requests: unlogged.
  Set(id_, {"erase_ms=60000", "request_log=false"});
  const uint64_t start = platform::GetTickCountMs();
  try {
    camera_.SectorErase(8);
    ADD_FAILURE() << "no error";
  } catch (const TextException& e) {
    EXPECT_STREQ(e.what(), "SectorErase does not respond");
  }
  const uint64_t waited = platform::GetTickCountMs() - start;
  EXPECT_GE(waited, 10000u);
  EXPECT_LT(waited, 11000u);
  platform::SleepMs(60000);
  // refuse_code=0xB1 makes the camera refuse the B1 status read; the erase must still end with B9
  // and release the lock, as the read below shows.
  Set(id_, {"erase_ms=150", "refuse_code=0xB1", "request_log=true"});
  EXPECT_THROW(camera_.SectorErase(8), TextException);
  const std::vector<std::string> log = Briefs(id_);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "B9 W 0") << "the flash is deselected after the failed status read";
  // The lock was released and the camera still answers.
  Set(id_, {"refuse_code=none"});
  uint8_t byte = 0;
  camera_.ReadDeviceInfo(0x80000, &byte, 1, CameraFW::kTargetFlash);
  EXPECT_EQ(byte, 0xFF);
}

// --- Connection and controller

TEST_F(CameraTest, DriverSelectorAndOpenErrors) {
  // Drivers 0 and 1 find no camera here and fail to open with the same text; driver 2 is refused
  // by both calls. A fresh CameraFW each time leaves camera_ out of it.
  struct {
    int32_t driver;
    const char* count_error;
    const char* open_error;
  } const cases[] = {
      {0, nullptr, "Can not open USB3 device using zelvix driver"},
      {1, nullptr, "Can not open USB3 device using zelvix driver"},
      {2, "CameraFW::GetCameraOnBusCount: Invalid driver selected", "Unknown driver"}};
  for (const auto& c : cases) {
    CameraFW camera;
    camera.SetDriver(c.driver);
    if (c.count_error) {
      try {
        camera.GetCameraOnBusCount();
        ADD_FAILURE();
      } catch (const TextException& e) {
        EXPECT_STREQ(e.what(), c.count_error);
      }
    } else {
      EXPECT_EQ(camera.GetCameraOnBusCount(), 0);
    }
    try {
      camera.OpenCamera();
      ADD_FAILURE();
    } catch (const TextException& e) {
      EXPECT_STREQ(e.what(), c.open_error);
    }
    EXPECT_FALSE(camera.IsCameraOpen());
  }
}

// bulk_requests is copied at open: the default gives 1, and SetBulkRequests(0) after the close
// shows as 0 on the device of the next open.
TEST_F(CameraTest, OpenCopiesTheBulkSettingAndCloseForgetsTheDevice) {
  Open();
  EXPECT_TRUE(camera_.IsCameraOpen());
  EXPECT_EQ(camera_.GetDevice()->bulk_requests, 1u);
  camera_.CloseCamera();
  EXPECT_FALSE(camera_.IsCameraOpen());
  camera_.SetBulkRequests(0);
  camera_.OpenCamera();
  EXPECT_EQ(camera_.GetDevice()->bulk_requests, 0u);
}

// The version digits read as hex, so 04.2A gives 0x042A; refusing code C0 turns the version
// request into the error.
TEST_F(CameraTest, CpuVersion) {
  Open("04.2A");
  EXPECT_EQ(camera_.GetCpuVersion(), 0x042A);
  Set(id_, {"refuse_code=0xC0"});
  try {
    camera_.GetCpuVersion();
    ADD_FAILURE();
  } catch (const TextException& e) {
    EXPECT_STREQ(e.what(), "Error getting CPU version");
  }
}

// restart_ms keeps the camera off the bus for 2 s after the single FF request and ready_ms adds 1
// s more: opening fails until the 2 s pass, then WaitOpenReady is false yet keeps the camera open
// until the extra second ends.
TEST_F(CameraTest, ResetThenReopenWhenReady) {
  Open();
  Set(id_, {"restart_ms=2000", "ready_ms=1000"});
  camera_.ResetDevice();
  EXPECT_EQ(Briefs(id_), std::vector<std::string>{"FF R 0"});
  EXPECT_EQ(camera_.GetCameraOnBusCount(), 0);
  // The handle from before the restart is stale: not ready, and closed.
  EXPECT_FALSE(camera_.WaitOpenReady());
  EXPECT_FALSE(camera_.IsCameraOpen());
  EXPECT_THROW(camera_.OpenCamera(), TextException);
  platform::SleepMs(2000);
  camera_.OpenCamera();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(camera_.WaitOpenReady());
  EXPECT_TRUE(camera_.IsCameraOpen()) << "open but not ready stays open";
  platform::SleepMs(1000);
  EXPECT_TRUE(camera_.WaitOpenReady());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Waiting for opendevice - open ready\n");
}

TEST_F(CameraTest, PowerCutStopsTheCameraAndKeepsWhatWasWritten) {
  Open("04.21");
  // Two requests get through, the E4 parameters and the first 64-byte E8 block of the 200 bytes;
  // the camera then stays off the bus until powered=true.
  Set(id_, {"power_cut_after=2"});
  const std::vector<uint8_t> data = Pattern(200, 9);
  EXPECT_THROW(camera_.WriteSPI(0x90000, data.data(), 200, CameraFW::kTargetFlash), TextException);
  // Parameters and the first block went through; the write disable found no power.
  EXPECT_EQ(Flash(0x90000, 64), std::vector<uint8_t>(data.begin(), data.begin() + 64));
  EXPECT_EQ(Flash(0x90040, 1)[0], 0xFF);
  EXPECT_EQ(camera_.GetCameraOnBusCount(), 0);
  Set(id_, {"powered=true"});
  EXPECT_EQ(camera_.GetCameraOnBusCount(), 1);
}

// The closing figure: a 4 MiB serial-flash read on a generation C camera.
TEST_F(CameraTest, FourMegabyteFlashReadTimes) {
  Open("04.22");
  Set(id_, {"request_log=false"});
  std::vector<uint8_t> flash = Memory(id_, "spi_flash.bin");
  // Marks the first byte of each 4 KiB page with its page number cut to 8 bits, so a block read
  // from the wrong place differs from the file.
  for (size_t i = 0; i < flash.size(); i += 4096) flash[i] = static_cast<uint8_t>(i >> 12);
  sim::WriteBinaryFile(CameraFile(id_, "spi_flash.bin"), flash);
  std::vector<uint8_t> buffer(0x400000);
  const uint64_t virtual_start = platform::GetTickCountMs();
  const auto host_start = std::chrono::steady_clock::now();
  camera_.ReadDeviceInfo(0, buffer.data(), 0x400000, CameraFW::kTargetFlash);
  const auto host_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - host_start)
                           .count();
  // 0x400000 / 960 is 4369 blocks and 64 bytes, so 4370 blocks at about 0.45 ms give roughly 1970
  // ms, inside the 1500 to 2500 window; host time is only printed and recorded.
  const uint64_t virtual_ms = platform::GetTickCountMs() - virtual_start;
  EXPECT_EQ(buffer, flash);
  // About 0.45 ms of bus, controller and chip time per 960-byte block.
  EXPECT_GT(virtual_ms, 1500u);
  EXPECT_LT(virtual_ms, 2500u);
  std::printf("4 MiB flash read: host %lld ms, virtual clock %llu ms\n",
              static_cast<long long>(host_ms), static_cast<unsigned long long>(virtual_ms));
  RecordProperty("host_ms", static_cast<int>(host_ms));
  RecordProperty("virtual_ms", static_cast<int>(virtual_ms));
}

// --- The virtual flash chip itself

// A chip over a memory file of its own; each command is selected, shifted out
// and deselected at a device time.
class VirtualSpiFlash : public ::testing::Test {
 protected:
  // A full command: select, shift the bytes out, deselect at now; the Busy checks in the tests
  // compare against the now given here.
  void command(const std::vector<uint8_t>& bytes, uint64_t now) {
    flash.Select();
    flash.ShiftOut(bytes.data(), static_cast<uint32_t>(bytes.size()));
    flash.Deselect(now);
  }

  // Members are built in declaration order, so the directory exists before the 0x20000-byte memory
  // file and the chip over it.
  testsupport::TempDir dir;
  sim::MemoryFile memory{dir.path() / "flash.bin", 0x20000};
  sim::SpiFlash flash{memory};
};

TEST_F(VirtualSpiFlash, PageProgramNeedsWriteEnableClearsBitsAndWrapsInItsPage) {
  // Opcode 0x02 with the three-byte address 0x000100; without a write enable the page stays
  // erased.
  command({0x02, 0x00, 0x01, 0x00, 0x00}, 0);  // without write enable: ignored
  EXPECT_EQ(memory.ReadByte(0x100), 0xFF);
  command({0x06}, 0);
  EXPECT_TRUE(flash.WriteEnabled());
  // Four bytes from column 0xFE: two at the page end, two wrapped to its start.
  command({0x02, 0x00, 0x01, 0xFE, 0x0F, 0xF0, 0x3C, 0xC3}, 0);
  // A page program clears write enable and keeps the chip busy kPageProgramUs from its deselect:
  // busy at 100, ready at exactly kPageProgramUs.
  EXPECT_FALSE(flash.WriteEnabled());
  EXPECT_TRUE(flash.Busy(100));
  EXPECT_FALSE(flash.Busy(sim::SpiFlash::kPageProgramUs));
  EXPECT_EQ(memory.ReadByte(0x1FE), 0x0F);
  EXPECT_EQ(memory.ReadByte(0x1FF), 0xF0);
  EXPECT_EQ(memory.ReadByte(0x100), 0x3C);
  EXPECT_EQ(memory.ReadByte(0x101), 0xC3);
  EXPECT_EQ(memory.ReadByte(0x200), 0xFF);
  // Programming again only clears bits.
  command({0x06}, 1000);
  command({0x02, 0x00, 0x01, 0xFE, 0xF0}, 1000);
  // 0x0F programmed with 0xF0 gives 0x00, since bits only go from 1 to 0.
  EXPECT_EQ(memory.ReadByte(0x1FE), 0x00);
  // Status while busy, then a sector erase.
  uint8_t status = 0;
  flash.Select();
  const uint8_t read_status = 0x05;
  flash.ShiftOut(&read_status, 1);
  // Status bit 0 is busy: the program deselected at 1000 still runs at 1100.
  flash.ShiftIn(&status, 1, 1100);
  flash.Deselect(1100);
  EXPECT_EQ(status & 1, 1);
  command({0x06}, 5000);
  // The erase at 0x000123 also clears 0x1FE; the memory file shows 0xFF at once while the chip
  // stays busy for kDefaultSectorEraseUs.
  command({0xD8, 0x00, 0x01, 0x23}, 5000);
  EXPECT_TRUE(flash.Busy(5000 + sim::SpiFlash::kDefaultSectorEraseUs - 1));
  EXPECT_EQ(memory.ReadByte(0x1FE), 0xFF);
}

TEST_F(VirtualSpiFlash, CommandsWhileBusyAreIgnored) {
  command({0x06}, 0);
  command({0x02, 0x00, 0x10, 0x00, 0x11}, 0);
  // The page program at 0 ends at busy, so busy - 1 is its last busy moment and busy the first
  // ready one.
  const uint64_t busy = sim::SpiFlash::kPageProgramUs;
  // Write enable, program and erase while the page program runs: all lost.
  command({0x06}, busy - 1);
  EXPECT_FALSE(flash.WriteEnabled());
  command({0x02, 0x00, 0x10, 0x01, 0x22}, busy - 1);
  command({0xD8, 0x00, 0x10, 0x00}, busy - 1);
  EXPECT_EQ(memory.ReadByte(0x1000), 0x11);
  EXPECT_EQ(memory.ReadByte(0x1001), 0xFF);
  // A read while busy shows nothing of the memory.
  uint8_t byte = 0;
  flash.Select();
  const uint8_t read[4] = {0x03, 0x00, 0x10, 0x00};
  flash.ShiftOut(read, 4);
  flash.ShiftIn(&byte, 1, busy - 1);
  flash.Deselect(busy - 1);
  EXPECT_EQ(byte, 0xFF);
  // Once the chip is ready the same commands work.
  command({0x06}, busy);
  command({0x02, 0x00, 0x10, 0x01, 0x22}, busy);
  EXPECT_EQ(memory.ReadByte(0x1001), 0x22);
}

}  // namespace
