#pragma once
// What the EEPROM operations and the model steps ask of an open API camera:
// its name, its serial number and the version of the CPU that carries its
// calibration data.

#include <cstdint>
#include <string>

#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"

// The camera's name (at most 259 characters).
std::string ReadCameraName(qzAPIplus_Camera& camera);
// The camera's serial number (at most 259 characters).
std::string ReadSerialNumber(qzAPIplus_Camera& camera);

// The version of the CPU that carries the camera's calibration data, as the
// converter's compatibility table associates it with the camera's name; false
// (with the converter's reason printed) when the converter does not know the
// camera's model.
bool GetAssociatedCpuFirmwareVersion(qzAPIplus_Camera& camera, char* buffer, int32_t size);
// The same as a text; fails with `unknown_model` when the converter does not
// know the camera's model.
std::string AssociatedCpuVersion(qzAPIplus_Camera& camera, const char* unknown_model);
