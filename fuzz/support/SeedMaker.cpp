// Writes seeds of the fuzzing corpora that the system's own code and the
// simulator can make: USB3 conversations recorded from virtual cameras (each
// with its faults), FX3 boot images, enciphered firmware files and value
// texts, operation log archives written by the updater itself, and EEPROM
// images, CSV files and forced-defaults texts made from the calibration
// converter's factory data and its own CSV writer.
//
// Usage: fuzz_seed_maker CORPUS_DIR   (fuzz/make-seeds.sh runs it)

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/text_exception.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "data_updaters/models/testcam/TestCamModeDefaults.h"
#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "fuzz/support/CalibCases.h"
#include "fuzz/support/CameraSession.h"
#include "fuzz/support/FuzzEnvironment.h"
#include "simulator/Bench.h"
#include "simulator/FirmwareCipher.h"
#include "simulator/usb3/Usb3Bench.h"
#include "tests/support/FixedClock.h"
#include "tests/support/RecordingUsbDriver.h"
#include "tests/support/ScriptedUsbDriver.h"

namespace {

using fuzzsupport::CameraCall;
using fuzzsupport::CameraOperation;
using fuzzsupport::CameraSession;
using Bytes = std::vector<uint8_t>;

// Set once by main before any seed writer runs; every seed goes below it in a folder named after
// its harness.
std::filesystem::path g_corpus;

void WriteSeed(const std::string& harness, const std::string& name, const Bytes& bytes) {
  const std::filesystem::path dir = g_corpus / harness;
  std::filesystem::create_directories(dir);
  // An existing seed of the same name is overwritten, so rerunning the maker replaces the corpus
  // files it owns.
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::printf("%s/%s: %zu bytes\n", harness.c_str(), name.c_str(), bytes.size());
}

// The 8 parameter bytes of a call, little-endian fields in order.
class Params {
 public:
  // Bytes accumulate in call order. For example, U32(0x40000).U16(100) gives 00 00 04 00 64 00,
  // and Array pads the rest with zeros.
  Params& U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  // Low byte first, matching the little-endian fields the operation functions read.
  Params& U16(uint16_t value) { return U8(static_cast<uint8_t>(value)).U8(value >> 8); }
  Params& U32(uint32_t value) {
    return U16(static_cast<uint16_t>(value)).U16(static_cast<uint16_t>(value >> 16));
  }
  std::array<uint8_t, 8> Array() const {
    std::array<uint8_t, 8> array{};
    // Bytes past the eighth are dropped and missing ones stay zero.
    for (size_t i = 0; i < bytes_.size() && i < array.size(); ++i) array[i] = bytes_[i];
    return array;
  }

 private:
  Bytes bytes_;
};

struct Call {
  const char* operation;
  Params params;
};

// A fresh bench with one USB3 camera, the session run against it through the
// recorder, and the seed: the session's head and the recorded answers.
void RecordSession(const std::string& harness, const std::string& name,
                   const std::vector<CameraOperation>& table, const sim::Usb3CameraOptions& options,
                   const std::vector<std::string>& settings, std::initializer_list<Call> calls) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qzseed-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path bench = pattern;
  const int id = sim::AddUsb3Camera(bench, options);
  if (!settings.empty()) sim::SetUsb3Camera(bench, id, settings);
  setenv("QZCAM_BENCH", bench.c_str(), 1);

  // After the recorded answers the camera goes on answering: the fuzzer's
  // variations of a seed then end quickly.
  CameraSession session;
  // Flags combine bit 0 for USB 2.0, bit 1 for interface class 2, and always accept-all. For
  // example, Camera(1, "04.22", false, 2) yields 0x12.
  session.flags =
      static_cast<uint8_t>((options.usb2 ? 1 : 0) | (options.interface_class == 2 ? 2 : 0) |
                           CameraSession::kAcceptAllFlag);
  for (const std::string& setting : settings)
    if (setting == "c51_ccd=true") session.flags |= CameraSession::kCcdFlag;
  for (const Call& call : calls)
    session.calls.push_back(
        CameraCall{fuzzsupport::OperationIndex(table, call.operation), call.params.Array()});

