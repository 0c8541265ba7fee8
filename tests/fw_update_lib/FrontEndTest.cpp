/*
 * Drives the updater's entry point in this process against fake updaters and checks three things:
 * what it prints, the calls recorded on the fakes, and its exit code. RunMain sets up a
 * fakes::Scope and the number of cameras the fakes report, then appends the recorded calls to the
 * run's result. The parameterized suite compares those calls with an exact expected sequence for
 * each set of options. ShowProgress and ConsoleControlHandler are called directly with stdout
 * captured. EventWorkers replaces the platform's processes, so a parallel run starts in-process
 * workers that raise Ctrl+C on the recording console and record the events passed on to each.
 */
#include "firmware/update/fw_update_lib/FrontEnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FakeUpdaters.h"
#include "InProcessMain.h"
#include "platform/console.h"
#include "platform/process.h"
#include "tests/support/RecordingConsole.h"

namespace {

// Runs the entry point on the fake updaters with the arguments after the
// program name.
MainRun RunMain(std::vector<std::string> args, int32_t cameras = 0) {
  // The scope is declared before the run so the record it holds covers the whole run and still
  // exists when its calls are copied out below.
  fakes::Scope scope;
  // This is the number of cameras the fakes report. The --allcameras cases set it to the count of
  // cameras they expect to visit; for example, 2 gives SelectCameraOnBus 0 and then 1.
  scope.record.cameras = cameras;
  MainRun run = RunInProcess(std::move(args));
  // Each recorded call becomes one newline-terminated line, which is why every expected call
  // string ends with a newline.
  for (const std::string& c : scope.record.calls) run.calls += c + "\n";
  return run;
}

TEST(ShowProgress, PrintsOnlyChanges) {
  // The state is reset first so a percentage shown by an earlier run cannot hide output. From the
  // fresh state, 0, 5, 5, 10 prints only 5 and 10: the 0 is not printed and the second 5 is a
  // repeat.
  g_front_end = FrontEndState{};
  testing::internal::CaptureStdout();
  for (int p : {0, 5, 5, 10}) ShowProgress(p, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "5%\r10%\r");
}

TEST(ConsoleControlHandler, ReportsEventAndKeepsRunning) {
  // Codes 0, 1, 2, 5 and 6 have their own names. Codes 3 and 99 are not among them and both come
  // out as "Unknown event".
  const std::pair<uint32_t, const char*> events[] = {
      {0, "Ctrl-C event"},   {1, "Ctrl-Break event"}, {2, "Ctrl-Close event"}, {5, "Logoff event"},
      {6, "Shutdown event"}, {3, "Unknown event"},    {99, "Unknown event"},
  };
  for (const auto& [event, name] : events) {
    testing::internal::CaptureStdout();
    // The handler returns true for every code, so the event counts as handled and the process is
    // not ended; the printed text says the update goes on.
    EXPECT_TRUE(ConsoleControlHandler(event));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Log: \n") + name +
                  "\nLog: The firmware update will continue in order to finish current "
                  "operation. Please wait...\n");
  }
}

// Holds one case: its name becomes the test name, args are the arguments after the program name,
// cameras is passed to RunMain, and calls is the exact expected call log.
struct ConfigCase {
  const char* name;
  std::vector<std::string> args;
  int32_t cameras;
  std::string calls;
};

// Names the case in test listings.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

// This is the fake API state when no API option is given. The single-camera cases show progress=1,
// while the --allcameras case below shows progress=0.
const std::string kApiState0 = "progress=1 sne=0: new= cur= model= eeprom= skip=0 assoc=0 blinks=0";

