/*
 * Runs the run's one operation on an updater. DoOperation first prepares the updater from the
 * front-end options (file name, addresses, checksum, flags) and then calls the one updater method
 * the operation names. RunCameraOperation wraps that with the camera's selection and, while g_run
 * is recording, adds a CameraRecord on success and on failure, then lets the error go on. Both
 * loops count cameras with a throwaway updater and give each index a fresh updater through
 * ServeLoopCamera; with --keep_going a failure becomes a printed line, and EndKeepGoingLoop prints
 * the table and sets exit code 1.
 */
#include "OperationExecutor.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "FW_Updater.h"
#include "FirmwareFile.h"
#include "FrontEnd.h"
#include "FrontEndConsole.h"
#include "RunReport.h"
#include "RunState.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

// Asked for before programming so that a busy workstation does not starve the
// transfers; the answer does not matter.
constexpr uint32_t kAboveNormalPriorityClass = 0x8000;

// Only this many leading characters of the camera's model are looked for in the file name; a
// shorter model is used whole, e.g. model "ABCDE-12" gives "ABCDE".
constexpr size_t kShortModelNameLength = 5;

// Every file-based operation passes the command-line name through here, so the updater always has
// it before any check reads the file.
void PrepareFileRequest(FW_Updater& updater) {
  updater.SetFileName(g_front_end.file_name);
}

void PrepareProgramOrVerify(FW_Updater& updater) {
  const CommandLineOptions& o = g_front_end.options;
  PrepareFileRequest(updater);
  updater.SetStartAddress(o.start_address);
  updater.SetStopAddress(o.stop_address);
  if (o.hex_file_format) updater.SetHexFileFormat(true);
  // A firmware file larger than any flash file is refused before it is read
  // (the checksum check and the log read it whole).
  if (o.use_camera_api && !o.file_name_is_hex && !o.file_name_is_sn_sne && !o.hex_file_format)
    FW_Updater_FAPI::CheckFirmwareFileSize(g_front_end.file_name, !o.plain_file);
  // Exactly one branch runs: a hex text, a serial-number text and a plain file all skip the
  // checksum, and only the last branch checks it and throws on a bad one.
  if (o.file_name_is_hex) {
    // The camera API back-end programs the text's bytes: a text that is not
    // one is refused here, before the camera is opened or its log written.
    if (o.use_camera_api) {
      // The parsed bytes are dropped with `value` at the end of this block; only the parse's
      // refusal of a bad text matters here.
      FirmwareFile value;
      ParseHexFromStringToBuffer(value, g_front_end.file_name);
    }
    updater.SetFileNameIsHex(true);
    updater.SetPlainFile();
  } else if (o.file_name_is_sn_sne) {
    updater.SetFileNameIsSnSne(true);
    updater.SetPlainFile();
  } else if (o.plain_file) {
    updater.SetPlainFile();
    std::printf("Checksum OK\n");
  } else {
    if (!updater.CheckFileChecksum()) throw TextException("Checksum is not valid");
    std::printf("Checksum OK\n");
  }
  // Only kind 1 is passed on; any other value leaves the updater's own default.
  if (o.usb3_camera_kind == 1) updater.SetUsb3CameraKind(1);
  if (o.skip_unchanged) updater.SetSkipUnchanged(true);
  if (o.dry_run) updater.SetDryRun(true);
}

// A file named after another model is most likely the wrong firmware; ask before
// programming it.
void CheckModelOfFile(FW_Updater& updater) {
  // Terminated after the call as well, in case the updater filled all 100 bytes; strnlen then
  // stops at five characters or the model's end.
  char model[100] = {};
  updater.GetCameraModel(model, sizeof model);
  model[sizeof model - 1] = '\0';
  const std::string short_name(model, strnlen(model, kShortModelNameLength));
  const char* file_name = g_front_end.file_name;
  std::printf("Checking if Filename:%s contains short model name:%s\n", file_name,
              short_name.c_str());
  // The match is case-sensitive. An empty model gives an empty short name, which strstr finds in
  // any file name, so the check passes.
  if (std::strstr(file_name, short_name.c_str()) != nullptr) {
    std::printf("Filename contains part of camera model name [OK]\n");
    return;
  }
  std::printf("Warning: Filename does not contain short model name\n");
  if (g_front_end.options.yes) return;
  std::printf("Are you sure to use this file [y/n]\n");
  std::string answer;
  // Only an answer starting with a lowercase 'y' goes on; an empty line, 'Y' or a failed read
  // aborts.
  if (platform::GetConsole().ReadLine(answer, 99) && !answer.empty() && answer[0] == 'y') return;
  throw TextException("ERROR: Operation aborted by user\n");
}

