#include "firmware/update/fw_update_lib/usb3/InfoPartitionRecovery.h"

#include <algorithm>
#include <cstdio>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/TracePrint.h"
#include "firmware/update/fw_update_lib/usb3/InfoPartition.h"
#include "firmware/update/fw_update_lib/usb3/InfoPartitionJournal.h"
#include "firmware/update/fw_update_lib/usb3/SerialFlash.h"
#include "firmware/update/fw_update_lib/usb3/Usb3Targets.h"

namespace journal = info_partition_journal;

namespace {

// Runs `step`, and once more when it fails: a lost answer must not leave the
// partition erased.
template <typename Step>
void WithOneRetry(const char* again, Step step) {
  try {
    step();
  } catch (const TextException&) {
    std::printf("%s", again);
    step();
  }
}

// Writes the saved image back: the sector is erased, only the pieces that
// hold more than erased bytes are written, and all of it is read back.
void PutBack(CameraFW& camera, FlashRegion region, const std::vector<uint8_t>& saved) {
  for (uint32_t k = 0; k < region.size / SerialFlash::kSectorSize; ++k)
    camera.SectorErase(region.start / SerialFlash::kSectorSize + k);
  for (uint32_t offset = 0; offset < region.size; offset += SerialFlash::kPiece) {
    const uint8_t* piece = saved.data() + offset;
    const uint32_t length = std::min(SerialFlash::kPiece, region.size - offset);
    if (std::all_of(piece, piece + length, [](uint8_t b) { return b == 0xFF; })) continue;
    camera.WriteSPI(region.start + offset, piece, length, CameraFW::kTargetFlash);
  }
  std::vector<uint8_t> back(region.size);
  camera.ReadDeviceInfo(region.start, back.data(), region.size, CameraFW::kTargetFlash);
  if (back != saved) throw TextException("FW verify check error");
}

}  // namespace

void RewriteInfoPartition(Usb3Job& job, const std::vector<uint8_t>& before) {
  const Usb3Device* device = job.camera.GetDevice();
  const PendingInfoPartition record = journal::Save(
      InfoPartition(before).Serial(), device != nullptr ? device->device_path : "",
      device != nullptr ? device->location : "", job.target, before, job.data, job.length);
  SerialFlash flash(job.camera, [&job](int32_t percent) { job.Progress(percent); });
  WithOneRetry("Rewriting the information partition once more\n", [&] {
    if (job.skip_unchanged)
      flash.ProgramChanged(job.target, job.data, job.length, false);
    else
      flash.Program(job.target, job.data, job.length, false);
  });
  journal::Finish(record);
}

void RestorePendingInfoPartition(CameraFW& camera) {
  const std::vector<PendingInfoPartition> pending = journal::FindPending();
  const Usb3Device* device = camera.GetDevice();
  if (pending.empty() || device == nullptr) return;
  for (const PendingInfoPartition& record : pending) {
    std::vector<uint8_t> saved;
    if (!journal::LoadBackup(record, saved)) {
      TracePrint(3, "No usable copy %s for %s\n", record.backup_file.c_str(),
                 record.marker_file.c_str());
      continue;
    }
    const bool same_port = record.device_path == device->device_path ||
                           (!record.location.empty() && record.location == device->location);
    std::vector<uint8_t> now(record.region.size);
    try {
      camera.ReadDeviceInfo(record.region.start, now.data(), record.region.size,
                            CameraFW::kTargetFlash);
    } catch (const TextException&) {
      // Only this port's camera must be readable where its copy says; a copy
      // of another camera does not stop this one's operation.
      if (same_port) throw;
      continue;
    }
    const InfoPartition current(now);
    const InfoPartition copy(saved);
    // A partition that names another camera is that camera's, whatever port
    // it is on; one that names no camera (erased, or written only in part) is
    // taken for the camera of this port. Elsewhere only the same serial number
    // (not a blank one, which many cameras share) makes it this copy's camera.
    if (current.NamesAnotherCameraThan(copy)) continue;
    const bool same_serial =
        current.HasKnownFormat() && current.HasSerial() && current.Serial() == record.serial;
    if (!same_port && !same_serial) continue;
    // Cut before the erase, or after the whole image was written: nothing lost.
    if (now != saved && journal::Md5Text(now.data(), now.size()) != record.written_md5) {
      std::printf("Restoring the information partition of %s from %s\n", record.serial.c_str(),
                  record.backup_file.c_str());
      WithOneRetry("Restoring the information partition once more\n",
                   [&] { PutBack(camera, record.region, saved); });
    }
    journal::Finish(record);
  }
}
