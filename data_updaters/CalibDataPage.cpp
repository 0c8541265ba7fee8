/*
 * Keeps one sensor-mode page as a packed byte buffer and a vector of 24-byte field entries, and
 * moves data between the two through a structure description. AllocateBuffers sets up both sides.
 * The Set methods copy caller data in after checking that the buffer exists and the size fits.
 * UnpackWith resizes the fields to the description's page size, seeds them with the template,
 * unpacks the packed bytes over them and marks the fields as the side that counts. The unpacked
 * buffer must be allocated before SetUnPackedData or UnpackWith, or they throw.
 */
#include "CalibDataPage.h"

#include <cstring>
#include <new>

#include "CalibError.h"

namespace {

// Rounds a byte count up to whole entries, so no byte is left without room: 50 bytes gives (50 +
// 23) / 24 = 3 entries.
size_t FieldsFor(uint32_t bytes) {
  return (bytes + sizeof(calib_field_t) - 1) / sizeof(calib_field_t);
}

}  // namespace

void CalibDataPage::AllocateBuffers(uint32_t packed, uint32_t unpacked) {
  // Both sizes drop to zero first, so if an allocation throws, the side that failed reports size 0
  // rather than its old size.
  packed_data.clear();
  unpacked_data.clear();
  packed_size = 0;
  unpacked_size = 0;
  try {
    packed_data.assign(packed, 0);
  } catch (const std::bad_alloc&) {
    ThrowCDSError("AllocateBuffers", "Failed to allocate packed data buffer");
  }
  packed_size = packed;
  try {
    // The vector holds whole entries, while unpacked_size keeps the byte count that
    // SetUnPackedData checks against.
    unpacked_data.assign(FieldsFor(unpacked), calib_field_t{});
  } catch (const std::bad_alloc&) {
    ThrowCDSError("AllocateBuffers", "Failed to allocate unpacked data buffer");
  }
  unpacked_size = unpacked;
}

void CalibDataPage::ReAllocUnapckedDataBuffer(uint32_t size) {
  if (unpacked_data.empty())
    ThrowCDSError("ReAllocUnapckedDataBuffer", "Unpacked data buffer was not allocated");
  try {
    unpacked_data.assign(FieldsFor(size), calib_field_t{});
  } catch (const std::bad_alloc&) {
    ThrowCDSError("ReAllocUnapckedDataBuffer", "Failed to re-allocate unpacked data buffer");
  }
  unpacked_size = size;
}

void CalibDataPage::SetPackedData(const uint8_t* data, uint32_t size) {
  if (data == nullptr) ThrowCDSError("SetPackedData", "Invalid data pointer.");
  if (size == 0) ThrowCDSError("SetPackedData", "Invalid data size.");
  if (packed_data.empty()) ThrowCDSError("SetPackedData", "Packed data buffer was not allocated");
  // Fewer bytes than the buffer holds leave the tail of the buffer unchanged.
  if (size > packed_size) ThrowCDSError("SetPackedData", "Invalid data size.");
  std::memcpy(packed_data.data(), data, size);
}

void CalibDataPage::SetUnPackedData(const calib_field_t* data, uint32_t size) {
  if (data == nullptr) ThrowCDSError("SetUnPackedData", "Invalid data pointer.");
  if (size == 0) ThrowCDSError("SetUnPackedData", "Invalid data size.");
  if (unpacked_data.empty())
    ThrowCDSError("SetUnPackedData", "Unpacked data buffer was not allocated.");
  // Only whole entries: a cut entry would leave half a name pointer behind.
  if (size > unpacked_size || size % sizeof(calib_field_t) != 0)
    ThrowCDSError("SetUnPackedData", "Invalid data size.");
  std::memcpy(static_cast<void*>(unpacked_data.data()), data, size);
}

void CalibDataPage::UnpackWith(const CalibDataDesc& desc) {
  // The buffer is resized only when the size differs; the template copy below overwrites all of
  // its bytes either way.
  if (unpacked_size != desc.unpacked_page_size) ReAllocUnapckedDataBuffer(desc.unpacked_page_size);
  SetUnPackedData(desc.field_template, desc.unpacked_page_size);
  // Unpack's result is not checked: on a failed check the fields simply stay as the template
  // copied above.
  desc.Unpack(packed_data.data(), unpacked_data.data());
  packed_flag = 0;
}
