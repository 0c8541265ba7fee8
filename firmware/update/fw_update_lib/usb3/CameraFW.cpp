// CameraFW: connection, restart, controller version, serial flash and FPGA
// registers.

#include "firmware/update/fw_update_lib/usb3/CameraFW.h"

#include <algorithm>
#include <cstdio>

#include "common/little_endian.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/TracePrint.h"
#include "firmware/update/fw_update_lib/usb3/Fx3BootLoader.h"
#include "firmware/update/fw_update_lib/usb3/SequenceLock.h"
#include "firmware/update/fw_update_lib/usb3/VendorRequests.h"
#include "platform/clock.h"

namespace {

// Serial flash commands.
constexpr uint8_t kFlashPageProgram = 0x02;
constexpr uint8_t kFlashRead = 0x03;
constexpr uint8_t kFlashWriteDisable = 0x04;
constexpr uint8_t kFlashReadStatus = 0x05;
constexpr uint8_t kFlashWriteEnable = 0x06;
constexpr uint8_t kFlashSectorErase = 0xD8;
// kFlashBusy is the bit of the flash status register that both waits poll: the page-program wait
// on generation A and the sector-erase wait.
constexpr uint8_t kFlashBusy = 0x01;

constexpr uint32_t kOldBlock = 64;  // block of generation A transfers and B writes
constexpr uint32_t kFlashPageSize = 256;
// The generation A page-program wait is bounded by this count of status reads. The sector erase is
// bounded by kEraseTimeoutMs instead.
constexpr int kMaxStatusReads = 300;
constexpr uint64_t kEraseTimeoutMs = 10000;
// Registers run from 0 to 0x7F, so the number fits in the seven bits below the 0x80 flag that
// WriteFpgaSequence ORs in.
constexpr uint8_t kMaxRegister = 0x7F;

// The flash command word: the command byte, then the 24-bit address most
// significant byte first.
void CommandWord(uint8_t command, uint32_t address, uint8_t word[4]) {
  // Example: CommandWord(kFlashRead, 0x012345, w) gives {0x03, 0x01, 0x23, 0x45}. The casts drop
  // any address bits above the low 24.
  word[0] = command;
  word[1] = static_cast<uint8_t>(address >> 16);
  word[2] = static_cast<uint8_t>(address >> 8);
  word[3] = static_cast<uint8_t>(address);
}

}  // namespace

CameraFW::~CameraFW() {
  // CloseCamera only calls CloseDeviceUSB30 for driver 0 or the zelvix driver.
  CloseCamera();
}

int32_t CameraFW::GetCameraOnBusCount() {
  // Driver 0 counts as the zelvix driver here, as it does in OpenCamera. Any other value throws.
  if (driver_ != 0 && driver_ != USB3_DRV_ZELVIX_USB)
    throw TextException("CameraFW::GetCameraOnBusCount: Invalid driver selected");
  return GetNumberOfDevicesUSB30();
}

void CameraFW::PinCamera() {
  // pinned_ is set only when the identity lookup returns 0. Otherwise it is cleared, and
  // OpenCamera then opens camera_index_ as it stands.
  pinned_ = GetDeviceIdentityUSB30(camera_index_, pinned_path_, pinned_location_) == 0;
}

int32_t CameraFW::FindPinnedCamera() {
  const int32_t count = GetNumberOfDevicesUSB30();
  int32_t by_location = -1;
  int32_t same_location = 0;
  // An exact path match returns at once, even when location matches were already counted.
  for (int32_t i = 0; i < count; ++i) {
    std::string path;
    std::string location;
    // A device whose identity cannot be read is skipped and does not count toward the location
    // matches.
    if (GetDeviceIdentityUSB30(i, path, location) != 0) continue;
    if (path == pinned_path_) return i;
    // A camera that restarts into other firmware may come back under another
    // device path, but on the same port. A location that is not unique (the
    // location information of two hubs' ports) names no camera.
    if (!pinned_location_.empty() && location == pinned_location_) {
      by_location = i;
      ++same_location;
    }
  }
  // Example: with no path match, locations that match at indices 2 and 5 give same_location 2 and
  // a result of -1, while one match at index 3 returns 3. An empty pinned_location_ never matches,
  // so only the path can find the camera.
  return same_location == 1 ? by_location : -1;
}

