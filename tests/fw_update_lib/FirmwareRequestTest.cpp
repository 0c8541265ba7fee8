// The firmware of a request is read once: the readings of the pre-check, the
// operation log and the back-ends share one load, and a whole prog or verify
// run opens its file once on either back-end. Opens are counted through the
// platform's file opener.

#include "firmware/update/fw_update_lib/FirmwareRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "InProcessMain.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/FrontEnd.h"
#include "platform/files.h"
#include "simulator/FirmwareCipher.h"
#include "simulator/HostFile.h"
#include "simulator/usb3/Usb3Bench.h"
#include "tests/support/ApiBench.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Reading = FirmwareRequest::Reading;

// Counts the opens of each file name while it is installed.
class CountingOpener : public platform::FileOpenerWrapper {
 public:
  CountingOpener() : FileOpenerWrapper(platform::GetFileOpener()) {
    previous_ = platform::SetFileOpener(this);
  }
  ~CountingOpener() override { platform::SetFileOpener(previous_); }
  CountingOpener(const CountingOpener&) = delete;
  CountingOpener& operator=(const CountingOpener&) = delete;

  std::FILE* Open(const std::string& name, const char* mode) override {
    ++opens_[std::filesystem::path(name).filename().string()];
    return FileOpenerWrapper::Open(name, mode);
  }
  int Opens(const std::string& file_name) const {
    const auto it = opens_.find(file_name);
    return it == opens_.end() ? 0 : it->second;
  }

 private:
  platform::FileOpener* previous_ = nullptr;
  std::map<std::string, int> opens_;
};

Bytes Pattern(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Intel HEX of `bytes` from address 0: data records of 16 bytes, then the end.
std::string IntelHex(const Bytes& bytes) {
  std::string text;
  char field[32];
  for (size_t at = 0; at < bytes.size(); at += 16) {
    const size_t count = std::min<size_t>(16, bytes.size() - at);
    uint32_t sum = static_cast<uint32_t>(count + (at >> 8) + (at & 0xFF));
    std::snprintf(field, sizeof field, ":%02zX%04zX00", count, at);
    text += field;
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(field, sizeof field, "%02X", bytes[at + i]);
      text += field;
      sum += bytes[at + i];
    }
    std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += field;
  }
  return text + ":00000001FF\n";
}

class FirmwareRequestTest : public testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& content) {
    const std::filesystem::path path = bench_.path() / name;
    sim::WriteBinaryFile(path, content);
    return path.string();
  }
  std::string Write(const std::string& name, const std::string& text) {
    return Write(name, Bytes(text.begin(), text.end()));
  }

  testsupport::ApiBench bench_;
};

TEST_F(FirmwareRequestTest, ReadingsOfTheSameLoadShareOneRecord) {
  const Bytes plain = Pattern(3000, 1);
  const std::string name = Write("fw.bin", sim::EncipherFirmware(plain));
  CountingOpener opener;
  FirmwareRequest request;
  request.source = name.c_str();
  // The pre-check, the log, the USB3 and the API back-end of a binary file.
  FirmwareRequest::Loaded& first = request.Load(Reading::kBinaryFile);
  for (Reading reading : {Reading::kFile, Reading::kValue, Reading::kSensorValue})
    EXPECT_EQ(&request.Load(reading), &first);
  EXPECT_EQ(opener.Opens("fw.bin"), 1);
  EXPECT_TRUE(first.loaded);
  EXPECT_TRUE(first.checksum_ok);
  ASSERT_EQ(first.file.GetPayloadSize(), plain.size());
  EXPECT_EQ(Bytes(first.file.GetData(), first.file.GetData() + plain.size()), plain);

  // A new request reads the file anew.
  request.Forget();
  EXPECT_TRUE(request.Load(Reading::kFile).checksum_ok);
  EXPECT_EQ(opener.Opens("fw.bin"), 2);
}

