#pragma once
// Rewrites of the camera's information partition that a power cut or a lost
// answer cannot lose. The partition's sector is erased before it is written
// again, and it holds the camera's serial numbers: before the erase its image
// is kept on the host with a pending mark (InfoPartitionJournal), the rewrite
// is read back and done once more at once when it fails, and a later run puts
// the saved image back before it does anything else with the camera, when a
// rewrite of that camera was cut short.

#include <cstdint>
#include <vector>

#include "firmware/update/fw_update_lib/usb3/CameraFW.h"

struct Usb3Job;

// The program step of the device flag types: job.data is the partition as it
// is to be written, `before` the partition as it was read.
void RewriteInfoPartition(Usb3Job& job, const std::vector<uint8_t>& before);

// Puts back the information partition of the open camera from the copy of a
// rewrite of it that was cut short: of the camera at the same device path or
// location, or of one whose partition still names the same serial number.
// Does nothing (and sends no request) when no rewrite is pending in the
// working directory, and leaves alone a partition that names another camera.
// Prints "Restoring the information partition of <serial> from <file>" when
// it writes.
void RestorePendingInfoPartition(CameraFW& camera);