void CameraFW::OpenCamera() {
  // device_ is reset before any check below can throw, so after a failed open IsCameraOpen reports
  // false.
  device_.reset();  // callers close a held device first
  const int32_t driver = driver_ == 0 ? USB3_DRV_ZELVIX_USB : driver_;
  if (driver != USB3_DRV_ZELVIX_USB) throw TextException("Unknown driver");
  // When the camera is pinned, camera_index_ is overwritten with the index it has now, and it
  // keeps that value after the open.
  if (pinned_) {
    const int32_t index = FindPinnedCamera();
    if (index < 0) throw TextException("Can not open USB3 device using zelvix driver");
    camera_index_ = index;
  }
  device_ = OpenDeviceUSB30(camera_index_);
  if (!device_) throw TextException("Can not open USB3 device using zelvix driver");
  // Clearing mcu_failing_ makes the 30 s give-up count of the C51 transactions start afresh for
  // this device.
  mcu_failing_ = false;
  // bulk_requests_ is copied into the device at each open, so SetBulkRequests takes effect at the
  // next OpenCamera.
  device_->bulk_requests = bulk_requests_;
}

void CameraFW::CloseCamera() {
  if (device_ && (driver_ == 0 || driver_ == USB3_DRV_ZELVIX_USB)) CloseDeviceUSB30(device_);
}

bool CameraFW::WaitOpenReady() {
  // These requests run outside a SequenceLock and pass true as the last argument, where Request,
  // used inside a held lock, passes false. A failed ping waits 100 ms, closes the camera and
  // reports not ready.
  if (u3VrReq(device_.get(), VR_PING, 0, 0, nullptr, 0, true, true) != 0) {
    platform::SleepMs(100);
    CloseCamera();
    return false;
  }
  uint8_t ready = 0;
  // A failed request or a zero ready byte also returns false, but unlike a failed ping it leaves
  // the camera open.
  if (u3VrReq(device_.get(), VR_GET_READY, 0, 0, &ready, 1, false, true) != 0 || ready == 0)
    return false;
  std::printf("Waiting for opendevice - open ready\n");
  return true;
}

void CameraFW::ResetDevice() {
  // The request's result is ignored, so ResetDevice never throws.
  u3VrReq(device_.get(), VR_RESET, 0, 0, nullptr, 0, false, true);
}

uint16_t CameraFW::GetCpuVersion() {
  uint8_t version[2] = {0, 0};
  if (u3VrReq(device_.get(), VR_GET_FW_VERSION, 0, 0, version, 2, false, true) != 0)
    throw TextException("Error getting CPU version");
  // The two bytes are taken little-endian. Example: {0x06, 0x02} gives 0x0206.
  return static_cast<uint16_t>(version[1] << 8 | version[0]);
}

void CameraFW::LoadFW_From_Buffer(const uint8_t* image, uint32_t length) {
  // The :: prefix calls the free function of the same name rather than this member.
  if (::LoadFW_From_Buffer(device_.get(), image, length) != 0)
    throw TextException("Error loading emergency FW");
}

CameraFW::Generation CameraFW::ControllerGeneration() const {
  const uint8_t minor = device_ ? device_->fw_version[0] : 0;
  const uint8_t major = device_ ? device_->fw_version[1] : 0;
  // The version digits are compared as hex. Examples: 02.06 is A, 02.07 is B, 04.21 is B and 04.22
  // is C. With no device open both bytes read 0, which gives A.
  if (major < 2 || (major == 2 && minor <= 6)) return Generation::kA;
  if (major < 4 || (major == 4 && minor <= 0x21)) return Generation::kB;
  return Generation::kC;
}

uint32_t CameraFW::FlashReadBlock() const {
  // This is the same block size that ReadFlashSequence uses for each request.
  return ControllerGeneration() == Generation::kA ? kOldBlock : GetMaxTransferChunk(device_.get());
}

// --- Sequence steps, inside a held lock

int CameraFW::Request(uint8_t code, uint8_t* buffer, uint32_t length, bool write) {
  // The value and index are always 0. With the defaults (null buffer, length 0, write true) this
  // is a bare command.
  return u3VrReq(device_.get(), code, 0, 0, buffer, length, write, false);
}

int CameraFW::Send(uint8_t code, const uint8_t* data, uint32_t length) {
  return u3VrReq(device_.get(), code, 0, 0, data, length, false);
}

// Select the flash, shift the bytes out, deselect.
int CameraFW::FlashCommand(const uint8_t* bytes, uint32_t length) {
  // Deselect is requested even when select or write failed. The first error is returned; when
  // there is none, deselect's result is returned.
  int result = Request(VR_FLASH_SELECT);
  if (result == 0) result = Send(VR_SPI_WRITE, bytes, length);
  const int deselect = Request(VR_FLASH_DESELECT);
  return result != 0 ? result : deselect;
}

