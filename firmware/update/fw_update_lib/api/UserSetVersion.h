#pragma once
// The version of the user sets an API camera keeps as XML files in its flash
// file system: the text of the root element's "content_version" child.

#include <cstdint>

#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"

// Reads the XML file `ffs_name` of the open camera (under no access key) and
// copies its version into `buffer` of `size` bytes, which the caller zeroed.
void ReadUserSetVersion(qzAPIplus_Camera& camera, const char* ffs_name, char* buffer, int32_t size);