  // The recorder wraps the driver that was installed before it and captures the answers into its
  // script while passing requests through.
  testsupport::RecordingUsbDriver recorder(platform::GetUsbDriver());
  {
    const testsupport::ScopedUsbDriver installed(recorder);
    session.Run(table);
  }
  Bytes seed = session.Bytes();
  // A seed is the session head followed by the recorded script, the layout RunScriptedSession
  // reads.
  seed.insert(seed.end(), recorder.script().begin(), recorder.script().end());
  WriteSeed(harness, name, seed);

  // The seed must replay the conversation: the same requests, in order.
  testsupport::ScriptedUsbDriver replay(
      testsupport::ScriptedCameraSetup::FromBytes(session.flags, session.lock), recorder.script(),
      session.End());
  // KeepRequests makes requests() list every request sent, which the comparison below needs.
  replay.KeepRequests();
  {
    const testsupport::ScopedUsbDriver installed(replay);
    session.Run(table);
  }
  std::vector<uint8_t> replayed;
  for (const testsupport::SentRequest& request : replay.requests())
    replayed.push_back(request.code);
  // Only request codes are compared, in order; any difference stops the maker with exit status 1.
  if (replayed != recorder.request_codes()) {
    std::fprintf(stderr, "%s/%s does not replay its conversation (%zu requests, %zu replayed)\n",
                 harness.c_str(), name.c_str(), recorder.request_codes().size(), replayed.size());
    std::exit(1);
  }
  // The variable is cleared before the bench folder is removed, so nothing later finds a path to a
  // deleted bench.
  unsetenv("QZCAM_BENCH");
  std::filesystem::remove_all(bench);
}

sim::Usb3CameraOptions Camera(int kind, const char* controller, bool usb2 = false,
                              int interface_class = 1) {
  sim::Usb3CameraOptions options;
  options.kind = kind;
  options.controller_version = controller;
  options.usb2 = usb2;
  options.interface_class = interface_class;
  return options;
}

void TransportSeeds() {
  const auto& t = fuzzsupport::TransportOperations();
  const char* h = "usb3_transport";
  // One call list runs against three controllers. write_fpga here reads register 30, length 2 % 6
  // = 2, then the values 0xA9 and 0x47.
  const std::initializer_list<Call> flash_and_fpga = {
      {"cpu_version", Params()},
      {"read_flash", Params().U32(0x40000).U16(100)},
      {"read_fpga", Params().U8(1).U8(2)},
      {"write_flash", Params().U32(0x3F0000).U16(64).U8(0x5A)},
      {"write_fpga", Params().U8(30).U8(2).U8(0xA9).U8(0x47)},
      {"sector_erase", Params().U8(63)},
  };
  RecordSession(h, "generation_c_flash_and_fpga", t, Camera(0, "04.22"), {"erase_ms=3"},
                flash_and_fpga);
  RecordSession(h, "generation_b_flash_and_fpga", t, Camera(1, "04.21"), {"erase_ms=3"},
                flash_and_fpga);
  RecordSession(h, "generation_a_flash_and_fpga", t, Camera(0, "02.06"), {"erase_ms=3"},
                flash_and_fpga);
  RecordSession(h, "usb2_long_read", t, Camera(0, "04.22", true), {},
                {{"read_flash", Params().U32(0).U16(1000)}});
  // Only the request code is given, so value, length and lock byte are zero: a zero-length request
  // with the last flag off.
  RecordSession(h, "camera_driver_restart", t, Camera(1, "04.22", false, 2), {},
                {{"request_write", Params().U8(0xB6)},
                 {"request_read", Params().U8(0xC1).U16(0).U16(1).U8(1)},
                 {"wait_ready", Params()},
                 {"reopen", Params()},
                 {"cpu_version", Params()},
                 {"reset", Params()}});
  RecordSession(h, "pending_acknowledges", t, Camera(0, "04.22"), {"pending=2", "pending_ms=5"},
                {{"cpu_version", Params()}, {"read_flash", Params().U32(0x1000).U16(64)}});
  RecordSession(h, "stale_acknowledges", t, Camera(0, "04.22"), {"stale_ack=2"},
                {{"read_flash", Params().U32(0x1000).U16(64)}, {"cpu_version", Params()}});
  RecordSession(h, "corrupt_acknowledge", t, Camera(0, "04.22"), {"corrupt_ack=1"},
                {{"cpu_version", Params()}, {"cpu_version", Params()}});
  RecordSession(h, "missing_acknowledge", t, Camera(0, "04.22"), {"no_ack=1"},
                {{"cpu_version", Params()}, {"read_fpga", Params().U8(2).U8(4)}});
  RecordSession(h, "refused_flash_read", t, Camera(0, "04.22"), {"refuse_code=0xE6"},
                {{"read_flash", Params().U32(0).U16(32)}});
  // This sends 1 + 9 % 1100 = 10 bytes, allows 260 received bytes, and sets the lock bit.
  RecordSession(h, "bidirectional_request", t, Camera(1, "04.22"), {},
                {{"bulk_bid", Params().U8(0x90).U16(9).U16(260).U8(1)}});
}

