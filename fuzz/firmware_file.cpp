// Firmware sources: a file read by FirmwareFile (enciphered binary with its
// checksum trailer, plain binary, Intel HEX, and the executor's pre-check), or
// a value text given in place of a file name (hex bytes, SN/SNE, sensor serial).
//
// Input: a mode byte, then the file's bytes or the text (up to a zero byte).
// The deciphering is checked against the bench tool's enciphering, written
// independently: a file is accepted exactly when enciphering what was read
// gives the file back.

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/FW_Updater.h"
#include "firmware/update/fw_update_lib/FirmwareFile.h"
#include "firmware/update/fw_update_lib/SerialNumber.h"
#include "fuzz/support/FuzzEnvironment.h"
#include "simulator/FirmwareCipher.h"
#include "tests/support/ByteReader.h"

namespace {

enum Mode : uint8_t {
  kEncipheredBinary,
  kPlainBinary,
  kHex,
  kPreCheck,
  kPlainPreCheck,
  kHexText,  // the modes from here read a text
  kSnSneText,
  kSensorSerialText,
  kModeCount,
};

[[noreturn]] void Fail(const char* what) {
  fuzzsupport::CheckFailed("%s: %s", "firmware file", what);
}

// The firmware file: a memory file reached by its /proc path, rewritten per input.
int g_file = -1;
std::string g_path;

void PutFile(const std::vector<uint8_t>& bytes) {
  if (ftruncate(g_file, 0) != 0 ||
      pwrite(g_file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    Fail("cannot write the memory file");
}

// Every byte the record says it holds, read once: a size larger than the buffer
// is a read past its end.
uint32_t Touch(const uint8_t* data, uint32_t size) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < size; ++i) sum += data[i];
  return sum;
}

bool Load(FirmwareFile& file, bool plain, bool hex) {
  file.Reset();
  if (plain) file.SetPlainFile();
  if (hex) file.SetHexFormat();
  try {
    return file.LoadFile(g_path.c_str());
  } catch (const TextException&) {
    return false;
  }
}

void EncipheredBinary(const std::vector<uint8_t>& bytes) {
  FirmwareFile file;
  if (!Load(file, false, false)) {
    if (bytes.size() >= FirmwareFile::kTrailerSize) Fail("a file of 4 bytes or more not loaded");
    return;
  }
  const bool verified = file.VerifyChecksum();
  if (file.GetPayloadSize() != bytes.size() - FirmwareFile::kTrailerSize) Fail("payload size");
  const uint8_t* data = file.GetData();
  Touch(data, file.GetSize());
  const std::vector<uint8_t> plain(data, data + file.GetPayloadSize());
  if ((sim::EncipherFirmware(plain) == bytes) != verified)
    Fail(verified ? "accepted a file the cipher does not give" : "refused a well-enciphered file");
}

void PlainBinary(const std::vector<uint8_t>& bytes) {
  FirmwareFile file;
  if (!Load(file, true, false)) {
    if (bytes.size() >= FirmwareFile::kTrailerSize)
      Fail("a plain file of 4 bytes or more not loaded");
    return;
  }
  if (!file.VerifyChecksum()) Fail("a plain file failed its checksum");
  if (file.GetPayloadSize() != bytes.size() ||
      std::memcmp(file.GetData(), bytes.data(), bytes.size()) != 0)
    Fail("a plain file read differently");
}

void Hex() {
  FirmwareFile file;
  if (!Load(file, true, true)) return;
  if (!file.VerifyChecksum()) Fail("a HEX file failed its checksum");
  // No record reaches past the largest target.
  if (file.GetSize() < FirmwareFile::kTrailerSize ||
      file.GetSize() > FirmwareFile::kHexAddressLimit + FirmwareFile::kTrailerSize)
    Fail("HEX size outside the image");
  // The bytes after the highest one a record gives are erased.
  const uint8_t* end = file.GetData() + file.GetSize();
  for (const uint8_t* byte = end - FirmwareFile::kTrailerSize; byte < end; ++byte)
    if (*byte != 0xFF) Fail("HEX image does not end in erased bytes");
  if (file.GetSize() > FirmwareFile::kTrailerSize &&
      static_cast<uint32_t>(file.GetLowestAddress()) >= file.GetSize())
    Fail("lowest address past the data");
  Touch(file.GetData(), file.GetSize());
}

void PreCheck(const std::vector<uint8_t>& bytes, bool plain) {
  FW_Updater updater;
  updater.SetFirmwareType(FW_TYPE_CPU1);
  updater.SetFileName(g_path.c_str());
  if (plain) updater.SetPlainFile();
  bool accepted = false;
  try {
    accepted = updater.CheckFileChecksum();
  } catch (const TextException&) {
  }
  bool expected = bytes.size() >= FirmwareFile::kTrailerSize;
  if (expected && !plain) {
    FirmwareFile file;
    Load(file, false, false);
    file.VerifyChecksum();
    const std::vector<uint8_t> read(file.GetData(), file.GetData() + file.GetPayloadSize());
    expected = sim::EncipherFirmware(read) == bytes;
  }
  if (accepted != expected) Fail("the pre-check disagrees with the cipher");
}

bool AllHex(const std::string& text) {
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

void HexText(const std::string& text) {
  FirmwareFile file;
  file.SetPlainFile();
  // Only hex digits make a value ("-" is the empty one); anything else is refused.
  bool refused = false;
  try {
    ParseHexFromStringToBuffer(file, text.c_str());
  } catch (const TextException&) {
    refused = true;
  }
  if (refused != (text != "-" && !AllHex(text))) Fail("hex text refused wrongly");
  if (refused) return;
  const uint32_t expected = text == "-" ? 0 : static_cast<uint32_t>((text.size() + 1) / 2);
  if (file.GetPayloadSize() != expected) Fail("hex text size");
  Touch(file.GetData(), file.GetPayloadSize());
  // Whole bytes read most significant first come back as the same digits.
  if (text.size() % 2 == 0 && text != "-") {
    std::string back;
    for (uint32_t i = expected; i > 0; --i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", file.GetData()[i - 1]);
      back += pair;
    }
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (back != lower) Fail("hex text read differently");
  }
}

// The text of an SNE that packs and unpacks unchanged: decimal digits whose
// numbers fit their fields.
bool RoundTrips(const std::string& sne) {
  for (size_t i = 5; i < 9; ++i)
    if (std::isdigit(static_cast<unsigned char>(sne[i])) == 0) return false;
  return std::stoi(sne.substr(7, 2)) <= 63;
}

void SnSneText(const std::string& text) {
  FirmwareFile file;
  file.SetPlainFile();
  try {
    ParseSnSneFromStringToBuffer(file, text.c_str());
  } catch (const TextException&) {
    return;
  }
  const uint32_t size = file.GetPayloadSize();
  if (size != (text.size() == 8 ? 4u : 12u)) Fail("SN/SNE size");
  const uint8_t* data = file.GetData();
  Touch(data, size);
  if (text.size() == 8 || text.size() == 20) {
    const std::string legacy = text.substr(0, 8);
    if (AllHex(legacy) && ReadLe32(data) != std::strtoul(legacy.c_str(), nullptr, 16))
      Fail("legacy serial read differently");
  }
  if (text.size() == 12 || text.size() == 20) {
    const std::string sne = text.substr(text.size() - 12);
    PackedSerialNumber packed;
    std::memcpy(packed.data(), data + 4, packed.size());
    if (RoundTrips(sne) && SerialNumberToText(packed) != sne) Fail("SNE does not come back");
  }
}

void SensorSerialText(const std::string& text) {
  FirmwareFile file;
  file.SetPlainFile();
  SSnFromNameToBuffer(file, text.c_str());
  if (file.GetPayloadSize() != text.size() ||
      std::memcmp(file.GetData(), text.c_str(), text.size() + 1) != 0)
    Fail("sensor serial read differently");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  g_file = memfd_create("firmware", MFD_CLOEXEC);
  if (g_file < 0) Fail("no memory file");
  g_path = "/proc/self/fd/" + std::to_string(g_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::ByteReader input(data, size);
  const uint8_t mode = input.U8() % kModeCount;
  if (mode >= kHexText) {
    const std::string text = input.RestAsText();
    if (mode == kHexText) HexText(text);
    if (mode == kSnSneText) SnSneText(text);
    if (mode == kSensorSerialText) SensorSerialText(text);
    return 0;
  }
  const std::vector<uint8_t> bytes = input.Rest();
  PutFile(bytes);
  if (mode == kEncipheredBinary) EncipheredBinary(bytes);
  if (mode == kPlainBinary) PlainBinary(bytes);
  if (mode == kHex) Hex();
  if (mode == kPreCheck) PreCheck(bytes, false);
  if (mode == kPlainPreCheck) PreCheck(bytes, true);
  return 0;
}