// What the reading decides: a HEX file is read as binary by the pre-check, as
// HEX by the others; its target's size bounds it; a value in place of the file
// name is taken by the camera-API back-end only.
TEST_F(FirmwareRequestTest, EachWayOfReadingGetsItsOwnLoad) {
  const Bytes image = Pattern(64, 2);
  const std::string hex = Write("fw.hex", IntelHex(image));
  CountingOpener opener;
  FirmwareRequest request;
  request.source = hex.c_str();
  request.encrypted = false;
  request.hex_format = true;

  FirmwareRequest::Loaded& as_hex = request.Load(Reading::kFile);
  EXPECT_EQ(as_hex.file.GetPayloadSize(), image.size() + 4);  // the HEX image's 4 spare bytes
  EXPECT_EQ(&request.Load(Reading::kValue), &as_hex);
  EXPECT_EQ(opener.Opens("fw.hex"), 1);
  EXPECT_EQ(request.Load(Reading::kBinaryFile).file.GetPayloadSize(), IntelHex(image).size());
  EXPECT_EQ(opener.Opens("fw.hex"), 2);

  request.hex_capacity = 32;
  EXPECT_THROW(request.Load(Reading::kFile), TextException);
  EXPECT_EQ(opener.Opens("fw.hex"), 3);

  request.source = "0a0b0c";
  request.value_is_hex = true;
  FirmwareRequest::Loaded& value = request.Load(Reading::kValue);
  EXPECT_EQ(Bytes(value.file.GetData(), value.file.GetData() + value.file.GetPayloadSize()),
            (Bytes{0x0c, 0x0b, 0x0a}));
  // The USB3 back-end and the log take the text for a file name.
  try {
    request.Load(Reading::kFile);
    ADD_FAILURE() << "a value read as a file";
  } catch (const TextException& e) {
    EXPECT_STREQ(e.what(), "LoadFile - Can not open fw file");
  }

  request.value_is_hex = false;
  request.value_is_sn_sne = true;
  request.source = "SENSOR-42";
  FirmwareRequest::Loaded& sensor = request.Load(Reading::kSensorValue);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sensor.file.GetData()),
                        sensor.file.GetPayloadSize()),
            "SENSOR-42");
  EXPECT_THROW(request.Load(Reading::kValue), TextException);  // no SN/SNE of 9 characters
  EXPECT_EQ(opener.Opens("fw.hex"), 3);
}

// A failed load is not tried again: every later reader gets the same error,
// without another open.
TEST_F(FirmwareRequestTest, AFailureIsThrownAgainWithoutReadingAgain) {
  const std::string name = Write("fw.bin", std::string("abc"));
  CountingOpener opener;
  FirmwareRequest request;
  request.source = name.c_str();
  for (Reading reading : {Reading::kBinaryFile, Reading::kFile, Reading::kValue}) {
    try {
      request.Load(reading);
      ADD_FAILURE() << "a 3-byte file loaded";
    } catch (const TextException& e) {
      EXPECT_STREQ(e.what(), "LoadFile - File is too small");
    }
  }
  EXPECT_EQ(opener.Opens("fw.bin"), 1);
}

// A whole run in this process, through the entry point; its output is kept
// for the failure report.
MainRun RunUpdater(std::vector<std::string> args) {
  g_front_end = FrontEndState{};  // as a new process starts
  return RunInProcess(std::move(args));
}

// The pre-check, the two log lines and the back-end of one prog (or the
// pre-check and the back-end of one verify) open the firmware file once.
TEST_F(FirmwareRequestTest, OneRunOpensItsFirmwareFileOnceOnEitherBackEnd) {
  const std::filesystem::path previous_dir = std::filesystem::current_path();
  std::filesystem::current_path(bench_.path());  // the updater's records on the host go here
  sim::AddUsb3Camera(bench_.path(), {});
  bench_.AddCamera("TV730YV-LN-HC-PW-ZMB");
  // Version 02.05 in the header, the firmware-ok mark erased, as a CPU1 image has.
  Bytes image = Pattern(4096, 3);
  image[5] = 0x05;
  image[6] = 0x02;
  image[0x22] = 0xFF;
  Write("TV730_fw.bin", sim::EncipherFirmware(image));
  Write("TV730_fw.hex", IntelHex(image));
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"prog", "CPU1", "TV730_fw.bin"}},
      {{"verify", "CPU1", "TV730_fw.bin"}},
      {{"prog", "CPU1", "TV730_fw.hex", "--plain_file", "--hexfileformat"}},
      {{"prog", "CPU1", "TV730_fw.bin", "--qzapi"}},
      {{"verify", "CPU1", "TV730_fw.bin", "--qzapi"}},
      {{"prog", "CPU1", "TV730_fw.hex", "--plain_file", "--hexfileformat", "--qzapi"}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    CountingOpener opener;
    const MainRun run = RunUpdater(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(opener.Opens(c.args[2]), 1) << run.out;
  }
  std::filesystem::current_path(previous_dir);
}

}  // namespace