int CameraFW::ReadFlashStatus(uint8_t* status) {
  uint8_t command = kFlashReadStatus;
  int result = Request(VR_FLASH_SELECT);
  if (result == 0) result = Request(VR_SPI_WRITE, &command, 1);
  // The one status byte is read under the same select as the read-status command.
  if (result == 0) result = Request(VR_SPI_READ, status, 1, false);
  const int deselect = Request(VR_FLASH_DESELECT);
  return result != 0 ? result : deselect;
}

int CameraFW::SetTransferParams(const uint8_t command[4], uint32_t bits) {
  uint8_t params[8] = {command[0], command[1], command[2], command[3]};
  // Bytes 0 to 3 hold the command and bytes 4 to 7 hold the little-endian bit count. The count is
  // 32 for the four-byte flash word and 8 for the FPGA's one register byte.
  WriteLe32(&params[4], bits);
  return Send(VR_SET_TRANSFER_PARAMS, params, 8);
}

// --- Serial flash and FPGA register sequences

int CameraFW::ReadFlashSequence(uint32_t address, uint8_t* buffer, uint32_t length) {
  const Generation generation = ControllerGeneration();
  const uint32_t block_size =
      generation == Generation::kA ? kOldBlock : GetMaxTransferChunk(device_.get());
  for (uint32_t done = 0; done < length;) {
    const uint32_t block = std::min(block_size, length - done);
    uint8_t word[4];
    // Each block gets its own read command at its own address.
    CommandWord(kFlashRead, address + done, word);
    if (generation == Generation::kA) {
      int result = Request(VR_FLASH_SELECT);
      if (result == 0) result = Request(VR_SPI_WRITE, word, 4);
      if (result == 0) result = Request(VR_SPI_READ, buffer + done, block, false);
      const int deselect = Request(VR_FLASH_DESELECT);
      // Any failed step makes the whole read return 1. Blocks that were already read stay in
      // buffer.
      if (result != 0 || deselect != 0) return 1;
    } else {
      if (SetTransferParams(word, 32) != 0) return 1;
      if (Request(VR_FLASH_READ, buffer + done, block, false) != 0) return 1;
    }
    done += block;
  }
  return 0;
}

int CameraFW::ReadFpgaSequence(uint32_t address, uint8_t* buffer, uint32_t length) {
  // A length of 0 passes this check. On generation A it reads no bytes and stores nothing.
  if (address > kMaxRegister || length > 4) return 1;
  const uint8_t r = static_cast<uint8_t>(address);
  if (ControllerGeneration() != Generation::kA) {
    const uint8_t command[4] = {0, 0, 0, r};
    if (SetTransferParams(command, 8) != 0) return 1;
    return Request(VR_FPGA_READ, buffer, length, false);
  }
  // The FPGA shifts its register out most significant byte first; only the
  // first two bytes received are delivered, swapped into register order.
  uint8_t received[4] = {0, 0, 0, 0};
  uint8_t selected = r;
  int result = Request(VR_FPGA_SELECT);
  if (result == 0) result = Request(VR_SPI_WRITE, &selected, 1);
  if (result == 0) result = Request(VR_SPI_READ, received, length, false);
  const int deselect = Request(VR_FPGA_DESELECT);
  if (result != 0 || deselect != 0) return 1;
  // Example: received {0x12, 0x34} with length 2 gives buffer {0x34, 0x12}. With length 3 or 4,
  // buffer[2] and buffer[3] are left untouched.
  if (length >= 1) buffer[0] = received[1];
  if (length >= 2) buffer[1] = received[0];
  return 0;
}

int CameraFW::WriteFlashSequence(uint32_t address, const uint8_t* data, uint32_t length) {
  const Generation generation = ControllerGeneration();
  // Unlike reads, generation B writes in 64-byte blocks here. Because WriteSPI keeps each call
  // within one 256-byte page, a full page on A or B takes four page programs.
  const uint32_t block_size =
      generation == Generation::kC ? GetMaxTransferChunk(device_.get()) : kOldBlock;
  for (uint32_t done = 0; done < length;) {
    const uint32_t block = std::min(block_size, length - done);
    const uint8_t* piece = data + done;
    uint8_t word[4];
    CommandWord(kFlashPageProgram, address + done, word);
    if (generation == Generation::kA) {
      const uint8_t enable = kFlashWriteEnable;
      int result = FlashCommand(&enable, 1);
      if (result == 0) result = Request(VR_FLASH_SELECT);
      if (result == 0) result = Request(VR_SPI_WRITE, word, 4);
      if (result == 0) result = Send(VR_SPI_WRITE, piece, block);
      const int deselect = Request(VR_FLASH_DESELECT);
      if (result != 0 || deselect != 0) return 1;
      // status starts as busy, so the chip is read at least once. If it is still busy after 300
      // reads, the write fails.
      uint8_t status = kFlashBusy;
      for (int reads = 0; reads < kMaxStatusReads && (status & kFlashBusy) != 0; ++reads)
        if (ReadFlashStatus(&status) != 0) return 1;
      if ((status & kFlashBusy) != 0) return 1;
    } else {
      if (SetTransferParams(word, 32) != 0) return 1;
      if (Send(VR_FLASH_WRITE, piece, block) != 0) return 1;
      if (generation == Generation::kB) {
        const uint8_t disable = kFlashWriteDisable;
        if (FlashCommand(&disable, 1) != 0) return 1;
      }
    }
    done += block;
  }
  return 0;
}

