#pragma once
// --allcameras --parallel: every camera is served at the same time, each by a
// worker process that runs this program's single-camera path for it (the
// same command line without --allcameras, --parallel, --keep_going and
// --json_report, with the camera's --campath and a report of its own). The system keeps its
// state per process and talks to one camera at a time, so a process per
// camera needs nothing shared, and one camera's crash cannot take the others
// down. The parent prints each worker's lines whole, prefixed with the
// camera's index and serial number, keeps one combined progress line, and
// ends with the summary table; exit code 1 when any camera failed.

// Cameras are started, and listed in the table, in the order of the
// back-end's sequential loop.
void DoOperationOnAllCamerasInParallel();
