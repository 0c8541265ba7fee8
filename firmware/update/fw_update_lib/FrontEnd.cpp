/*
 * Runs one updater invocation from its command line. argv is read in a fixed order: the operation
 * word, then the type (except for reset and listdevpaths), then a file name when one is needed,
 * then the options. Cross-option rules are checked next, and the JSON report is opened before any
 * camera is touched. Control then goes to the camera-API or USB3 updater, which selects one camera
 * or all of them. UpdaterMain turns any thrown failure into an error line and exit code 1 in
 * g_front_end, then writes the run record into the report kept in g_run.
 */
#include "FrontEnd.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "FW_Updater.h"
#include "OperationExecutor.h"
#include "ParallelCameras.h"
#include "RunReport.h"
#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "firmware/update/fw_update_lib/api/qzAPIplus_Exception.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"
#include "platform/clock.h"

namespace {

struct OperationWordEntry {
  const char* word;
  int32_t code;
};
// The words are distinct, so the scan at 559 matches at most one of them.
constexpr OperationWordEntry kOperationWords[] = {
    {"prog", OPERATION_PROG},
    {"verify", OPERATION_VERIFY},
    {"info", OPERATION_INFO},
    {"reset", OPERATION_RESET},
    {"dump", OPERATION_DUMP},
    {"extract", OPERATION_EXTRACT},
    {"insert", OPERATION_INSERT},
    {"upgrade", OPERATION_UPGRADE},
    {"listdevpaths", OPERATION_LISTDEVPATHS},
    {"diff", OPERATION_DIFF},
    {"file_diff", OPERATION_FILE_DIFF},
};

// One byte of file_name is left for the terminator that strcpy at 586 writes.
constexpr size_t kFileNameMax = sizeof(FrontEndState::file_name) - 1;

// Command-line errors follow the short usage line and carry "ERROR: %s\n".
[[noreturn]] void CommandLineError(const char* message, bool with_usage = true) {
  // with_usage is false when the command line parsed and only a back-end refuses an option.
  // Messages longer than the 256-byte buffer are cut by snprintf.
  if (with_usage) PrintShortUsage();
  char text[256];
  std::snprintf(text, sizeof text, "ERROR: %s\n", message);
  throw TextException(text);
}

void PrintBanner() {
  std::printf("-----------------------------------\n");
  std::printf("ZELVIX Camera Firmware Updater %s\n", kUpdaterVersion);
  std::printf("-----------------------------------\n");
}

void PrintOptionList() {
  PrintShortUsage();
  // Prints the usage line, then one help line for each option table entry.
  for (const OptionEntry& entry : kOptionTable) std::printf("%s\n", entry.help);
}

// Types whose file-name place is optional; RunCommandLine fills it only when an argument that is
// not an option follows.
bool TakesOptionalFileName(int32_t type) {
  return type == FW_TYPE_MMDESC || type == FW_TYPE_FLAG_U3V || type == FW_TYPE_FLAG_U2F ||
         type == FW_TYPE_REST_INFO;
}

// Only checked as argv[1], so help prints the banner and option list and returns 0 with no Done
// line.
bool IsHelpWord(const char* word) {
  return std::strcmp(word, "help") == 0 || std::strcmp(word, "--help") == 0 ||
         std::strcmp(word, "-h") == 0;
}

// Camera selection goes in this order: path, location, serial, all cameras, otherwise bus id. The
// id is passed only for the bus-id choice, and -1 otherwise.
void RunOnCameraApi() {
  const CommandLineOptions& o = g_front_end.options;
  // Refused rather than ignored: the camera-API updater would write.
  if (o.dry_run)
    CommandLineError("Camera API (--qzapi) updating does not support --dry_run", false);
  std::unique_ptr<FW_Updater_FAPI> updater = GetUpdaterFactory().make_fapi();
  // An access key of 0 means none was given, so the default key is used.
  updater->SetAccessKey(o.access_key != 0 ? o.access_key : kDefaultAccessKey);
  updater->SetProgressCallback(ShowProgress, nullptr);
  if (!o.forced_model_sne.empty()) updater->SetForcedModelSne(o.forced_model_sne.c_str());
  if (!o.new_fw_ver.empty()) updater->SetNewFirmwareVersion(o.new_fw_ver.c_str());
  if (!o.cur_fw_ver.empty()) updater->SetCurrentFirmwareVersion(o.cur_fw_ver.c_str());
  if (!o.model.empty()) updater->SetCameraModelName(o.model.c_str());
  if (!o.eeprom_ver.empty()) updater->SetEepromVersion(o.eeprom_ver.c_str());
  if (o.skip_eeprom_upgrade) updater->SetSkipEepromUpgrade();
  if (o.eeprom_ver_associate_from_cpu_ver) updater->SetEepromVersionFromCpuVersion();
  if (o.number_of_led_blinks_on_end != 0)
    updater->SetLedBlinkCumberAfterInfo(o.number_of_led_blinks_on_end);

  // The lambdas capture this reference; the unique_ptr keeps the updater alive until the function
  // returns.
  FW_Updater& u = *updater;
  if (!o.camera_path.empty()) {
    RunCameraOperation(u, -1, [&] { u.SelectCameraByPath(o.camera_path.c_str()); });
  } else if (!o.camera_location.empty()) {
    RunCameraOperation(u, -1, [&] { u.SelectCameraByLocation(o.camera_location.c_str()); });
  } else if (!o.camera_sn.empty()) {
    RunCameraOperation(u, -1, [&] { u.SelectCameraBySN(o.camera_sn.c_str()); });
  } else if (o.all_cameras) {
    // parallel can only be set here together with all_cameras, because of the check at 594.
    if (o.parallel)
      DoOperationOnAllCamerasInParallel();
    else
      DoOperationOnAllCameras();
  } else {
    RunCameraOperation(u, o.camera_id, [&] { u.SelectCameraOnBus(o.camera_id); });
  }
}

void RunOnUsb3() {
  const CommandLineOptions& o = g_front_end.options;
  if (!o.forced_model_sne.empty())
    CommandLineError("Legacy (USB3) cameras updating does not support --forced_model_sne", false);
  std::unique_ptr<FW_Updater_USB30> updater = GetUpdaterFactory().make_usb30();
  updater->SetProgressCallback(ShowProgress, nullptr);
  // Driver 0 serves bus-id selection; the path and serial branches switch to driver 1 inside their
  // lambda, just before selecting.
  updater->SetUsb3Driver(0);
  updater->SetBulkRequests(1);
  updater->SetUsb3CameraKind(o.usb3_camera_kind);
  if (o.ccd) updater->SetCcdMode();

  FW_Updater_USB30& u = *updater;
  if (!o.camera_path.empty()) {
    RunCameraOperation(u, -1, [&] {
      u.SetUsb3Driver(1);
      u.SelectCameraByPath(o.camera_path.c_str());
    });
  } else if (!o.camera_sn.empty()) {
    RunCameraOperation(u, -1, [&] {
      u.SetUsb3Driver(1);
      u.SelectCameraBySN(o.camera_sn.c_str());
    });
  } else if (o.all_cameras) {
    // Driver 1 counts the cameras of both interface classes, so one pass serves
    // them all; a pass for driver 2 could only fail after the work was done.
    if (o.parallel)
      DoOperationOnAllCamerasInParallel();
    else
      DoOperationOnAllUsb3CamerasOnDriver(1);
  } else {
    RunCameraOperation(u, o.camera_id, [&] { u.SelectCameraOnBus(o.camera_id); });
  }
}

// Everything after the banner; throws on any failure. Returns true when the run
// ends without the closing lines (the self-tests).
bool RunCommandLine(int argc, char** argv) {
  // s.operation must start as OPERATION_NONE, because the check at 561 relies on the loop leaving
  // it unchanged when no word matches.
  FrontEndState& s = g_front_end;
  if (argc < 2) CommandLineError("No operation entered");

  const char* word = argv[1];
  if (std::strcmp(word, "internal_tests") == 0) {
    RunInternalTests();
    std::printf("All internal tests OK\n");
    // True makes UpdaterMain return 0 at once: no report record and no closing lines.
    return true;
  }
  for (const OperationWordEntry& w : kOperationWords)
    if (std::strcmp(w.word, word) == 0) s.operation = w.code;
  if (s.operation == OPERATION_NONE) CommandLineError("Unknown operation");

  // The operations that take a file are prog, verify, dump, extract, insert and file_diff.
  const bool operation_needs_file =
      s.operation != OPERATION_INFO && s.operation != OPERATION_RESET &&
      s.operation != OPERATION_UPGRADE && s.operation != OPERATION_LISTDEVPATHS &&
      s.operation != OPERATION_DIFF;
  bool needs_file = operation_needs_file;
  int next = 2;
  // reset and listdevpaths take no type, so next stays 2 and options start at argv[2].
  if (s.operation != OPERATION_RESET && s.operation != OPERATION_LISTDEVPATHS) {
    if (argc < 3) CommandLineError("No type entered");
    const FirmwareTypeEntry& type = FW_Updater::FindFirmwareTypeByName(argv[next++]);
    if (type.id == FW_TYPE_NONE) CommandLineError("Invalid firmware type");
    s.firmware_type = type.id;
    s.model_check = type.model_check;
    // For example, prog EEPROM1_VER needs no file because the type's takes_file is false.
    needs_file = needs_file && type.takes_file;
    // These types need no file, but a dump of MMDESC writes one and a flag
    // takes its value there: an argument that is not an option fills the place.
    if (operation_needs_file && TakesOptionalFileName(type.id) && next < argc &&
        std::strncmp(argv[next], "--", 2) != 0)
      needs_file = true;
  }
  if (needs_file) {
    if (next >= argc) CommandLineError("Filename missing, but required");
    // Refused rather than cut: a cut name would silently name another file.
    if (std::strlen(argv[next]) > kFileNameMax) CommandLineError("Filename too long");
    std::strcpy(s.file_name, argv[next++]);
  }

  // Only the arguments after the type and file name are parsed as options.
  ParseCommandLineOptions(argc - next, argv + next, s.options);
  if (s.options.parse_error != 0) CommandLineError("Error in parameters");
  // A dry run plans a programming; any other operation would run for real.
  if (s.options.dry_run && s.operation != OPERATION_PROG)
    CommandLineError("--dry_run plans prog only");
  if ((s.options.parallel || s.options.keep_going) && !s.options.all_cameras)
    CommandLineError("--parallel and --keep_going serve --allcameras only");
  // first_option keeps where the options begin in argv.
  s.argc = argc;
  s.argv = argv;
  s.first_option = next;

  // Per-camera results are recorded whenever a report, keep_going or parallel needs them.
  g_run.recording = !s.options.json_report.empty() || s.options.keep_going || s.options.parallel;
  g_run.time_started = ReportTime();
  // The start tick is the base for the duration written at 668.
  g_run.start_ms = platform::GetTickCountMs();
  // Before any camera is touched: a run whose report cannot be kept does not start.
  if (!s.options.json_report.empty() && !g_run.report.Open(s.options.json_report))
    throw TextException("Cannot write the JSON report file " + s.options.json_report);

  if (s.options.use_camera_api)
    RunOnCameraApi();
  else
    RunOnUsb3();
  return false;
}

}  // namespace