void Program(FW_Updater& updater) {
  // Runs before the dry-run branch, so a dry run can also be aborted here; only the camera-API
  // back-end checks the model.
  if (g_front_end.options.use_camera_api && g_front_end.model_check) CheckModelOfFile(updater);
  // A dry run only reads: the camera's log stays as it is.
  if (g_front_end.options.dry_run) {
    std::printf("Dry run: nothing is written to the camera\n");
    updater.UpdateFirmware();
    return;
  }
  std::printf("Programming\n");
  platform::Console& console = platform::GetConsole();
  // Registered before programming so that a console event during UpdateFirmware reaches
  // ConsoleControlHandler; failing to register is only logged.
  if (!console.AddControlHandler(ConsoleControlHandler))
    LogPrint("Failed to register console control handler function");
  console.SetPriorityClass(kAboveNormalPriorityClass);
  updater.LogOperationMessage("Firmware Updater %s started", kUpdaterVersion);
  // A false result only picks the log message; Program itself does not throw on it.
  if (updater.UpdateFirmware())
    updater.LogOperationMessage("Firmware Updater %s finished", kUpdaterVersion);
  else
    updater.LogOperationMessage("Firmware Updater %s failed", kUpdaterVersion);
}

void Info(FW_Updater& updater) {
  // For this firmware type, info reads the flag instead of a version and stops there.
  if (g_front_end.firmware_type == FW_TYPE_FLAG_U3V) {
    uint8_t flag = 0;
    updater.GetU3VFlag(flag);
    std::printf("FLAG_U3V %d\n", flag);
    return;
  }
  std::printf("Getting version info\n");
  char version[100] = {};
  updater.GetCurrentFirmwareVersion(version, sizeof version);
  version[sizeof version - 1] = '\0';
  std::printf("Detected version V%s\n", version);
}

// One camera of a loop. With --keep_going a failure is reported as the run's
// error line would be and the loop goes on; false then.
bool ServeLoopCamera(FW_Updater& updater, int32_t index, const std::function<void()>& select) {
  // Without --keep_going any error propagates and ends the loop at the first failed camera.
  if (!g_front_end.options.keep_going) {
    RunCameraOperation(updater, index, select);
    return true;
  }
  try {
    RunCameraOperation(updater, index, select);
    return true;
  } catch (...) {
    // Catches every exception type, not just TextException, so no camera's failure stops the loop.
    PrintFailure(std::current_exception());
    return false;
  }
}

// The end of a loop of --keep_going: its table, and exit code 1 if a camera failed.
void EndKeepGoingLoop(bool all_ok) {
  if (!g_front_end.options.keep_going) return;
  // Copied under the lock so PrintSummary runs without holding g_run.mutex.
  std::vector<CameraRecord> records;
  {
    std::lock_guard<std::mutex> lock(g_run.mutex);
    records = g_run.cameras;
  }
  PrintSummary(records);
  // Only ever sets the code to 1; a run with all cameras OK leaves it as it was.
  if (!all_ok) g_front_end.exit_code = 1;
}

}  // namespace

void RunCameraOperation(FW_Updater& updater, int32_t camera_index,
                        const std::function<void()>& select) {
  // Without recording there is no record and no identity read, just selection and the operation.
  if (!g_run.recording) {
    select();
    DoOperation(updater);
    return;
  }
  CameraRecord record;
  record.camera_index = camera_index;
  record.time_started = ReportTime();
  // The duration comes from the tick counter, so it does not depend on the wall-clock times in the
  // record.
  const uint64_t start_ms = platform::GetTickCountMs();
  // Captures the record and updater by reference; exactly one call happens, on the success path or
  // in the catch.
  const auto finish = [&](bool ok, const std::string& error) {
    record.ok = ok;
    record.error = error;
    record.time_ended = ReportTime();
    record.duration_ms = platform::GetTickCountMs() - start_ms;
    record.counts = updater.GetTransferCounts();
    if (!g_front_end.options.use_camera_api)
      record.model = Usb3KindName(updater.GetUsb3CameraKind());
    g_run.Add(record);
  };
  // Selection is inside the try, so a camera that cannot be selected is recorded as failed too.
  try {
    select();
    // The record names the camera as well as it can; a camera that cannot be
    // read fails in the operation, with that operation's own error.
    try {
      const FW_Updater::CameraIdentity identity = updater.ReadCameraIdentity();
      record.serial = identity.serial;
      record.model = identity.model;
      record.device_path = identity.device_path;
    } catch (...) {
    }
    DoOperation(updater);
  } catch (...) {
    finish(false, FailureText(std::current_exception()));
    // Rethrown after recording so ServeLoopCamera or the caller still sees the error.
    throw;
  }
  finish(true, std::string());
}

