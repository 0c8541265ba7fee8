/*
 * Decodes a fuzzer input into a session head (a flags byte, a lock byte and up to eight calls,
 * each an operation byte plus eight parameter bytes) and runs those calls against a CameraFW on
 * whatever USB driver is installed. Each operation function reads its own fields from its call's
 * parameter bytes and sizes heap buffers to exactly the requested length. It then passes them to
 * one CameraFW or u3VrReq entry point. Where a transfer reports a received count, that count is
 * checked against the buffer, and CheckFailed aborts when it exceeds it. RunScriptedSession reads
 * the head and installs a ScriptedUsbDriver only for the duration of Run. It then checks that the
 * driver is quiescent. The two tables map operation bytes to functions, modulo their size, and the
 * seed maker finds entries by name and writes the same head with Bytes.
 */
#include "fuzz/support/CameraSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/usb3/Usb3Device.h"
#include "fuzz/support/FuzzEnvironment.h"

namespace fuzzsupport {

using testsupport::ScopedUsbDriver;
using testsupport::ScriptedCameraSetup;
using testsupport::ScriptedUsbDriver;

namespace {

// Lengths stay below these so that one input runs in milliseconds; they still
// reach past every block, piece and packet size of the transfers.
constexpr uint32_t kFlashLengthMax = 4096;
constexpr uint32_t kRequestLengthMax = 1100;
// The microcontroller and C51 limits bound every length parameter of those channels, so a 16-bit
// length field never asks for more than these many bytes.
constexpr uint32_t kMcuLengthMax = 2048;
constexpr uint32_t kC51LengthMax = 1600;

// A heap buffer of exactly `length` bytes, so that the address sanitizer sees
// a write past its end. Filled with a pattern for the operations that send it.
std::vector<uint8_t> Buffer(uint32_t length, uint8_t fill = 0) {
  return std::vector<uint8_t>(length, fill);
}

// --- Transport, controller, serial flash and FPGA registers

void CpuVersion(CameraFW& camera, ByteReader&) {
  camera.GetCpuVersion();
}

void ReadFlash(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U32();
  // The length field is reduced modulo kFlashLengthMax + 1, giving 0 to 4096 bytes. For example, a
  // field of 5000 reads 5000 % 4097 = 903 bytes.
  std::vector<uint8_t> buffer = Buffer(p.U16() % (kFlashLengthMax + 1));
  camera.ReadDeviceInfo(address, buffer.data(), static_cast<uint32_t>(buffer.size()),
                        CameraFW::kTargetFlash);
}

void ReadFpga(CameraFW& camera, ByteReader& p) {
  const uint8_t reg = p.U8();
  // A register read is 0 to 5 bytes long. For example, a length byte of 17 reads 17 % 6 = 5 bytes.
  std::vector<uint8_t> buffer = Buffer(p.U8() % 6);
  camera.ReadDeviceInfo(reg, buffer.data(), static_cast<uint32_t>(buffer.size()),
                        CameraFW::kTargetFpga);
}

void WriteFlash(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U32();
  // Fields are read in order: address, then a length of 0 to 512, then one fill byte for every
  // data byte.
  const uint32_t length = p.U16() % 513;
  const std::vector<uint8_t> data = Buffer(length, p.U8());
  camera.WriteSPI(address, data.data(), length, CameraFW::kTargetFlash);
}

void WriteFpga(CameraFW& camera, ByteReader& p) {
  const uint8_t reg = p.U8();
  // At most 5 value bytes, so the register, length and value (1 + 1 + 5) fit in the 8 parameter
  // bytes.
  const uint32_t length = p.U8() % 6;
  const std::vector<uint8_t> data = p.Bytes(length);
  std::vector<uint8_t> value = Buffer(length);
  // The value bytes are copied into a buffer of exactly `length` bytes, so the sanitizer guards
  // the write's real extent.
  std::copy(data.begin(), data.end(), value.begin());
  camera.WriteSPI(reg, value.data(), length, CameraFW::kTargetFpga);
}

void SectorErase(CameraFW& camera, ByteReader& p) {
  // The sector number is the raw parameter byte, 0 to 255, with no reduction.
  camera.SectorErase(p.U8());
}

void WaitReady(CameraFW& camera, ByteReader&) {
  camera.WaitOpenReady();
}

void Reset(CameraFW& camera, ByteReader&) {
  camera.ResetDevice();
}

void RequestRead(CameraFW& camera, ByteReader& p) {
  const uint8_t code = p.U8();
  const uint16_t value = p.U16();
  // Parameter layout is code (1), value (2), length (2) and lock byte (1), six of the eight bytes.
  std::vector<uint8_t> buffer = Buffer(p.U16() % (kRequestLengthMax + 1));
  const bool take_lock = (p.U8() & 1) != 0;
  // An empty buffer is passed as nullptr with length 0, which exercises the no-data path of the
  // request.
  u3VrReq(camera.GetDevice(), code, value, 0, buffer.empty() ? nullptr : buffer.data(),
          static_cast<uint32_t>(buffer.size()), false, take_lock);
}

void RequestWrite(CameraFW& camera, ByteReader& p) {
  const uint8_t code = p.U8();
  const uint16_t value = p.U16();
  const std::vector<uint8_t> data = Buffer(p.U16() % (kRequestLengthMax + 1), 0x5A);
  const bool take_lock = (p.U8() & 1) != 0;
  u3VrReq(camera.GetDevice(), code, value, 0, data.empty() ? nullptr : data.data(),
          static_cast<uint32_t>(data.size()), take_lock);
}

void BulkBid(CameraFW& camera, ByteReader& p) {
  const uint8_t code = p.U8();
  // The send side always has 1 to 1100 bytes, while the receive side may be empty. For example,
  // send field 9 gives 10 bytes and receive field 260 gives 260 bytes.
  const std::vector<uint8_t> send = Buffer(1 + p.U16() % kRequestLengthMax, 0xA5);
  std::vector<uint8_t> receive = Buffer(p.U16() % (kRequestLengthMax + 1));
  const bool take_lock = (p.U8() & 1) != 0;
  uint32_t received = 0;
  // The received count is only checked when the call returns 0; on a failure the count is ignored.
  if (u3VrReqBulkBid(camera.GetDevice(), code, 0, 0, send.data(),
                     static_cast<uint32_t>(send.size()), receive.empty() ? nullptr : receive.data(),
                     static_cast<uint32_t>(receive.size()), &received, take_lock) == 0 &&
      received > receive.size()) {
    CheckFailed("u3VrReqBulkBid reports %u bytes received into %zu", received, receive.size());
  }
}

void Reopen(CameraFW& camera, ByteReader&) {
  // Close and open run on the same CameraFW object, so the second open starts from whatever state
  // the first session left.
  camera.CloseCamera();
  camera.OpenCamera();
}

// --- Microcontroller channels

void C2PageErase(CameraFW& camera, ByteReader& p) {
  camera.c2iPageErase(p.U8());
}

void C2Read(CameraFW& camera, ByteReader& p) {
  // The C2 address is a 16-bit field widened to 32 bits, and the length is 0 to 2048 bytes.
  const uint32_t address = p.U16();
  std::vector<uint8_t> buffer = Buffer(p.U16() % (kMcuLengthMax + 1));
  camera.c2iRead(address, buffer.data(), static_cast<uint32_t>(buffer.size()), (p.U8() & 1) != 0);
}

void C2Write(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U16();
  const std::vector<uint8_t> data = Buffer(p.U16() % (kMcuLengthMax + 1), 0x3C);
  camera.c2iWrite(address, data.data(), static_cast<uint32_t>(data.size()), (p.U8() & 1) != 0);
}

void Stm32Erase(CameraFW& camera, ByteReader& p) {
  // The sector is 0 to 7; the next byte's low bit is the last argument of cpu2PageErase.
  const uint32_t sector = p.U8() % 8;
  camera.cpu2PageErase(sector, (p.U8() & 1) != 0);
}

void Stm32Read(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U32();
  std::vector<uint8_t> buffer = Buffer(p.U16() % (kMcuLengthMax + 1));
  camera.cpu2Read(address, buffer.data(), static_cast<uint32_t>(buffer.size()), (p.U8() & 1) != 0);
}

void Stm32Write(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U32();
  const std::vector<uint8_t> data = Buffer(p.U16() % (kMcuLengthMax + 1), 0xC3);
  camera.cpu2Write(address, data.data(), static_cast<uint32_t>(data.size()), (p.U8() & 1) != 0);
}

void Stm32Reset(CameraFW& camera, ByteReader&) {
  camera.cpu2SetToReset();
}

void Stm32Version(CameraFW& camera, ByteReader&) {
  camera.GetStm32FirmwareVersion();
}

void Stm32Sid(CameraFW& camera, ByteReader& p) {
  // An SID buffer of 0 to 15 bytes; zero length passes nullptr.
  std::vector<uint8_t> buffer = Buffer(p.U8() % 16);
  camera.GetSID_From_STM32F4XX(buffer.empty() ? nullptr : buffer.data(),
                               static_cast<uint32_t>(buffer.size()));
}

void C51Erase(CameraFW& camera, ByteReader& p) {
  camera.c51Erase(p.U16());
}

void C51WriteFlash(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U16();
  const std::vector<uint8_t> data = Buffer(p.U16() % (kC51LengthMax + 1), 0x96);
  camera.c51WriteFlash(address, data.data(), static_cast<uint32_t>(data.size()));
}

void C51ReadFlash(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U16();
  std::vector<uint8_t> buffer = Buffer(p.U16() % (kC51LengthMax + 1));
  camera.c51ReadFlash(address, buffer.data(), static_cast<uint32_t>(buffer.size()));
}

void C51WriteEeprom(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U16();
  const std::vector<uint8_t> data = Buffer(p.U16() % (kC51LengthMax + 1), 0x69);
  camera.WriteEepromC51_TR(address, data.data(), static_cast<uint32_t>(data.size()));
}

void C51ReadEeprom(CameraFW& camera, ByteReader& p) {
  const uint32_t address = p.U16();
  std::vector<uint8_t> buffer = Buffer(p.U16() % (kC51LengthMax + 1));
  camera.ReadEepromC51_TR(address, buffer.data(), static_cast<uint32_t>(buffer.size()));
}

void C51FlashVersion(CameraFW& camera, ByteReader&) {
  camera.GetC51FlashVersion();
}

void C51EepromVersion(CameraFW& camera, ByteReader&) {
  camera.GetC51EepromVersion();
}

void TrTransfer(CameraFW& camera, ByteReader& p) {
  // Only the low bit chooses the kind. Kind 0 sends 0 to 799 bytes and receives nothing, and kind
  // 1 receives 0 to 1599 bytes. The single length field sits at the same offset for both kinds.
  const uint16_t kind = p.U8() & 1;
  const std::vector<uint8_t> send = Buffer(kind == 0 ? p.U16() % 800 : 0, 0x11);
  std::vector<uint8_t> receive = Buffer(kind == 1 ? p.U16() % 1600 : 0);
  uint32_t received = 0;
  if (camera.USB_TR_SendCommand(kind, send.empty() ? nullptr : send.data(),
                                static_cast<uint32_t>(send.size()),
                                receive.empty() ? nullptr : receive.data(),
                                static_cast<uint32_t>(receive.size()), &received) == 0 &&
      received > receive.size()) {
    CheckFailed("USB_TR_SendCommand reports %u bytes received into %zu", received, receive.size());
  }
}

void TrTransaction(CameraFW& camera, ByteReader& p) {
  // The packet always has 1 to 700 bytes; capacity and room are each 0 to 2047, and tries is 0 to
  // 3.
  const std::vector<uint8_t> packet = Buffer(1 + p.U16() % 700, 0xE0);
  const uint32_t capacity = p.U16() % kMcuLengthMax;
  const uint32_t room = p.U16() % kMcuLengthMax;
  const uint32_t tries = p.U8() % 4;
  // The reply goes into `room` bytes, whatever capacity the MCU is told.
  std::vector<uint8_t> reply = Buffer(std::min(room, capacity));
  uint32_t length = 0;
  // As in BulkBid, the reported length is only checked after a call that returns 0.
  if (camera.TrMcuTransaction(packet.data(), static_cast<uint32_t>(packet.size()),
                              reply.empty() ? nullptr : reply.data(), capacity, tries, &length,
                              room) == 0 &&
      length > reply.size()) {
    CheckFailed("TrMcuTransaction reports %u bytes into %zu", length, reply.size());
  }
}

}  // namespace

// The count byte is reduced modulo kMaxOperations + 1, so 20 gives 2 calls; each call then
// consumes nine bytes of the input.
CameraSession CameraSession::Read(ByteReader& input) {
  CameraSession session;
  session.flags = input.U8();
  session.lock = input.U8();
  const size_t count = input.U8() % (kMaxOperations + 1);
  for (size_t i = 0; i < count; ++i) {
    CameraCall call;
    call.operation = input.U8();
    for (uint8_t& byte : call.parameters) byte = input.U8();
    session.calls.push_back(call);
  }
  return session;
}

std::vector<uint8_t> CameraSession::Bytes() const {
  // The count byte is the number of calls, which Read takes back unchanged while there are at most
  // kMaxOperations.
  std::vector<uint8_t> bytes = {flags, lock, static_cast<uint8_t>(calls.size())};
  for (const CameraCall& call : calls) {
    bytes.push_back(call.operation);
    bytes.insert(bytes.end(), call.parameters.begin(), call.parameters.end());
  }
  return bytes;
}

ScriptEnd CameraSession::End() const {
  // Bit 4 of the flags decides whether the scripted camera keeps accepting requests or disappears
  // once its script is used up.
  return (flags & kAcceptAllFlag) != 0 ? ScriptEnd::kAcceptAll : ScriptEnd::kGone;
}

void CameraSession::Run(const std::vector<CameraOperation>& table) const {
  CameraFW camera;
  camera.SetBulkRequests(1);
  // Bit 3 of the flags sets CCD mode before the open, so the open itself already runs in that
  // mode.
  camera.SetCcdMode((flags & kCcdFlag) != 0 ? 1 : 0);
  try {
    // If the open throws, the session runs no calls and returns without calling CloseCamera.
    camera.OpenCamera();
  } catch (const TextException&) {
    return;
  }
  for (const CameraCall& call : calls) {
    // Each call gets its own reader over its 8 bytes, so an operation that reads fewer bytes
    // cannot shift the next call's fields.
    ByteReader parameters(call.parameters.data(), call.parameters.size());
    try {
      // The operation byte picks an entry modulo the table size. With the 12 transport operations,
      // byte 13 runs index 1, read_flash.
      table[call.operation % table.size()].run(camera, parameters);
    } catch (const TextException&) {
      // The updater reports the error and closes the camera; here the next
      // operation goes on with what the failure left.
    }
  }
  camera.CloseCamera();
}

void RunScriptedSession(const uint8_t* data, size_t size,
                        const std::vector<CameraOperation>& table) {
  ByteReader input(data, size);
  const CameraSession session = CameraSession::Read(input);
  // The driver is built after Read, so input.Rest() is exactly the bytes after the session head.
  ScriptedUsbDriver driver(ScriptedCameraSetup::FromBytes(session.flags, session.lock),
                           input.Rest(), session.End());
  {
    // The inner scope uninstalls the driver before CheckQuiescent runs.
    const ScopedUsbDriver installed(driver);
    session.Run(table);
  }
  driver.CheckQuiescent();
}

const std::vector<CameraOperation>& TransportOperations() {
  // The table is built once per process. Its order defines the indices that seeds store, so
  // reordering it changes what existing seeds run.
  static const std::vector<CameraOperation> table = {
      {"cpu_version", CpuVersion},     {"read_flash", ReadFlash}, {"read_fpga", ReadFpga},
      {"write_flash", WriteFlash},     {"write_fpga", WriteFpga}, {"sector_erase", SectorErase},
      {"wait_ready", WaitReady},       {"reset", Reset},          {"request_read", RequestRead},
      {"request_write", RequestWrite}, {"bulk_bid", BulkBid},     {"reopen", Reopen},
  };
  return table;
}

const std::vector<CameraOperation>& McuOperations() {
  // The same rule applies here: entry order fixes each name's index in recorded seeds.
  static const std::vector<CameraOperation> table = {
      {"c2_page_erase", C2PageErase},
      {"c2_read", C2Read},
      {"c2_write", C2Write},
      {"stm32_erase", Stm32Erase},
      {"stm32_read", Stm32Read},
      {"stm32_write", Stm32Write},
      {"stm32_reset", Stm32Reset},
      {"stm32_version", Stm32Version},
      {"stm32_sid", Stm32Sid},
      {"c51_erase", C51Erase},
      {"c51_write_flash", C51WriteFlash},
      {"c51_read_flash", C51ReadFlash},
      {"c51_write_eeprom", C51WriteEeprom},
      {"c51_read_eeprom", C51ReadEeprom},
      {"c51_flash_version", C51FlashVersion},
      {"c51_eeprom_version", C51EepromVersion},
      {"tr_transfer", TrTransfer},
      {"tr_transaction", TrTransaction},
  };
  return table;
}

uint8_t OperationIndex(const std::vector<CameraOperation>& table, const char* name) {
  // A linear search by exact name; the first match's position is returned as a byte.
  for (size_t i = 0; i < table.size(); ++i)
    if (std::strcmp(table[i].name, name) == 0) return static_cast<uint8_t>(i);
  // CheckFailed never returns, so the function needs no return after the loop.
  CheckFailed("no camera operation %s", name);
}

}  // namespace fuzzsupport