// Returns an empty text for any code missing from kOperationWords, OPERATION_NONE included.
const char* OperationWord(int32_t code) {
  for (const OperationWordEntry& w : kOperationWords)
    if (w.code == code) return w.word;
  return "";
}

// Rethrows to learn the failure's type. Trailing line ends are dropped, so "ERROR: Unknown
// operation\n" gives "ERROR: Unknown operation". The camera-API description passes through a
// 200-byte buffer, so at most 199 characters of it are kept. A failure of any other type leaves
// this function.
std::string FailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TextException& e) {
    std::string text = e.what();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  } catch (const qzAPIplus_Exception& e) {
    char description[200];
    std::snprintf(description, sizeof description, "%s", e.GetDescription());
    return description;
  } catch (const std::exception& e) {
    return e.what();
  }
}

void PrintFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const TextException& e) {
    // Printed unchanged, so a CommandLineError text ends in its own "\n".
    std::printf("\n******** Error: %s\n", e.what());
  } catch (const qzAPIplus_Exception& e) {
    char description[200];
    std::snprintf(description, sizeof description, "%s", e.GetDescription());
    std::printf("\n******** Error qzAPI: %s\n", description);
  } catch (const std::exception& e) {
    // Not one of the system's own errors (for example an exhausted heap): still
    // one error line and a failed run instead of an aborted process.
    std::printf("\n******** Error: %s\n", e.what());
  }
}