void McuSeeds() {
  const auto& m = fuzzsupport::McuOperations();
  const char* h = "mcu_channels";
  RecordSession(h, "c2_erase_write_read", m, Camera(0, "04.22"), {},
                {{"c2_page_erase", Params().U8(0)},
                 {"c2_write", Params().U16(0).U16(128).U8(1)},
                 {"c2_read", Params().U16(0).U16(128).U8(1)}});
  // Erase takes sector 0 with flag 1, and the 480-byte write and read use flags 0 and 1, so both
  // settings of the last argument are recorded.
  RecordSession(h, "stm32_program", m, Camera(1, "04.22"), {},
                {{"stm32_version", Params()},
                 {"stm32_sid", Params().U8(12)},
                 {"stm32_erase", Params().U8(0).U8(1)},
                 {"stm32_write", Params().U32(0).U16(480).U8(0)},
                 {"stm32_read", Params().U32(0).U16(480).U8(1)},
                 {"stm32_reset", Params()}});
  RecordSession(h, "stm32_usb2", m, Camera(1, "04.22", true), {},
                {{"stm32_read", Params().U32(0x100).U16(700).U8(1)}});
  RecordSession(h, "stm32_wrong_request_id", m, Camera(1, "04.22"), {"stm32_reply=bad_request_id"},
                {{"stm32_version", Params()}});
  // The C51 flash writes and reads use 600 bytes at address 0, below kC51LengthMax; the EEPROM
  // calls use 16 bytes at 0xFC00.
  RecordSession(h, "c51_program", m, Camera(2, "04.22"), {},
                {{"c51_flash_version", Params()},
                 {"c51_eeprom_version", Params()},
                 {"c51_erase", Params().U16(1024)},
                 {"c51_write_flash", Params().U16(0).U16(600)},
                 {"c51_read_flash", Params().U16(0).U16(600)},
                 {"c51_write_eeprom", Params().U16(0xFC00).U16(16)},
                 {"c51_read_eeprom", Params().U16(0xFC00).U16(16)}});
  RecordSession(h, "c51_ccd", m, Camera(2, "04.22"), {"c51_ccd=true"},
                {{"c51_erase", Params().U16(100)}, {"c51_write_flash", Params().U16(0).U16(100)}});
  // tr_transfer with kind 1 receives 768 % 1600 = 768 bytes.
  RecordSession(
      h, "c51_usb2_long_reply", m, Camera(2, "04.22", true), {},
      {{"c51_read_flash", Params().U16(0).U16(1000)}, {"tr_transfer", Params().U8(1).U16(768)}});
  RecordSession(h, "c51_old_bootloader", m, Camera(2, "04.22"), {"c51_probe=false"},
                {{"c51_erase", Params().U16(512)}});
}

// --- FX3 boot images, shaped as the controller's build tools write them