void DoOperation(FW_Updater& updater) {
  const FrontEndState& s = g_front_end;
  std::printf("Performing operation %d on firmware type %d\n", s.operation, s.firmware_type);
  updater.SetFirmwareType(s.firmware_type);

  // The first switch only prepares and the second performs. Reset, upgrade, path listing and
  // camera diff need no preparation, and the file diff shares the diff call.
  switch (s.operation) {
    case OPERATION_INFO:
      if (s.options.usb3_camera_kind == 1) updater.SetUsb3CameraKind(1);
      break;
    case OPERATION_DUMP:
    case OPERATION_EXTRACT:
    case OPERATION_INSERT:
    case OPERATION_FILE_DIFF:
      PrepareFileRequest(updater);
      break;
    case OPERATION_PROG:
    case OPERATION_VERIFY:
      PrepareProgramOrVerify(updater);
      break;
    default:
      break;
  }

  switch (s.operation) {
    case OPERATION_PROG:
      Program(updater);
      break;
    case OPERATION_VERIFY:
      std::printf("Verify\n");
      updater.VerifyFirmware();
      std::printf("Verify done OK\n");
      break;
    case OPERATION_INFO:
      Info(updater);
      break;
    case OPERATION_RESET:
      std::printf("Reseting\n");
      updater.ResetCamera();
      std::printf("Reset done OK\n");
      break;
    case OPERATION_DUMP:
      updater.DumpFlash();
      std::printf("Dump done OK  \n");
      break;
    case OPERATION_EXTRACT:
      updater.ExtractData();
      break;
    case OPERATION_INSERT:
      updater.SetPatchFileName(s.options.patch_file.c_str());
      updater.SetOutputFileName(s.options.output_file_name.c_str());
      updater.InsertData();
      break;
    case OPERATION_UPGRADE:
      updater.UpgradeFirmware();
      break;
    case OPERATION_LISTDEVPATHS:
      updater.ListOfCamerasLocations();
      break;
    case OPERATION_DIFF:
    case OPERATION_FILE_DIFF:
      updater.DiffFirmwareContent();
      break;
    default:
      break;
  }
}

void DoOperationOnAllUsb3CamerasOnDriver(int32_t driver) {
  const UpdaterFactory& factory = GetUpdaterFactory();
  int32_t count = 0;
  try {
    // This updater only counts cameras and is destroyed at the end of the try block.
    std::unique_ptr<FW_Updater_USB30> counter = factory.make_usb30();
    counter->SetBulkRequests(1);
    counter->SetUsb3Driver(driver);
    count = counter->GetCameraOnBusCount();
  } catch (const std::bad_alloc&) {
    std::printf("DoOperationOnAllUsb3CamerasOnDriver FW_Updater_USB30 allocation failed\n");
    return;
  }
  // A production script that programs "all cameras" on a station whose camera
  // is unplugged must see a failure, not "All OK".
  if (count == 0) throw TextException("No camera connected");
  bool all_ok = true;
  // Highest index first: with 3 cameras the order is 2, 1, 0.
  for (int32_t index = count - 1; index >= 0; --index) {
    std::printf("----------------------------------\n");
    std::printf("Selected camera id:%d (total %d) - driver %d\n", index, count, driver);
    std::unique_ptr<FW_Updater_USB30> updater;
    try {
      updater = factory.make_usb30();
    } catch (const std::bad_alloc&) {
      std::printf("DoOperationOnAllUsb3CamerasOnDriver FW_Updater_USB30 allocation failed\n");
      // Returns without EndKeepGoingLoop, so no table is printed for the cameras already served.
      return;
    }
    updater->SetBulkRequests(1);
    updater->SetUsb3Driver(driver);
    // ServeLoopCamera comes before `&& all_ok` so it still runs after a failure; the other order
    // would short-circuit and skip every later camera.
    all_ok = ServeLoopCamera(*updater, index, [&] { updater->SelectCameraOnBus(index); }) && all_ok;
  }
  EndKeepGoingLoop(all_ok);
}

void DoOperationOnAllCameras() {
  const UpdaterFactory& factory = GetUpdaterFactory();
  const CommandLineOptions& o = g_front_end.options;
  std::unique_ptr<FW_Updater_FAPI> counter = factory.make_fapi();
  const int32_t count = counter->GetNumberOfCameras();
  if (count == 0) throw TextException("No camera connected");
  bool all_ok = true;
  for (int32_t index = 0; index < count; ++index) {
    std::printf("----------------------------------\n");
    std::printf("Selected camera id:%d (total:%d)\n", index, count);
    std::unique_ptr<FW_Updater_FAPI> updater = factory.make_fapi();
    // An access key of 0 in the options means the built-in default key is used.
    updater->SetAccessKey(o.access_key != 0 ? o.access_key : kDefaultAccessKey);
    all_ok = ServeLoopCamera(*updater, index, [&] { updater->SelectCameraOnBus(index); }) && all_ok;
  }
  EndKeepGoingLoop(all_ok);
}