// Among these cases, a path wins over a location and a location wins over a serial. On USB3 a path
// or serial also switches to driver=1. With --allcameras the per-camera instances sit inside outer
// instances that are created first and deleted last, and --camid is ignored in favour of buses
// 0..cameras-1.
const std::vector<ConfigCase> kConfigCases = {
    {"ApiDefaultKey",
     {"info", "CPU1", "--qzapi"},
     0,
     "new FAPI\nSelectCameraOnBus 0\nGetCurrentFirmwareVersion 100 key=6b2e0d47 " + kApiState0 +
         "\ndelete FAPI\n"},
    {"ApiZeroKeyMeansDefault",
     {"info", "CPU1", "--qzapi", "--key", "0"},
     0,
     "new FAPI\nSelectCameraOnBus 0\nGetCurrentFirmwareVersion 100 key=6b2e0d47 " + kApiState0 +
         "\ndelete FAPI\n"},
    {"ApiGivenKey",
     {"info", "CPU1", "--qzapi", "--key", "1A2B"},
     0,
     "new FAPI\nSelectCameraOnBus 0\nGetCurrentFirmwareVersion 100 key=1a2b " + kApiState0 +
         "\ndelete FAPI\n"},
    {"ApiSettings",
     {"info", "CPU1", "--qzapi", "--forced_model_sne", "SNE1", "--new_fw_ver", "2.00",
      "--cur_fw_ver", "1.00", "--model", "TV450", "--eeprom_ver", "02.01", "--skip_eeprom_upgrade",
      "--eeprom_ver_associate_from_cpu_ver", "--number_of_led_blinks_on_end", "3", "--camid", "2"},
     0,
     "new FAPI\nSelectCameraOnBus 2\nGetCurrentFirmwareVersion 100 key=6b2e0d47 progress=1 "
     "sne=1:SNE1 new=2.00 cur=1.00 model=TV450 eeprom=02.01 skip=1 assoc=1 blinks=3\n"
     "delete FAPI\n"},
    {"ApiPathBeforeLocationAndSerial",
     {"info", "CPU1", "--qzapi", "--camsn", "S", "--camlocation", "L", "--campath", "P"},
     0,
     "new FAPI\nSelectCameraByPath P\nGetCurrentFirmwareVersion 100 key=6b2e0d47 " + kApiState0 +
         "\ndelete FAPI\n"},
    {"ApiLocationBeforeSerial",
     {"info", "CPU1", "--qzapi", "--camsn", "S", "--camlocation", "L"},
     0,
     "new FAPI\nSelectCameraByLocation L\nGetCurrentFirmwareVersion 100 key=6b2e0d47 " +
         kApiState0 + "\ndelete FAPI\n"},
    {"ApiAllCamerasIgnoresCameraId",
     {"info", "CPU1", "--qzapi", "--camid", "3", "--allcameras"},
     2,
     "new FAPI\nnew FAPI\n"
     "new FAPI\nSelectCameraOnBus 0\nGetCurrentFirmwareVersion 100 key=6b2e0d47 progress=0 "
     "sne=0: new= cur= model= eeprom= skip=0 assoc=0 blinks=0\ndelete FAPI\n"
     "new FAPI\nSelectCameraOnBus 1\nGetCurrentFirmwareVersion 100 key=6b2e0d47 progress=0 "
     "sne=0: new= cur= model= eeprom= skip=0 assoc=0 blinks=0\ndelete FAPI\n"
     "delete FAPI\ndelete FAPI\n"},
    {"Usb3Defaults",
     {"info", "CPU1", "--camid", "1"},
     0,
     "new USB30\nSelectCameraOnBus 1\nGetCurrentFirmwareVersion 100 driver=0 bulk=1 kind=0 "
     "ccd=0 progress=1\ndelete USB30\n"},
    {"Usb3KindAndCcd",
     {"info", "CPU1", "--ucam_type2", "--ccd"},
     0,
     "new USB30\nSelectCameraOnBus 0\nGetCurrentFirmwareVersion 100 driver=0 bulk=1 kind=2 "
     "ccd=1 progress=1\ndelete USB30\n"},
    {"Usb3PathSelectsDriverOneAndWinsOverSerial",
     {"info", "CPU1", "--camsn", "S", "--campath", "P"},
     0,
     "new USB30\nSelectCameraByPath P\nGetCurrentFirmwareVersion 100 driver=1 bulk=1 kind=0 "
     "ccd=0 progress=1\ndelete USB30\n"},
    {"Usb3SerialSelectsDriverOne",
     {"info", "CPU1", "--camsn", "S", "--camlocation", "L"},
     0,
     "new USB30\nSelectCameraBySN S\nGetCurrentFirmwareVersion 100 driver=1 bulk=1 kind=0 "
     "ccd=0 progress=1\ndelete USB30\n"},
    // MMDESC and the device flags need no file, but an argument that is not an
    // option takes the file name's place: a flag's value, a dump's output.
    {"FlagValueInTheFileNamePlace",
     {"prog", "FLAG_U3V", "1", "--camid", "0"},
     0,
     "new USB30\nSelectCameraOnBus 0\nUpdateFirmware type=50 file=1 plain=0 start=0 stop=0\n"
     "delete USB30\n"},
    {"DumpOfMemoryMapNamesItsFile",
     {"dump", "MMDESC", "out.bin"},
     0,
     "new USB30\nSelectCameraOnBus 0\nDumpFlash out.bin\ndelete USB30\n"},
    {"MemoryMapProgNeedsNoFile",
     {"prog", "MMDESC"},
     0,
     "new USB30\nSelectCameraOnBus 0\nUpdateFirmware type=30 file= plain=0 start=0 stop=0\n"
     "delete USB30\n"},
    {"OptionAfterFlagIsNoValue",
     {"prog", "FLAG_U2F", "--plain_file"},
     0,
     "new USB30\nSelectCameraOnBus 0\nUpdateFirmware type=51 file= plain=1 start=0 stop=0\n"
     "delete USB30\n"},
    {"Usb3AllCamerasRunsDriverOneOnly",
     {"info", "CPU1", "--allcameras"},
     1,
     "new USB30\n"
     "new USB30\nGetCameraOnBusCount driver 1\ndelete USB30\n"
     "new USB30\nSelectCameraOnBus 0\nGetCurrentFirmwareVersion 100 driver=1 bulk=1 kind=0 "
     "ccd=0 progress=0\ndelete USB30\ndelete USB30\n"},
};

