// The USB3 transport against virtual cameras: counting and opening over the two
// interface classes, the two exchanges with their acknowledge handling, the
// request counter and the device lock.

#include <filesystem>
#include <optional>
#include <thread>

#include "VirtualBench.h"
#include "firmware/update/fw_update_lib/TracePrint.h"
#include "firmware/update/fw_update_lib/usb3/Usb3Device.h"
#include "firmware/update/fw_update_lib/usb3/VendorRequests.h"
#include "platform/clock.h"
#include "platform/usb_driver.h"
#include "simulator/Bench.h"

namespace {

using usb3test::VirtualBench;

constexpr uint16_t kRamLow = 0x0000;
constexpr uint16_t kRamHigh = 0x4000;  // the controller's system memory at 0x40000000

std::string PathOf(const std::filesystem::path& bench, int id) {
  return sim::LoadJson(sim::CameraDir(bench, "usb3", id) / "camera.json")["path"];
}

// --- Counting and opening

struct IndexCase {
  const char* name;
  std::vector<int> classes;  // interface class of cameras 0, 1, ...
  // Global index handed to OpenDeviceUSB30; the cases include a negative index and one past the
  // last camera.
  int index;
  int opened;  // camera expected at that index, -1: the open fails
};

// GoogleTest finds this overload through argument lookup and prints a parameter as its name alone
// instead of dumping the struct's bytes.
void PrintTo(const IndexCase& c, std::ostream* os) {
  *os << c.name;
}

class Indexing : public VirtualBench, public ::testing::WithParamInterface<IndexCase> {};

// Example: with bench classes {2, 1}, index 0 opens bench camera 1 because class-one cameras are
// counted first, and index 1 opens bench camera 0.
TEST_P(Indexing, GlobalIndexRunsOverClassOneThenClassTwo) {
  const IndexCase& c = GetParam();
  for (int interface_class : c.classes) {
    sim::Usb3CameraOptions options;
    options.interface_class = interface_class;
    AddCamera(options, false);
  }
  // The count covers cameras of both interface classes together.
  EXPECT_EQ(GetNumberOfDevicesUSB30(), static_cast<int32_t>(c.classes.size()));
  std::unique_ptr<Usb3Device> device = OpenDeviceUSB30(c.index);
  // A failing open returns null rather than a device.
  if (c.opened < 0) {
    EXPECT_EQ(device, nullptr);
    return;
  }
  ASSERT_NE(device, nullptr);
  // The opened device is identified by comparing its path with the path the bench recorded for the
  // expected camera.
  EXPECT_EQ(std::string(device->device_path), PathOf(bench(), c.opened));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Indexing,
    ::testing::Values(IndexCase{"SecondClassAfterFirst", {1, 1, 2}, 2, 2},
                      IndexCase{"PastTheLastFails", {1, 1, 2}, 3, -1},
                      IndexCase{"OnlySecondClass", {2}, 0, 0},
                      IndexCase{"ClassOneComesFirstWhateverTheBenchOrder", {2, 1}, 0, 1},
                      IndexCase{"ClassTwoAfterClassOne", {2, 1}, 1, 0},
                      IndexCase{"NoCamera", {}, 0, -1}, IndexCase{"NegativeIndex", {1}, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct LocationCase {
  const char* name;
  // Key=value settings given to the bench camera before the open.
  std::vector<std::string> settings;
  std::string expected;  // "" = the open fails
};

void PrintTo(const LocationCase& c, std::ostream* os) {
  *os << c.name;
}

class Location : public VirtualBench, public ::testing::WithParamInterface<LocationCase> {};

// The open takes the location paths property and falls back to the location information when the
// paths read as invalid. If neither is usable, the open fails.
TEST_P(Location, FirstLocationPathOrLocationInformation) {
  const int id = AddCamera({}, false);
  Set(id, GetParam().settings);
  std::unique_ptr<Usb3Device> device = OpenDeviceUSB30(0);
  if (GetParam().expected.empty()) {
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(GetNumberOfDevicesUSB30(), 1) << "a failed open leaves the camera on the bus";
    return;
  }
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(std::string(device->location), GetParam().expected);
  // Eight bytes hold seven characters and the terminator, so the copied location is the first
  // seven characters of the expected text.
  char text[8];
  ASSERT_EQ(GetDeviceLocationUSB30(device.get(), text, sizeof text), 0);
  EXPECT_EQ(std::string(text), GetParam().expected.substr(0, 7));
}

// The two long cases sit on either side of the 2048-byte bound: 2046 characters plus two NULs fit
// exactly, while 2047 would need 2049 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Location,
    ::testing::Values(
        LocationCase{"LocationPaths", {"location_paths=PCIROOT(0)#USB(4)"}, "PCIROOT(0)#USB(4)"},
        LocationCase{"InvalidDataFallsBackToInformation",
                     {"location_paths=none", "location_information=Port_#0004.Hub_#0002"},
                     "Port_#0004.Hub_#0002"},
        LocationCase{
            "NeitherPropertyFails", {"location_paths=none", "location_information=none"}, ""},
        // The list ends in two NUL bytes: 2046 characters need exactly 2048.
        LocationCase{"LongestThatFits",
                     {"location_paths=" + std::string(2046, 'L')},
                     std::string(2046, 'L')},
        LocationCase{"LongerThan2048BytesFails", {"location_paths=" + std::string(2047, 'L')}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualBench, LongDevicePathIsCutAndTheLockIsNamedWithBars) {
  const std::string path = "\\\\?\\usb#vid_2a0b&pid_00f0#" + std::string(2100, 'p');
  sim::Usb3CameraOptions options;
  options.path = path;
  AddCamera(options, false);
  std::unique_ptr<Usb3Device> device = OpenDeviceUSB30(0);
#ifdef _WIN32
  // Windows refuses a mutex name this long, and a lock that cannot be created
  // fails the open.
  EXPECT_EQ(device, nullptr);
  // On Windows the test ends here, so the checks below run only on other platforms.
  return;
#endif
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(std::string(device->device_path), path.substr(0, 2047));
  // The mutex files of the bench carry the lock names: no backslash survives.
  bool found = false;
  // Each named mutex shows up as a file in the bench's mutexes directory, so scanning the file
  // names shows the lock names.
  for (const auto& entry : std::filesystem::directory_iterator(bench() / "mutexes")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find('\\'), std::string::npos);
    found = found || name.rfind("||?|usb#vid_2a0b", 0) == 0;
  }
  EXPECT_TRUE(found);
  // A 261-byte buffer takes 260 characters plus the terminator, so the copied path is cut to 260.
  char text[261];
  ASSERT_EQ(GetDevicePathUSB30(device.get(), text, sizeof text), 0);
  EXPECT_EQ(std::string(text), path.substr(0, 260));
  // A null device is rejected with a nonzero result.
  EXPECT_NE(GetDevicePathUSB30(nullptr, text, sizeof text), 0);
}

// Both cameras report controller version 02.07, and only the second runs at USB 2.0 speed. The
// largest transfer chunk follows the speed: 960 bytes at USB 3 and 448 at USB 2.0.
TEST_F(VirtualBench, OpenReadsSpeedAndControllerVersion) {
  sim::Usb3CameraOptions options;
  options.controller_version = "02.07";
  AddCamera(options);
  options.usb2 = true;
  AddCamera(options);
  std::unique_ptr<Usb3Device> usb3 = OpenDeviceUSB30(0);
  std::unique_ptr<Usb3Device> usb2 = OpenDeviceUSB30(1);
  ASSERT_NE(usb3, nullptr);
  ASSERT_NE(usb2, nullptr);
  EXPECT_EQ(usb3->usb2, 0u);
  EXPECT_EQ(usb2->usb2, 1u);
  EXPECT_EQ(usb3->bulk_requests, 1u);
  EXPECT_EQ(GetMaxTransferChunk(usb3.get()), 960u);
  EXPECT_EQ(GetMaxTransferChunk(usb2.get()), 448u);
  // The version is stored minor-first: 02.07 gives fw_version[1] = 0x02 and fw_version[0] = 0x07.
  EXPECT_EQ(usb3->fw_version[1], 0x02);
  EXPECT_EQ(usb3->fw_version[0], 0x07);
  // During the open, camera 0 sees one request only: a 2-byte read of code C0.
  EXPECT_EQ(Briefs(0), std::vector<std::string>{"C0 R 2"});
}

// The version decides the request sequences of everything after the open: a
// lost acknowledge is asked about once more before the controller is taken as
// 0.0 (generation A).
TEST_F(VirtualBench, ControllerVersionIsAskedTwiceBeforeItIsTakenAsZero) {
  // With no_ack=1 the first question is lost and the second answer gives the default 04.22. Both
  // no_ack=2 and a refused C0 leave both questions unanswered, so the version falls back to 0.0.
  struct {
    const char* fault;
    uint8_t major;
    uint8_t minor;
  } const cases[] = {
      {"no_ack=1", 0x04, 0x22},
      {"no_ack=2", 0, 0},
      {"refuse_code=0xC0", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const int id = AddCamera();
    Set(id, {c.fault});
    // The trace is cleared on each round, so the asserted lines come from this camera's open
    // alone.
    trace_.lines.clear();
    std::unique_ptr<Usb3Device> device = OpenDeviceUSB30(id);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->fw_version[1], c.major);
    EXPECT_EQ(device->fw_version[0], c.minor);
    int asked = 0;
    for (const usb3test::LoggedRequest& r : Log(id)) asked += r.code == "C0";
    // Every case asks exactly twice, including the one answered the second time.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(trace_.Has("OpenDeviceUSB30: no answer to VR_GET_FW_VERSION, asking again\n"));
    EXPECT_EQ(trace_.Has("OpenDeviceUSB30: no answer to VR_GET_FW_VERSION, version taken as 0.0\n"),
              c.major == 0);
  }
}

// --- u3VrReq

class Exchange : public VirtualBench {
 protected:
  // Log(0) and the trace clear drain what the open produced. A test then sees only its own
  // requests, because Log returns and empties the camera's log.
  void Open(const sim::Usb3CameraOptions& options = {}) {
    AddCamera(options);
    device_ = OpenDeviceUSB30(0);
    ASSERT_NE(device_, nullptr);
    Log(0);
    trace_.lines.clear();
  }
  // Returns 0 when the 2-byte version arrives.
  int Version(uint8_t version[2]) {
    return u3VrReq(device_.get(), VR_GET_FW_VERSION, 0, 0, version, 2, false, true);
  }
  // The STM32's version command, exchanged in one bidirectional request.
  int StmVersion(uint8_t* reply, uint32_t capacity, uint32_t* received) {
    // The fixed 10-byte frame goes out. A reply of up to capacity bytes comes back, and its length
    // is stored in received when received is not null.
    const uint8_t frame[10] = {0x0C, 0xF3, 10, 0, 0, 0, 0, 0, 0, 0};
    return u3VrReqBulkBid(device_.get(), VR_MCU_COMMAND, 0, 0, frame, 10, reply, capacity, received,
                          true);
  }
  void OpenStm32() {
    sim::Usb3CameraOptions options;
    options.kind = 1;  // an STM32 behind the MCU channel
    Open(options);
  }
  // The line is matched by prefix because it carries the received and expected values, as the
  // trace test below shows.
  bool BadAckTraced() const {
    for (const std::string& line : trace_.lines)
      if (line.rfind("ZVX u3VrReq bad ack ", 0) == 0) return true;
    return false;
  }
  bool Recovered() const { return trace_.Has("u3VrReq error: unknown ack. Reset endpoints.\n"); }

  std::unique_ptr<Usb3Device> device_;
};

// The largest accepted payload is 1002 bytes at USB 3 and 490 at USB 2.0. One byte more is refused
// before anything is sent: the counter stays put and the log holds only the accepted request.
TEST_F(Exchange, PayloadUpToPacketSizeLess22) {
  sim::Usb3CameraOptions options;
  AddCamera(options);
  options.usb2 = true;
  AddCamera(options);
  for (int id : {0, 1}) {
    const bool usb2 = id == 1;
    SCOPED_TRACE(usb2 ? "USB 2.0" : "USB 3");
    device_ = OpenDeviceUSB30(id);
    ASSERT_NE(device_, nullptr);
    Log(id);
    const uint32_t limit = usb2 ? 490 : 1002;
    std::vector<uint8_t> data(limit + 1, 0x5A);
    const uint16_t before = GetRequestCounterUSB30();
    EXPECT_NE(
        u3VrReq(device_.get(), VR_WRITE_RAM, kRamLow, kRamHigh, data.data(), limit + 1, true, true),
        0);
    EXPECT_EQ(GetRequestCounterUSB30(), before);
    EXPECT_EQ(
        u3VrReq(device_.get(), VR_WRITE_RAM, kRamLow, kRamHigh, data.data(), limit, true, true), 0);
    // The counter is 16 bits wide, so the expected value is wrapped the same way.
    EXPECT_EQ(GetRequestCounterUSB30(), static_cast<uint16_t>(before + 1));
    const std::vector<usb3test::LoggedRequest> log = Log(id);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].length, limit);
    // The logged request id is the counter's value before the call, so the counter holds the id of
    // the next request.
    EXPECT_EQ(log[0].id, before);
  }
}

// One pending answer asks for 3000 ms, so the version arrives only after at least that wait.
TEST_F(Exchange, PendingAcknowledgeSetsTheNextWait) {
  Open();
  Set(0, {"pending=1", "pending_ms=3000"});
  uint8_t version[2] = {};
  const uint64_t start = platform::GetTickCountMs();
  ASSERT_EQ(Version(version), 0);
  EXPECT_GE(platform::GetTickCountMs() - start, 3000u);
  EXPECT_EQ(version[1], 0x04);
  EXPECT_EQ(version[0], 0x22);
}

// Eight pending answers of 5 ms each are followed and the exchange succeeds. A ninth fails it, and
// the log shows no recovery step (those are the entries coded "!").
TEST_F(Exchange, NinePendingAcknowledgesFailWithoutRecovery) {
  Open();
  uint8_t version[2] = {};
  Set(0, {"pending=8", "pending_ms=5"});
  EXPECT_EQ(Version(version), 0);
  Set(0, {"pending=9"});
  EXPECT_NE(Version(version), 0);
  EXPECT_FALSE(Recovered());
  for (const usb3test::LoggedRequest& r : Log(0)) EXPECT_NE(r.code, "!") << r.text;
}

// Pending answers are followed for 30 s from the first one; what is left of
// that caps the next wait, and the exchange then fails. Within the bound the
// camera is still waited for.
TEST_F(Exchange, PendingAnswersAreFollowedForThirtySecondsAtMost) {
  // Worked bounds: 8 × 65535 ms and 3 × 20000 ms pass the 30 s limit, so they fail. 8 × 3500 ms
  // and 2 × 14000 ms, both 28000 ms, stay within it and are answered.
  uint8_t version[2] = {};
  uint8_t reply[260] = {};
  struct {
    const char* name;
    std::vector<std::string> settings;
    bool bidirectional;
    bool answered;
  } const cases[] = {
      {"vendor request", {"pending=8", "pending_ms=65535"}, false, false},
      {"vendor request within the bound", {"pending=8", "pending_ms=3500"}, false, true},
      {"bidirectional", {"pending=3", "pending_ms=20000"}, true, false},
      {"bidirectional within the bound", {"pending=2", "pending_ms=14000"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Usb3CameraOptions options;
    options.kind = 1;  // an STM32 behind the MCU channel
    // Each round adds a new STM32 camera and opens it by its own id.
    const int id = AddCamera(options, false);
    device_ = OpenDeviceUSB30(id);
    ASSERT_NE(device_, nullptr);
    Set(id, c.settings);
    const uint64_t start = platform::GetTickCountMs();
    const int result =
        c.bidirectional ? StmVersion(reply, sizeof reply, nullptr) : Version(version);
    const uint64_t waited = platform::GetTickCountMs() - start;
    EXPECT_EQ(result == 0, c.answered);
    // Only a failed case is timed: it must end between 30 s and 31.1 s after the call.
    if (!c.answered) {
      EXPECT_GE(waited, 30000u);
      EXPECT_LT(waited, 31100u);
    }
  }
}

struct AckFault {
  const char* name;
  const char* setting;
};

void PrintTo(const AckFault& c, std::ostream* os) {
  *os << c.name;
}

class BadAcknowledge : public Exchange, public ::testing::WithParamInterface<AckFault> {};

// A stale or corrupt acknowledge still counts as one exchange. The endpoints 81, 02 and 82 are
// then each aborted and reset, in that order, before a port reset.
TEST_P(BadAcknowledge, VendorRequestFailsAndRecoversTheEndpoints) {
  Open();
  Set(0, {GetParam().setting});
  uint8_t version[2] = {};
  const uint16_t before = GetRequestCounterUSB30();
  EXPECT_NE(Version(version), 0);
  EXPECT_EQ(GetRequestCounterUSB30(), static_cast<uint16_t>(before + 1));
  EXPECT_TRUE(BadAckTraced());
  EXPECT_TRUE(Recovered());
  const std::vector<std::string> expected = {"C0 R 2",     "! abort 81",  "! reset 81",
                                             "! abort 02", "! reset 02",  "! abort 82",
                                             "! reset 82", "! reset port"};
  EXPECT_EQ(Briefs(0), expected);
  // The recovery left nothing behind: the next exchange works.
  EXPECT_EQ(Version(version), 0);
}

// A bidirectional exchange traces the bad acknowledge but reads on. The 10-byte reply still
// arrives, and no endpoint recovery is done.
TEST_P(BadAcknowledge, BidirectionalRequestSkipsIt) {
  OpenStm32();
  Set(0, {GetParam().setting});
  uint8_t reply[260] = {};
  uint32_t received = 0;
  ASSERT_EQ(StmVersion(reply, sizeof reply, &received), 0);
  EXPECT_EQ(received, 10u);
  EXPECT_EQ(reply[8], 0x03);  // the STM32 version's low byte
  EXPECT_TRUE(BadAckTraced());
  EXPECT_FALSE(Recovered());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadAcknowledge,
                         ::testing::Values(AckFault{"EarlierRequestId", "stale_ack=1"},
                                           AckFault{"CorruptPrefix", "corrupt_ack=1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The trace shows three received!=expected pairs. A stale acknowledge carries id − 1, where id is
// the counter value taken before the call, which is the request's own id.
TEST_F(Exchange, BadAcknowledgeTraceNamesReceivedAndExpected) {
  Open();
  Set(0, {"stale_ack=1"});
  uint8_t version[2] = {};
  const uint16_t id = GetRequestCounterUSB30();
  Version(version);
  char expected[120];
  std::snprintf(expected, sizeof expected, "ZVX u3VrReq bad ack %d!=%d %d!=%d %d!=%d\n", 0x55335670,
                0x55335670, static_cast<uint16_t>(id - 1), id, 0x3F, 0x3F);
  EXPECT_TRUE(trace_.Has(expected));
}

// The acknowledge wait depends on the request: 1000 ms for the version and 200 ms for a ping,
// which carries no data. Each timeout traces and recovers the endpoints, and afterwards a version
// read works.
TEST_F(Exchange, MissingAcknowledgeTimesOut) {
  Open();
  uint8_t version[2] = {};
  struct {
    uint8_t code;
    uint64_t wait_ms;
  } const cases[] = {{VR_GET_FW_VERSION, 1000}, {VR_PING, 200}};
  for (const auto& c : cases) {
    trace_.lines.clear();
    Set(0, {"no_ack=1"});
    const uint64_t start = platform::GetTickCountMs();
    EXPECT_NE(u3VrReq(device_.get(), c.code, 0, 0, c.code == VR_PING ? nullptr : version,
                      c.code == VR_PING ? 0 : 2, c.code == VR_PING, true),
              0);
    const uint64_t waited = platform::GetTickCountMs() - start;
    EXPECT_GE(waited, c.wait_ms);
    EXPECT_LT(waited, c.wait_ms + 10);
    EXPECT_TRUE(trace_.Has("u3VrReqBulk u3VrReq timeout\n"));
    EXPECT_TRUE(Recovered());
  }
  EXPECT_EQ(Version(version), 0);
}

// Each lost acknowledge is read for again, four timeouts in all and at least 4000 ms. No endpoint
// recovery follows.
TEST_F(Exchange, BidirectionalTimeoutReadsAgainUpToFourTimes) {
  OpenStm32();
  Set(0, {"no_ack=1"});
  uint8_t reply[260] = {};
  const uint64_t start = platform::GetTickCountMs();
  EXPECT_NE(StmVersion(reply, sizeof reply, nullptr), 0);
  EXPECT_GE(platform::GetTickCountMs() - start, 4000u);
  int timeouts = 0;
  for (const std::string& line : trace_.lines)
    timeouts += line == "u3VrReqBulkBid u3VrReq timeout\n";
  EXPECT_EQ(timeouts, 4);
  EXPECT_FALSE(Recovered());
}

TEST_F(Exchange, BidirectionalPendingIsTraced) {
  OpenStm32();
  Set(0, {"pending=2", "pending_ms=1500"});
  uint8_t reply[260] = {};
  EXPECT_EQ(StmVersion(reply, sizeof reply, nullptr), 0);
  EXPECT_TRUE(trace_.Has("u3VrReq received pending 1500ms\n"));
}

// The 9-byte buffer is smaller than the 10-byte reply, so nothing is copied and received keeps its
// 77. The exchange still returns 0.
TEST_F(Exchange, BidirectionalReplyLargerThanTheBufferIsNotCopied) {
  OpenStm32();
  uint8_t reply[9] = {};
  uint32_t received = 77;
  EXPECT_EQ(StmVersion(reply, sizeof reply, &received), 0);
  EXPECT_EQ(received, 77u);
  EXPECT_EQ(reply[0], 0);
}

// When the power is cut before the command, the write fails with the platform's not-connected
// error, yet the counter still advances by one.
TEST_F(Exchange, CommandThatCannotBeWrittenFailsAndCounts) {
  Open();
  Set(0, {"power_cut_after=0"});
  uint8_t version[2] = {};
  const uint16_t before = GetRequestCounterUSB30();
  EXPECT_NE(Version(version), 0);
  EXPECT_EQ(GetRequestCounterUSB30(), static_cast<uint16_t>(before + 1));
  char error[40];
  std::snprintf(error, sizeof error, "XferData30 error %d\r\n",
                static_cast<int>(platform::kErrorDeviceNotConnected));
  EXPECT_TRUE(trace_.Has(error));
  EXPECT_TRUE(trace_.Has("u3VrReq couldn't write command\n"));
}

// At level 4 only lines of that level or higher are kept. The timeout round keeps nothing, and the
// power cut round keeps only its XferData30 line.
TEST_F(Exchange, TraceLevelFiltersLowerLevels) {
  Open();
  SetTraceLevel(4);
  Set(0, {"no_ack=1", "power_cut_after=1"});
  uint8_t version[2] = {};
  Version(version);  // a timeout: level 3 lines only
  Version(version);  // no power: a level 4 line and a level 3 line
  SetTraceLevel(0);
  EXPECT_EQ(trace_.lines.size(), 1u);
  EXPECT_EQ(trace_.lines.at(0).rfind("XferData30 error ", 0), 0u);
}

// A refused request counts as an exchange and fails, without endpoint recovery.
TEST_F(Exchange, RefusedRequestFailsAndStillCountsAsAnExchange) {
  Open();
  Set(0, {"refuse_code=0xC0"});
  uint8_t version[2] = {};
  const uint16_t before = GetRequestCounterUSB30();
  EXPECT_NE(Version(version), 0);
  EXPECT_EQ(GetRequestCounterUSB30(), static_cast<uint16_t>(before + 1));
  EXPECT_FALSE(Recovered());
}

// A reset is sent without waiting for an acknowledge. It returns within 5 ms, does not advance the
// counter, and leaves the lock free.
TEST_F(Exchange, ResetReturnsAtOnceAndReleasesTheLock) {
  Open();
  const uint16_t before = GetRequestCounterUSB30();
  const uint64_t start = platform::GetTickCountMs();
  EXPECT_EQ(u3VrReq(device_.get(), VR_RESET, 0, 0, nullptr, 0, false, true), 0);
  EXPECT_LT(platform::GetTickCountMs() - start, 5u);
  EXPECT_EQ(GetRequestCounterUSB30(), before);
  EXPECT_TRUE(trace_.Has("u3VrReq Sent reset Not wait ack\n"));
  // Another thread finds the lock free at once.
  platform::WaitResult other = platform::WaitResult::kFailed;
  // A zero-timeout wait from another thread either takes the lock or reports that it is held. A
  // lock it takes is released again, so the state under test is unchanged.
  std::thread([&] {
    other = platform::GetUsbDriver().WaitForObject(device_->lock, 0);
    if (other == platform::WaitResult::kSignaled)
      platform::GetUsbDriver().ReleaseMutex(device_->lock);
  }).join();
  EXPECT_EQ(other, platform::WaitResult::kSignaled);

  // The camera left the bus; the open device is of no further use.
  EXPECT_EQ(GetNumberOfDevicesUSB30(), 0);
  uint8_t version[2] = {};
  EXPECT_NE(Version(version), 0);
  // After 2000 ms the camera is back on the bus, but only a new open gives a usable device.
  platform::SleepMs(2000);
  EXPECT_EQ(GetNumberOfDevicesUSB30(), 1);
  EXPECT_NE(Version(version), 0) << "a handle opened before the restart stays stale";
  std::unique_ptr<Usb3Device> reopened = OpenDeviceUSB30(0);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->fw_version[1], 0x04);
}

// --- The device lock

TEST_F(Exchange, LockIsRecursiveForItsOwnerAndKeepsOtherThreadsOut) {
  // The owner takes the lock twice, and the request inside takes it a third time. Each unlock
  // drops one level, and other threads get in only after both unlocks.
  Open();
  ASSERT_EQ(LockResourceAccess(device_.get()), 0);
  ASSERT_EQ(LockResourceAccess(device_.get()), 0);
  uint8_t version[2] = {};
  EXPECT_EQ(Version(version), 0) << "a request inside a sequence takes the lock again";
  platform::WaitResult other = platform::WaitResult::kFailed;
  auto try_other = [&] {
    std::thread([&] {
      other = platform::GetUsbDriver().WaitForObject(device_->lock, 0);
      if (other == platform::WaitResult::kSignaled)
        platform::GetUsbDriver().ReleaseMutex(device_->lock);
    }).join();
  };
  try_other();
  EXPECT_EQ(other, platform::WaitResult::kTimeout);
  UnlockResourceAccess(device_.get());
  try_other();
  EXPECT_EQ(other, platform::WaitResult::kTimeout);
  UnlockResourceAccess(device_.get());
  try_other();
  EXPECT_EQ(other, platform::WaitResult::kSignaled);
}

// A child process holds the named mutex and exits. The wait then reports it abandoned and hands
// ownership over, so a release succeeds. After a second acquire and release, a third release finds
// the mutex no longer owned.
TEST_F(VirtualBench, NamedMutexIsAbandonedWhenItsOwnerProcessDies) {
  const platform::UsbHandle mutex = platform::GetUsbDriver().CreateNamedMutex("test|abandoned");
  ASSERT_NE(mutex, platform::kNoHandle);
  testsupport::RunOptions options;
  options.env = {{"QZCAM_BENCH", bench().string()}};
  const testsupport::RunResult child =
      testsupport::RunProgram(USB3_HAMMER_PATH, {"hold", "test|abandoned"}, options);
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(platform::GetUsbDriver().WaitForObject(mutex, 1000), platform::WaitResult::kAbandoned);
  EXPECT_TRUE(platform::GetUsbDriver().ReleaseMutex(mutex));
  EXPECT_EQ(platform::GetUsbDriver().WaitForObject(mutex, 0), platform::WaitResult::kSignaled);
  EXPECT_TRUE(platform::GetUsbDriver().ReleaseMutex(mutex));
  EXPECT_FALSE(platform::GetUsbDriver().ReleaseMutex(mutex)) << "not owned any more";
  platform::GetUsbDriver().CloseHandle(mutex);
  // A mutex name containing a backslash is refused with kNoHandle.
  EXPECT_EQ(platform::GetUsbDriver().CreateNamedMutex("a\\b"), platform::kNoHandle);
}

// Answers every mutex wait with a chosen result and counts the releases.
class ScriptedLockDriver : public platform::UsbDriverWrapper {
 public:
  // Wraps the driver installed at construction and passes every call it does not script on to that
  // driver.
  explicit ScriptedLockDriver(platform::WaitResult answer)
      : UsbDriverWrapper(platform::GetUsbDriver()), answer_(answer) {}
  // Remembers the last created mutex, so only waits on it are scripted.
  platform::UsbHandle CreateNamedMutex(const std::string& n) override {
    mutex_ = target().CreateNamedMutex(n);
    return mutex_;
  }
  bool ReleaseMutex(platform::UsbHandle m) override {
    ++releases;
    return target().ReleaseMutex(m);
  }
  // Waits on any other handle go through unchanged. The timeout asked for is recorded so the test
  // can check it.
  platform::WaitResult WaitForObject(platform::UsbHandle h, uint32_t t) override {
    if (h != mutex_) return target().WaitForObject(h, t);
    waited_ms = t;
    // An abandoned answer hands over the ownership, as the real one does.
    if (answer_ == platform::WaitResult::kAbandoned) target().WaitForObject(h, 0);
    return answer_;
  }

  int releases = 0;
  uint32_t waited_ms = 0;

 private:
  platform::WaitResult answer_;
  platform::UsbHandle mutex_ = platform::kNoHandle;
};

// Every scripted answer fails the lock after a 5000 ms wait request. Only kTimeout traces a
// timeout. Only kAbandoned, which really takes the mutex, leads to one release.
TEST_F(VirtualBench, LockFailures) {
  AddCamera();
  struct {
    platform::WaitResult answer;
    bool timeout_trace;
    int releases;
  } const cases[] = {{platform::WaitResult::kTimeout, true, 0},
                     {platform::WaitResult::kAbandoned, false, 1},
                     {platform::WaitResult::kFailed, false, 0}};
  for (const auto& c : cases) {
    ScriptedLockDriver driver(c.answer);
    // SetUsbDriver returns the driver it replaces, which is put back once the device's scope has
    // closed under the scripted driver.
    platform::UsbDriver* previous = platform::SetUsbDriver(&driver);
    {
      std::unique_ptr<Usb3Device> device = OpenDeviceUSB30(0);
      ASSERT_NE(device, nullptr);
      // Releases are counted only from here, so anything done during the open does not count.
      driver.releases = 0;
      Log(0);
      trace_.lines.clear();
      EXPECT_NE(LockResourceAccess(device.get()), 0);
      EXPECT_EQ(driver.waited_ms, 5000u);
      EXPECT_EQ(trace_.Has("LockResourceAccess Error: timeout\n"), c.timeout_trace);
      EXPECT_EQ(driver.releases, c.releases);
      uint8_t version[2];
      // Without the lock the request fails before sending, so the camera's log stays empty.
      EXPECT_NE(u3VrReq(device.get(), VR_GET_FW_VERSION, 0, 0, version, 2, false, true), 0);
      EXPECT_TRUE(trace_.Has("hRWMutex failed\r\n"));
      EXPECT_TRUE(Log(0).empty()) << "nothing is sent without the lock";
    }
    platform::SetUsbDriver(previous);
  }
}

}  // namespace