void Put32(Bytes& bytes, uint32_t value) {
  // Four bytes, least significant first.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Section {
  uint32_t address;
  uint32_t words;
};

Bytes BootImage(std::initializer_list<Section> sections, uint32_t entry, bool good_checksum = true,
                bool terminator = true) {
  // Four fixed header bytes, then for each section its word count, its load address and its words.
  Bytes image = {0x43, 0x59, 0x1C, 0xB0};
  uint32_t sum = 0;
  for (const Section& s : sections) {
    Put32(image, s.words);
    Put32(image, s.address);
    for (uint32_t i = 0; i < s.words; ++i) {
      // Words follow from address and index, modulo 2^32, so every run writes the same image, and
      // the checksum is their wrapping sum.
      const uint32_t word = 0x12345678u * (s.address + i) + i;
      Put32(image, word);
      sum += word;
    }
  }
  // A zero word closes the section list unless the seed leaves it out on purpose.
  if (terminator) Put32(image, 0);
  Put32(image, entry);
  // A bad checksum is the true sum plus one.
  Put32(image, good_checksum ? sum : sum + 1);
  return image;
}

void BootImageSeeds() {
  const char* h = "fx3_boot_image";
  // Layout is 4 + (8 + 80) + (8 + 12) + 4 + 4 + 4 = 124 bytes.
  WriteSeed(h, "two_sections", BootImage({{0x40000000, 20}, {0x40003000, 3}}, 0x40000100));
  WriteSeed(h, "wrong_checksum", BootImage({{0x40000000, 16}}, 0x40000000, false));
  WriteSeed(h, "no_terminator", BootImage({{0x40000000, 4}}, 0x40000010, true, false));
  // With no sections the image is header, terminator, entry and checksum: 16 bytes.
  WriteSeed(h, "entry_only", BootImage({}, 0x40000000));
}

// --- Firmware files and value texts (a mode byte first)

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  // Each byte is i * 7 + 3 truncated to 8 bits; for example, index 37 gives 262, stored as 6.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// A harness's head bytes, then the content.
Bytes WithHead(Bytes head, const Bytes& content) {
  // The head is taken by value, so the content is appended to the copy that is returned.
  head.reserve(head.size() + content.size());
  head.insert(head.end(), content.begin(), content.end());
  return head;
}

Bytes WithMode(uint8_t mode, const Bytes& content) {
  return WithHead({mode}, content);
}

Bytes Text(const char* text) {
  // The terminating NUL is not included.
  return Bytes(text, text + std::char_traits<char>::length(text));
}

void FirmwareFileSeeds() {
  const char* h = "firmware_file";
  WriteSeed(h, "enciphered_300_bytes", WithMode(0, sim::EncipherFirmware(Pattern(300))));
  WriteSeed(h, "enciphered_empty_payload", WithMode(0, sim::EncipherFirmware({})));
  WriteSeed(h, "plain_16_bytes", WithMode(1, Pattern(16)));
  WriteSeed(h, "pre_check_enciphered", WithMode(3, sim::EncipherFirmware(Pattern(64))));
  WriteSeed(h, "pre_check_plain", WithMode(4, Pattern(8)));
  WriteSeed(h, "hex_text_even", WithMode(5, Text("12345678")));
  WriteSeed(h, "hex_text_odd", WithMode(5, Text("123")));
  WriteSeed(h, "hex_text_dash", WithMode(5, Text("-")));
  WriteSeed(h, "sne_only", WithMode(6, Text("ABCDE1234FGH")));
  WriteSeed(h, "legacy_sn", WithMode(6, Text("0A1B2C3D")));
  WriteSeed(h, "legacy_sn_and_sne", WithMode(6, Text("0A1B2C3DKQZX70905TUV")));
  WriteSeed(h, "sensor_serial", WithMode(7, Text("SENSOR-0042")));
}

// --- Operation log archives written by the updater on a virtual API camera

class SelectedUpdater : public FW_Updater {
 public:
  // camera_id 0 selects the bench's only API camera.
  SelectedUpdater() { camera_id = 0; }
};

