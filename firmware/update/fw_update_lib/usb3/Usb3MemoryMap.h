#pragma once
// The flash memory map of a USB3 camera (the MMDESC record): where the
// controller's boot image, the map itself, the information partition, the
// FPGA bitstreams and the XML manifest lie in the camera's serial flash. The
// updater builds it from the camera kind given on the command line; it is
// stored in the camera at 0x40000 as 24 little-endian 32-bit words.

#include <cstdint>
#include <vector>

// A part of the serial flash: start address and size in bytes.
struct FlashRegion {
  uint32_t start;
  uint32_t size;
};

struct Usb3MemoryMap {
  uint32_t format;
  uint32_t record_size;
  FlashRegion flash;
  FlashRegion cpu1;
  FlashRegion mmdesc;
  FlashRegion info_partition;
  FlashRegion fpga1;
  FlashRegion auxiliary;  // carried in the record only
  FlashRegion xmlman;
  FlashRegion fpga2;
  FlashRegion auxiliary2;  // carried in the record only
};

// Where the record lies in every camera, and its size.
constexpr uint32_t kMmdescAddress = 0x40000;
constexpr uint32_t kMmdescRecordSize = 96;
// Offset in the record of the information partition's start address.
constexpr uint32_t kMmdescInfoPartitionOffset = 32;

// The map of a USB3 camera kind (0 to 4); any other kind fails with
// "Unsupported camera type".
const Usb3MemoryMap& MemoryMapOfKind(int32_t kind);

// The 96-byte record as the camera stores it.
std::vector<uint8_t> MemoryMapRecord(const Usb3MemoryMap& map);