int UpdaterMain(int argc, char** argv) {
  PrintBanner();
  // Help is answered before the try block, so it never sets an exit code.
  if (argc >= 2 && IsHelpWord(argv[1])) {
    PrintOptionList();
    return 0;
  }
  FrontEndState& s = g_front_end;
  try {
    if (RunCommandLine(argc, argv)) return 0;
  } catch (...) {
    PrintFailure(std::current_exception());
    s.exit_code = 1;
  }
  // The report is finished after a failure too, provided it was opened at 604.
  if (g_run.report.IsOpen()) {
    // Taking the larger value keeps the run from being shorter than its longest recorded part:
    // 1200 ms elapsed with a longest of 1500 ms writes 1500.
    const uint64_t duration =
        std::max(platform::GetTickCountMs() - g_run.start_ms, g_run.longest_ms);
    g_run.report.WriteRun(g_run.time_started, duration, static_cast<int32_t>(g_run.cameras.size()),
                          g_run.Failed(), s.exit_code);
    // A report that cannot be closed fails the run, even after all cameras succeeded.
    if (!g_run.report.Close()) {
      std::printf("\n******** Error: Cannot write the JSON report file %s\n",
                  s.options.json_report.c_str());
      s.exit_code = 1;
    }
  }
  std::printf("Done return %d\n", s.exit_code);
  // The Done line is always printed; "All OK" only when the exit code is 0.
  if (s.exit_code == 0) std::printf("All OK\n");
  std::fflush(stdout);
  return s.exit_code;
}

void PrintShortUsage() {
  std::printf(
      "usage: qzcamupdater "
      "<prog|verify|info|reset|dump|extract|insert|upgrade|diff|file_diff> "
      "<CPU1|CPU2|CPU3|CPU4|CPU5|FPGA1|FPGA2|MCU1|XMLMAN|MMDESC|FLAG_U3V|FLAG_U2F|REST_INFO> "
      "<filename|flag_value> [--campath <path>] [--camsn <serial>] [--camid <id>] "
      "[--allcameras] [--plain_file] [--qzapi] [--hexfilename] [--snsnefilename] [--key] "
      "[--u3v_cam] [--cpu4_start] [--cpu4_stop] [--file_size] [--ccd][--hexfileformat]\n");
}