int CameraFW::WriteFpgaSequence(uint32_t address, const uint8_t* data, uint32_t length) {
  if (address > kMaxRegister || (length != 2 && length != 4)) return 1;
  // 0x80 | r, then the value bytes from last to first.
  uint8_t frame[5] = {static_cast<uint8_t>(0x80 | address)};
  // Example: register 0x10 with data {0xAA, 0xBB} gives the frame {0x90, 0xBB, 0xAA}, and 3 bytes
  // are sent.
  for (uint32_t i = 0; i < length; ++i) frame[1 + i] = data[length - 1 - i];
  return Send(VR_FPGA_WRITE, frame, 1 + length);
}

// Every generation erases with the serial-port requests. The chip is given
// 10 s to finish; a status that cannot be read ends the wait at once.
int CameraFW::SectorEraseSequence(uint32_t sector) {
  const uint8_t enable = kFlashWriteEnable;
  if (FlashCommand(&enable, 1) != 0) return 1;
  uint8_t word[4];
  // Example: sector 3 gives address 0x030000 and the word {0xD8, 0x03, 0x00, 0x00}. CommandWord
  // cuts sectors above 255 to 24 bits.
  CommandWord(kFlashSectorErase, sector * 65536, word);
  if (FlashCommand(word, 4) != 0) return 1;
  const uint64_t start = platform::GetTickCountMs();
  uint8_t status = kFlashBusy;
  while ((status & kFlashBusy) != 0) {
    if (ReadFlashStatus(&status) != 0) return 1;
    // The timeout is checked only after a read that still shows busy. A read that finds the chip
    // done after more than 10 s still succeeds.
    if ((status & kFlashBusy) != 0 && platform::GetTickCountMs() - start > kEraseTimeoutMs)
      return 1;
  }
  const uint8_t disable = kFlashWriteDisable;
  // The erase's result is the result of this write-disable command.
  return FlashCommand(&disable, 1);
}

// --- Operations

void CameraFW::ReadDeviceInfo(uint32_t address, uint8_t* buffer, uint32_t length, int target) {
  // A zero length returns before the buffer or target is checked and without touching the device.
  if (length == 0) return;
  int result = 1;
  // A null buffer or an unknown target leaves result at 1 and throws the same message as a failed
  // read.
  if (buffer != nullptr && (target == kTargetFlash || target == kTargetFpga)) {
    // The lock lives only inside this block, so it is released before the throw. If it is not
    // taken, result stays 1.
    SequenceLock lock(device_.get());
    if (lock.locked())
      result = target == kTargetFlash ? ReadFlashSequence(address, buffer, length)
                                      : ReadFpgaSequence(address, buffer, length);
  }
  if (result != 0) throw TextException("Read device_info fails");
}

void CameraFW::WriteSPI(uint32_t address, const uint8_t* data, uint32_t length, int target) {
  // A zero-length FPGA write is not returned early. WriteFpgaSequence's length check refuses it,
  // so it throws.
  if (length == 0 && target == kTargetFlash) return;
  // The chip wraps a page program inside its 256-byte page: a write across a
  // page boundary would land partly at the page's start and still report
  // success. It is refused before anything is sent.
  const bool crosses_page =
      target == kTargetFlash && address % kFlashPageSize + uint64_t{length} > kFlashPageSize;
  int result = 1;
  if (data != nullptr && !crosses_page && (target == kTargetFlash || target == kTargetFpga)) {
    SequenceLock lock(device_.get());
    if (lock.locked())
      result = target == kTargetFlash ? WriteFlashSequence(address, data, length)
                                      : WriteFpgaSequence(address, data, length);
  }
  if (result != 0) throw TextException("WriteSPI does not respond1");
}

void CameraFW::SectorErase(uint32_t sector) {
  int result = 1;
  {
    SequenceLock lock(device_.get());
    if (lock.locked()) result = SectorEraseSequence(sector);
  }
  if (result != 0) throw TextException("SectorErase does not respond");
}