void OperationLogSeeds() {
  // The clock stands still while these seeds are written, so their log lines are the same in every
  // run.
  const testsupport::FixedClock clock(fuzzsupport::FixedLocalTime());
  const fuzzsupport::ApiCameraBench bench("TV450KT-LN-W");
  SelectedUpdater updater;
  updater.LogOperationMessage("Firmware Updater %s started", "V3.78");
  // Each snapshot is taken right after a message, so the second seed holds both lines.
  WriteSeed("operation_log", "updater_one_line", bench.GetFfs(FW_Updater::kOperationLogFile));
  updater.LogOperationMessage("FW prog of %s [%s] %s", "CPU1", "0123456789", "finished");
  WriteSeed("operation_log", "updater_two_lines", bench.GetFfs(FW_Updater::kOperationLogFile));
}

// --- Calibration data: seeds for every row of the compatibility table

using fuzzsupport::CalibCase;

const std::vector<CalibCase>& Cases() {
  return fuzzsupport::CalibCases();
}

// The first case of each model, by index.
std::vector<size_t> FirstCaseOfEachModel() {
  // A case is kept only if no earlier kept case has its model, so the result lists each model's
  // first row in table order.
  std::vector<size_t> first;
  for (size_t i = 0; i < Cases().size(); ++i) {
    bool seen = false;
    for (const size_t j : first) seen = seen || Cases()[j].model == Cases()[i].model;
    if (!seen) first.push_back(i);
  }
  return first;
}

std::string SeedName(const CalibCase& calib_case, const char* what) {
  // Dots and dashes become underscores; model "AB-1", version "2.0" and what "dump" give
  // "AB_1_V2_0_dump".
  std::string name = calib_case.model + "_V" + calib_case.eeprom_version + "_" + what;
  for (char& c : name)
    if (c == '.' || c == '-') c = '_';
  return name;
}

