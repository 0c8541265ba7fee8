#pragma once
// A whole run of the updater's entry point in the test's own process, with the
// console it printed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/FrontEnd.h"

struct MainRun {
  int exit_code = 0;
  std::string out;
  std::string calls;  // what the fake updaters were asked, where a test uses them
};

// Runs the entry point with the arguments after the program name.
inline MainRun RunInProcess(std::vector<std::string> args) {
  args.insert(args.begin(), "qzcamupdater");
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  MainRun run;
  run.exit_code = UpdaterMain(static_cast<int>(argv.size()), argv.data());
  run.out = testing::internal::GetCapturedStdout();
  return run;
}
