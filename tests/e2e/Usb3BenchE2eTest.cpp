// What an operator sees of USB3 cameras on the bench: the all-cameras loop
// counts them, and --campath picks one by its device path.

#include <gtest/gtest.h>

#include "E2e.h"

namespace {

using e2e::Failed;
using e2e::kBanner;

// Device path that the list prints for camera 0. Several expectations below reuse it wherever
// camera 0's path should appear.
const std::string kPath0 =
    "\\\\?\\usb#vid_2a0b&pid_00f0#qzcam0000#{ae18aa60-7f6a-11d4-97dd-00010229b959}";
const std::string kInfo = "Performing operation 3 on firmware type 1\nGetting version info\n";
// The controller firmware of a new virtual camera.
const std::string kVersion = "Detected version V04.22\n";
const std::string kDone = "Done return 0\nAll OK\n";

// Each test runs against a bench that holds exactly the two cameras added in SetUp: camera 0 with
// interface class 1 and camera 1 with interface class 2.
class Usb3Bench : public ::testing::Test {
 protected:
  void SetUp() override {
    // If an add fails, the ASSERT stops SetUp, and gtest then skips the test body. No test runs
    // against a bench that has only one of the two cameras.
    for (const char* interface_class : {"1", "2"}) {
      const testsupport::RunResult added =
          bench_.Tool({"add-usb3", "--interface-class", interface_class});
      ASSERT_EQ(added.exit_code, 0) << added.err;
    }
  }
  e2e::Bench bench_;
};

TEST_F(Usb3Bench, ListShowsEveryCamera) {
  const testsupport::RunResult list = bench_.Tool({"list"});
  EXPECT_EQ(list.exit_code, 0);
  // Cameras are listed by id with serial, generation and path. The serial and the path both end in
  // the camera's index.
  EXPECT_EQ(list.out,
            "usb3 0 QZCAM2401000 u3v-gen1 " + kPath0 +
                "\n"
                "usb3 1 QZCAM2401001 u3v-gen1 "
                "\\\\?\\usb#vid_2a0b&pid_00f0#qzcam0001#{6d3494ef-7256-4641-9cf3-4e29c73dfb25}\n");
}

// The loop visits the highest id first and reports the total of 2 on each block. Both blocks print
// driver 1, even though the cameras were added with different interface classes.
TEST_F(Usb3Bench, AllCamerasLoopCountsBothInterfaceClasses) {
  const testsupport::RunResult run = bench_.Updater({"info", "CPU1", "--allcameras"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner +
                         "----------------------------------\n"
                         "Selected camera id:1 (total 2) - driver 1\n" +
                         kInfo + kVersion +
                         "----------------------------------\n"
                         "Selected camera id:0 (total 2) - driver 1\n" +
                         kInfo + kVersion + kDone);
}

TEST_F(Usb3Bench, DevicePathSelectsTheMatchingCamera) {
  // "qzcam0001" is a substring of camera 1's path. Camera 0 is checked first and reported as
  // not-selected; no line is printed for the match itself.
  const testsupport::RunResult run = bench_.Updater({"info", "CPU1", "--campath", "qzcam0001"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + "SelectCameraByPath - not-selected:" + kPath0 + "\n" + kInfo +
                         kVersion + kDone);
}

// When no path contains the text, every camera is reported as not-selected in id order. The run
// then fails with exit code 1.
TEST_F(Usb3Bench, DevicePathThatNoCameraHas) {
  const testsupport::RunResult run = bench_.Updater({"info", "CPU1", "--campath", "qzcam0009"});
  EXPECT_EQ(run.exit_code, 1);
  const std::string not_selected = "SelectCameraByPath - not-selected:";
  EXPECT_EQ(run.out,
            kBanner + not_selected + kPath0 + "\n" + not_selected +
                "\\\\?\\usb#vid_2a0b&pid_00f0#qzcam0001#{6d3494ef-7256-4641-9cf3-4e29c73dfb25}\n" +
                Failed("SelectCameraByPath - Camera not found"));
}

}  // namespace
