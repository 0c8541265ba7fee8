#pragma once
// Runs the run's one operation on an updater whose camera is selected, and the
// loops that run it on every connected camera.

#include <cstdint>
#include <functional>

class FW_Updater;

void DoOperation(FW_Updater& updater);

// Selects the camera with `select` and runs DoOperation on it; when the run
// accounts for its cameras, also records the operation, also when it fails
// (the error goes on). `camera_index` names the camera in the record, -1 when
// it is selected by path, location or serial number.
void RunCameraOperation(FW_Updater& updater, int32_t camera_index,
                        const std::function<void()>& select);

// Camera-API back-end: every camera the camera API sees, index 0 upwards.
void DoOperationOnAllCameras();

// USB3 back-end: every camera on one driver, highest index first.
void DoOperationOnAllUsb3CamerasOnDriver(int32_t driver);