Bytes Slice(const Bytes& bytes, size_t offset, size_t size) {
  // Copies the bytes in [offset, offset + size).
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// calib_image: case, flags, page, u16 offset, bytes over the image.
Bytes ImageSeed(size_t index, uint8_t flags, uint8_t page, uint16_t offset, const Bytes& overlay) {
  // The offset is written low byte first: 0xFE00 becomes 0x00, 0xFE.
  return WithHead({static_cast<uint8_t>(index), flags, page, static_cast<uint8_t>(offset),
                   static_cast<uint8_t>(offset >> 8)},
                  overlay);
}

// A few seeds write the extraction's files, each over every page.
using namespace fuzzsupport::calib_image_flags;
constexpr uint16_t kPartition = 0xFE00;
constexpr size_t kRecordSize = 180;

Bytes Calibrated(const CalibCase& calib_case) {
  return fuzzsupport::CalibCalibratedImage(calib_case.model, calib_case.row.structure_version,
                                           calib_case.row.defaults_version);
}

void CalibImageSeeds() {
  const char* h = "calib_image";
  // Every row: its factory data with the first page calibrated.
  for (size_t i = 0; i < Cases().size(); ++i) {
    const CalibCase& c = Cases()[i];
    // Page 1, offset 0, overlaid with the first packed page of the calibrated image.
    WriteSeed(h, SeedName(c, "whole"),
              ImageSeed(i, kWhole, 1, 0, Slice(Calibrated(c), 0, c.row.packed_page_size)));
  }
  // Every model: the other size classes, a file, an erased EEPROM, a partition
  // naming the newest versions, a dump, and the upgrade to the newest firmware.
  for (const size_t i : FirstCaseOfEachModel()) {
    const CalibCase& c = Cases()[i];
    const uint32_t page = c.row.packed_page_size;
    const Bytes image = Calibrated(c);
    size_t newest = i;
    uint8_t same_model = 0;
    // newest ends at the last row of this model from i onward, and same_model counts those rows.
    for (size_t j = i; j < Cases().size(); ++j)
      if (Cases()[j].model == c.model) {
        newest = j;
        ++same_model;
      }
    // The second page of the image is overlaid at an offset of one page.
    WriteSeed(h, SeedName(c, "modes_and_partition_file"),
              ImageSeed(i, kModesAndPartition | kFromFile | kSummaryCsv, 2,
                        static_cast<uint16_t>(page), Slice(image, page, page)));
    WriteSeed(h, SeedName(c, "modes_table"),
              ImageSeed(i, kModesTable | kSummaryText, 0, 0, Slice(image, 0, 2 * page)));
    WriteSeed(h, SeedName(c, "erased"), ImageSeed(i, kWhole | kErased | kFieldFiles, 0, 0, {}));
    // The partition record comes from the newest row's defaults image rather than from this row's
    // calibrated image.
    const Bytes newest_record =
        Slice(fuzzsupport::CalibDefaultsImage(Cases()[newest]), kPartition, kRecordSize);
    WriteSeed(h, SeedName(c, "partition_of_newest"),
              ImageSeed(i, kWhole, 0, kPartition, newest_record));
    WriteSeed(h, SeedName(c, "dump"),
              ImageSeed(i, kDump | kSummaryText | kSummaryCsv | kFieldFiles, 3, kPartition,
                        Slice(image, kPartition, kRecordSize)));
    WriteSeed(h, SeedName(c, "upgrade"),
              ImageSeed(i, kWhole | kUpgrade, static_cast<uint8_t>(same_model - 1), 0,
                        Slice(image, 0, page)));
  }
}

// The summary CSV the extraction writes of a case's calibrated image, cut to the
// header and the lines of the given pages. Layouts without a summary (test
// models) get the factory forced-defaults text of TestCam01 2.0, the one CSV
// made for them.
std::string SummaryCsv(const CalibCase& c, std::initializer_list<uint32_t> pages) {
  // The scratch folder lives until the function returns and holds the CSV the converter writes.
  const fuzzsupport::ScratchDirectory scratch;
  const Bytes image = Calibrated(c);
  CalibDataStructureConverter converter;
  fuzzsupport::PrepareConverter(converter, c.model, c.cpu_version, c.cpu_version);
  converter.SetRawData(image.data(), static_cast<uint32_t>(image.size()), 1);
  converter.UnpackSensorModesData();
  const std::string file = scratch.File("summary.csv");
  try {
    // If the converter throws while writing, the fixed forced-defaults text is returned instead of
    // a cut summary.
    converter.WriteUnpackedCalibData(file.c_str(), true);
  } catch (const TextException&) {
    return kTestCam01_V2_0_ForcedDefaults;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    bool keep = header;
    for (const uint32_t p : pages) {
      char mode[16];
      // The prefix for page 2 is "0x5A02,"; a line is kept if it is the first line or starts with
      // any requested page's prefix.
      std::snprintf(mode, sizeof mode, "0x5A%02X,", p);
      keep = keep || line.starts_with(mode);
    }
    if (keep) text += line + "\n";
    // Only the first line counts as the header.
    header = false;
  }
  return text;
}

// calib_csv: case, form, first, last, the file.
Bytes CsvSeed(size_t index, uint8_t form, uint8_t first, uint8_t last, const std::string& csv) {
  return WithHead({static_cast<uint8_t>(index), form, first, last}, Text(csv.c_str()));
}

void CalibCsvSeeds() {
  const char* h = "calib_csv";
  static const char* const kForms[] = {"insert", "patch", "range", "list"};
  for (size_t i = 0; i < Cases().size(); ++i) {
    const CalibCase& c = Cases()[i];
    // Forms cycle by row index; row 5 gets form 1, "patch".
    const uint8_t form = static_cast<uint8_t>(i % 4);
    WriteSeed(h, SeedName(c, kForms[form]), CsvSeed(i, form, 1, 2, SummaryCsv(c, {1})));
  }
  // The shapes of edited files: bit lines, specific fields, a byte-order mark
  // and LF ends, values that are no numbers, pages past the table.
  const size_t tv450 = FirstCaseOfEachModel()[3];
  const size_t tv620 = FirstCaseOfEachModel().back();
  // The UTF-8 byte order mark put before the header line.
  const char* bom = "\xEF\xBB\xBF";
  WriteSeed(h, "edits_bits_and_bom",
            CsvSeed(tv450, 2, 0, 3,
                    std::string(bom) + "Mode ID,Name,Value,Unit\n0x5A00,297 PGA_GAIN_T,1.4,x\n"
                                       "0x5A01,269 CNT_INT_T::3,0,\n0x5A02, 51 VRAMP_SLOPE::0,1,\n"
                                       "0x5B00,VRD,1.5,V\n0x5A03,VRD,1.234,V\n"));
  WriteSeed(
      h, "edits_not_numbers",
      CsvSeed(tv450, 0, 0, 0, "Mode ID,Name,Value,Unit\r\n0x5A00,VRD,abc,V\r\n0x5Azz,VRD,1,V\r\n"));
  WriteSeed(h, "edits_page_past_the_table",
            CsvSeed(tv450, 1, 0, 0,
                    "Mode ID,Name,Value,Unit\r\n0x5A7F,VRD,1.1,V\r\n"
                    "0x5A80,VRD,1.2,V\r\n"));
  // As spreadsheets save them: ";" with decimal commas, quoted cells, CR line
  // ends; and values their fields cannot hold.
  WriteSeed(h, "spreadsheet_semicolon",
            CsvSeed(tv450, 1, 0, 0,
                    "Mode ID;Name;Value;Unit\n0x5A00;VRD;1,51;V\n0x5A00;51 VRAMP_SLOPE;33;x\n"));
  WriteSeed(h, "spreadsheet_quoted_cr",
            CsvSeed(tv450, 0, 0, 0,
                    "\"Mode ID\",\"Name\",\"Value\",\"Unit\"\r\"0x5A00\",\" 51 VRAMP_SLOPE\",33,"
                    "\"x\"\r0x5A01,\"297 PGA_GAIN_T\",\"1.6\",x\r"));
  WriteSeed(h, "values_out_of_range",
            CsvSeed(tv450, 2, 0, 3,
                    "Mode ID,Name,Value,Unit\r\n0x5A00,VRD,1.2,V\r\n0x5A01,VRD,1510,V\r\n"
                    "0x5A02,VRD,1,48\r\n"));
  WriteSeed(h, "specific_fields",
            CsvSeed(tv620, 3, 0, 5,
                    "Mode ID,Name,Value,Unit\r\n0x5A00,IMG_CTRL.FLIP_H,1,\r\n"
                    "0x5A05,IMG_CTR2.ADC_10B,1,\r\n0x5A00,IMG_CTRL,0x00F0,\r\n"
                    "0x5A05,VTX_LOW,-1.35,V\r\n"));
}

// calib_forced_defaults: the step, then the text: the first lines of the
// target version's summary CSV, as the factory texts are made.
void CalibForcedDefaultsSeeds() {
  const char* h = "calib_forced_defaults";
  // step only advances for rows with an update procedure, so those seeds are numbered 0, 1, 2, …
  // without gaps.
  uint8_t step = 0;
  for (const CalibCase& c : Cases()) {
    if (c.row.update_procedure == nullptr) continue;
    std::string text;
    std::istringstream lines(SummaryCsv(c, {0, 2}));
    std::string line;
    // At most 12 lines, each re-ended with CR LF, whatever line ends the summary used.
    for (int n = 0; n < 12 && std::getline(lines, line); ++n) text += line + "\r\n";
    WriteSeed(h, SeedName(c, "step"), WithHead({step++}, Text(text.c_str())));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Without exactly one argument the maker prints its usage and exits with status 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_maker CORPUS_DIR\n");
    return 2;
  }
  g_corpus = argv[1];
  // Each writer fills its own harness folders; the transport and MCU writers also stop the maker
  // when a recording does not replay.
  TransportSeeds();
  McuSeeds();
  BootImageSeeds();
  FirmwareFileSeeds();
  OperationLogSeeds();
  CalibImageSeeds();
  CalibCsvSeeds();
  CalibForcedDefaultsSeeds();
  return 0;
}
