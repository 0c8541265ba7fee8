/*
 * Holds one constant flash memory map for each USB3 camera kind and writes a map out as the
 * 96-byte MMDESC record. Every map shares the format, the record size, the boot image at 0, the
 * map's own region at kMmdescAddress and the information partition at 0x50000; only the flash size
 * and the later regions differ from kind to kind.
 */
#include "firmware/update/fw_update_lib/usb3/Usb3MemoryMap.h"

#include <iterator>

#include "common/little_endian.h"
#include "common/text_exception.h"

namespace {

constexpr uint32_t kRecordFormat = 1;
constexpr FlashRegion kCpu1{0, 0x40000};
constexpr FlashRegion kMmdesc{kMmdescAddress, 0x10000};
constexpr FlashRegion kInfoPartition{0x50000, 0x10000};
constexpr FlashRegion kNone{0, 0};

// A kind's map: its flash, then the regions after the information partition
// (FPGA1, auxiliary, XMLMAN, FPGA2, second auxiliary).
constexpr Usb3MemoryMap Map(FlashRegion flash, FlashRegion fpga1, FlashRegion auxiliary,
                            FlashRegion xmlman, FlashRegion fpga2, FlashRegion auxiliary2) {
  return {kRecordFormat, kMmdescRecordSize, flash,  kCpu1, kMmdesc,   kInfoPartition,
          fpga1,         auxiliary,         xmlman, fpga2, auxiliary2};
}

// The first generation's map, which the TR cameras share.
constexpr Usb3MemoryMap kFirstGeneration =
    Map({0, 0x400000}, {0x60000, 0xA0000}, {0x100000, 0x100000}, {0x200000, 0x40000},
        {0x240000, 0xA0000}, kNone);

// One row per kind, in kind order.
constexpr Usb3MemoryMap kMaps[] = {
    kFirstGeneration,
    Map({0, 0x800000}, {0x60000, 0x300000}, {0x360000, 0x200000}, {0x560000, 0x80000},
        {0x60000, 0x300000}, kNone),
    kFirstGeneration,
    Map({0, 0x400000}, {0x60000, 0xA0000}, {0x100000, 0x200000}, {0x300000, 0x40000}, kNone, kNone),
    Map({0, 0x400000}, kNone, {0x60000, 0x1A0000}, {0x200000, 0x80000}, kNone, {0x280000, 0x10000}),
};

}  // namespace

// The table has five rows, so the valid kinds are 0 to 4. Kinds 0 and 2 return the same map, and
// the returned reference points into static storage.
const Usb3MemoryMap& MemoryMapOfKind(int32_t kind) {
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kMaps)))
    throw TextException("Unsupported camera type");
  return kMaps[kind];
}

std::vector<uint8_t> MemoryMapRecord(const Usb3MemoryMap& map) {
  // This order fixes the record layout: region i lies at byte 8 + 8i. The information partition is
  // the fourth region, so its start lands at byte 32, which is kMmdescInfoPartitionOffset.
  const FlashRegion regions[] = {map.flash,          map.cpu1,  map.mmdesc,
                                 map.info_partition, map.fpga1, map.auxiliary,
                                 map.xmlman,         map.fpga2, map.auxiliary2};
  std::vector<uint8_t> record(kMmdescRecordSize, 0);
  WriteLe32(&record[0], map.format);
  WriteLe32(&record[4], map.record_size);
  uint32_t offset = 8;
  for (const FlashRegion& region : regions) {
    WriteLe32(&record[offset], region.start);
    WriteLe32(&record[offset + 4], region.size);
    offset += 8;
  }
  return record;  // bytes 80 to 95 stay zero
}