class EntryConfiguration : public testing::TestWithParam<ConfigCase> {};

TEST_P(EntryConfiguration, ConfiguresAndSelectsAsTheOptionsSay) {
  const ConfigCase& c = GetParam();
  // The camera count matters only to the --allcameras cases; every other case passes 0.
  const MainRun run = RunMain(c.args, c.cameras);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.calls, c.calls);
  // Every case must also end with the success lines in this order, not just exit with 0.
  EXPECT_NE(run.out.find("Done return 0\nAll OK\n"), std::string::npos);
}

// The case name becomes the test name, so each name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EntryConfiguration, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase>& info) {
                           return info.param.name;
                         });

// Workers that wait for a console event: the last one to be read from presses
// Ctrl+C on the run's console (every worker is started by then), and each
// ends once the event has been passed on to it.
class EventWorkers : public platform::Processes {
 public:
  // count_ is the number of workers that must reach ReadOutput before Ctrl+C is raised.
  explicit EventWorkers(int count) : count_(count) {}
  std::string SelfPath() override { return "qzcamupdater"; }
  std::unique_ptr<platform::ChildProcess> Start(const std::string&,
                                                const std::vector<std::string>&) override {
    // Each child takes the next id in start order, and that id indexes its list in events_.
    return std::make_unique<Child>(*this, started_++);
  }
  // Returns a copy taken under the lock, so the test can read it while workers may still append.
  std::vector<std::vector<uint32_t>> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  class Child : public platform::ChildProcess {
   public:
    // Appending an empty list here keeps events_[id] valid before SendControlEvent or ReadOutput
    // touches it.
    Child(EventWorkers& all, int id) : all_(all), id_(id) {
      std::lock_guard<std::mutex> lock(all_.mutex_);
      all_.events_.emplace_back();
    }
    // Each reader increments reading_. The count_-th one raises Ctrl+C, because by then every
    // worker is started and can have the event passed on. Raising it earlier could miss a worker
    // not yet started.
    size_t ReadOutput(char*, size_t) override {
      bool last = false;
      {
        std::lock_guard<std::mutex> lock(all_.mutex_);
        last = ++all_.reading_ == all_.count_;
      }
      if (last) {
        auto* console = dynamic_cast<testsupport::RecordingConsole*>(&platform::GetConsole());
        // If the installed console is not a RecordingConsole, the cast yields null and the
        // expectation fails rather than the call crashing.
        EXPECT_TRUE(console != nullptr && console->Raise(platform::kCtrlCEvent));
      }
      std::unique_lock<std::mutex> lock(all_.mutex_);
      // The predicate guards against spurious wakeups, and the 30-second bound stops the test from
      // hanging if the event never reaches this worker.
      all_.changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return !all_.events_[id_].empty(); });
      // Reading zero bytes ends the worker's output.
      return 0;
    }
    platform::ProcessEnd Wait() override {
      platform::ProcessEnd end;
      end.exited = true;
      // Every worker reports exit code 1, and the test expects the whole run to exit with 1.
      end.exit_code = 1;
      return end;
    }
    bool SendControlEvent(uint32_t event) override {
      std::lock_guard<std::mutex> lock(all_.mutex_);
      all_.events_[id_].push_back(event);
      // notify_all wakes every waiting reader, and each one rechecks only its own list.
      all_.changed_.notify_all();
      return true;
    }
    void Kill() override {}
    // Ids start at 100 and follow the order in which workers were started.
    uint32_t Id() const override { return 100 + static_cast<uint32_t>(id_); }

   private:
    EventWorkers& all_;
    int id_;
  };

  const int count_;
  int started_ = 0;
  // Counts the workers that have entered ReadOutput; it is guarded by mutex_, like events_.
  int reading_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint32_t>> events_;
};

// Ctrl+C on a parallel run is handled as the single-camera path handles it and
// passed on to every worker, which finishes its camera itself.
TEST(ParallelRun, CtrlCReachesEveryWorker) {
  // Three workers match the three cameras the fakes report in the run below.
  EventWorkers workers(3);
  platform::Processes* previous = platform::SetProcesses(&workers);
  const MainRun run = RunMain({"info", "CPU1", "--allcameras", "--parallel"}, 3);
  // The previous processes are restored right after the run so later tests use the platform's own.
  platform::SetProcesses(previous);
  const std::vector<std::vector<uint32_t>> events = workers.events();
  // There is one event list per started worker, so a worker that was never started shows up as a
  // short list.
  ASSERT_EQ(events.size(), 3u) << run.out;
  for (const std::vector<uint32_t>& got : events)
    EXPECT_EQ(got, std::vector<uint32_t>{platform::kCtrlCEvent}) << run.out;
  // This message comes from the same console handler that the single-camera path uses.
  EXPECT_NE(run.out.find("\nCtrl-C event"), std::string::npos) << run.out;
  // The workers left no record of their cameras: each counts as failed.
  EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
