/*
 * Checks an FX3 boot image held in memory and loads it into the controller's RAM. The whole
 * section list is walked and bounds-checked against the length before any request goes out. Each
 * section is then sent with VR_WRITE_RAM requests of up to 64 bytes, and its words are added to a
 * running sum. A final zero-length request carries the entry address and starts the image. The
 * checksum is compared only after that start, and the function returns 0 or 255.
 */
#include "firmware/update/fw_update_lib/usb3/Fx3BootLoader.h"

#include <algorithm>
#include <vector>

#include "common/little_endian.h"
#include "firmware/update/fw_update_lib/TracePrint.h"
#include "firmware/update/fw_update_lib/usb3/VendorRequests.h"

namespace {

constexpr uint16_t kSignature = 0x5943;  // "CY"
constexpr uint32_t kPiece = 64;
constexpr int kFailed = 255;

struct Section {
  uint64_t data_offset;
  uint64_t words;
  uint32_t address;
};

int Truncated() {
  TracePrint(4, "LoadFW_From_Buffer: truncated image\n");
  return kFailed;
}

}  // namespace

int LoadFW_From_Buffer(Usb3Device* device, const uint8_t* image, uint32_t length) {
  if (image == nullptr || length < 2) return Truncated();
  const uint16_t signature = ReadLe16(image);
  if (signature != kSignature) {
    TracePrint(4, "LoadFW_From_Buffer: invalid signature x%x\n", signature);
    return kFailed;
  }
  // Walk the sections first: an image cut short sends nothing.
  std::vector<Section> sections;
  // The header's first four bytes are skipped. Each section is a 32-bit word count, a 32-bit load
  // address, then that many words, and a count of 0 ends the list.
  uint64_t offset = 4;
  uint64_t entry_offset = 0;
  for (;;) {
    if (offset + 4 > length) return Truncated();
    const uint64_t words = ReadLe32(image + offset);
    if (words == 0) {
      entry_offset = offset + 4;
      break;
    }
    // Sums are 64-bit, so even a count of 0xFFFFFFFF cannot wrap. For example, a 3-word section at
    // offset 4 spans bytes 4..23 and the next header starts at 24.
    if (offset + 8 + 4 * words > length) return Truncated();
    sections.push_back({offset + 8, words, ReadLe32(image + offset + 4)});
    offset += 8 + 4 * words;
    // Sections that reach the end without a terminator: the entry address
    // and the checksum follow the last one.
    if (offset >= length) {
      entry_offset = offset;
      break;
    }
  }
  // The entry address and the checksum take 8 bytes.
  if (entry_offset + 8 > length) return Truncated();
  const uint32_t entry = ReadLe32(image + entry_offset);
  const uint32_t checksum = ReadLe32(image + entry_offset + 4);

  uint32_t sum = 0;
  for (const Section& section : sections) {
    const uint8_t* data = image + section.data_offset;
    const uint64_t bytes = 4 * section.words;
    uint32_t address = section.address;
    for (uint64_t done = 0; done < bytes;) {
      // Only the last piece of a section can be short: 100 bytes go as 64, then 36.
      const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kPiece, bytes - done));
      // The RAM address is carried as its low and high 16-bit halves.
      if (u3VrReq(device, VR_WRITE_RAM, static_cast<uint16_t>(address),
                  static_cast<uint16_t>(address >> 16), data + done, piece, true) != 0) {
        TracePrint(4, "LoadFW_From_Buffer: write memory error\n");
        return kFailed;
      }
      address += piece;
      done += piece;
    }
    // The checksum is the 32-bit wrapping sum of the section words only; headers are not included.
    for (uint64_t word = 0; word < section.words; ++word) sum += ReadLe32(data + 4 * word);
  }
  // Starting the image ends the controller's answers; the result is not used.
  u3VrReq(device, VR_WRITE_RAM, static_cast<uint16_t>(entry), static_cast<uint16_t>(entry >> 16),
          nullptr, 0, true, true);
  // A mismatch is reported even though the image is already running.
  if (sum != checksum) {
    TracePrint(4, "LoadFW_From_Buffer: invalid checksum x%x expected x%x\n", sum, checksum);
    return kFailed;
  }
  return 0;
}
