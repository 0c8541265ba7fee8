#pragma once
// The camera API reports the progress of flash file system transfers to one
// function of the process; this record routes it to the updater whose transfer
// runs, scaled into that updater's share of its operation. The library may call
// the function from a thread of its own, so the record is guarded.

class FW_Updater;

struct ProgressRouting {
  FW_Updater* updater = nullptr;
  float offset = 0.0f;
  float scale = 1.0f;
};

// Reports go to `updater` as offset + percent * scale.
void SetProgressRouting(const ProgressRouting& routing);
// Reports go nowhere.
void ClearProgressRouting();
ProgressRouting GetProgressRouting();

// The function registered with the camera API under "api_progress_callback".
void ApiProgressFunction(int percent);
