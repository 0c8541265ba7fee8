#pragma once
// The process-wide state of one run of the front end, shared by the entry point
// and the executor, and the factory of the run's updaters.

#include <cstdint>
#include <memory>

#include "CommandLineOptions.h"

class FW_Updater_USB30;
class FW_Updater_FAPI;

// The built-in access key handed to the camera-API updater when --key gives none.
constexpr uint32_t kDefaultAccessKey = 0x6B2E0D47;

// The version named in the banner and in the operation log.
constexpr const char* kUpdaterVersion = "V3.78";

struct FrontEndState {
  int32_t operation = 0;
  int32_t firmware_type = 0;
  bool model_check = false;
  char file_name[300] = {};
  int32_t exit_code = 0;
  int32_t last_progress = 0;
  CommandLineOptions options;
  // The command line, for the workers of --parallel: argv[first_option] is
  // its first option.
  int argc = 0;
  char** argv = nullptr;
  int first_option = 0;
};

// The one instance of the run.
extern FrontEndState g_front_end;

// Creates the updaters of the run; tests install fakes.
struct UpdaterFactory {
  std::unique_ptr<FW_Updater_USB30> (*make_usb30)();
  std::unique_ptr<FW_Updater_FAPI> (*make_fapi)();
};
const UpdaterFactory& GetUpdaterFactory();
// Installs `factory` and returns the one it replaces; nullptr restores the real updaters.
const UpdaterFactory* SetUpdaterFactory(const UpdaterFactory* factory);
