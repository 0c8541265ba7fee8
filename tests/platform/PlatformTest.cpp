// The simulated platform homes: trace channel, virtual clock, console events and
// standard input.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "firmware/update/fw_update_lib/TracePrint.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/md5.h"
#include "platform/process.h"
#include "tests/support/ProcessRunner.h"

namespace {

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TraceChannel, AppendsToTheBenchTraceLog) {
  testsupport::TempDir bench;
  testsupport::SetEnv("QZCAM_BENCH", bench.path().string());
  // TracePrint formats like printf and appends to trace.log in the folder named by QZCAM_BENCH.
  TracePrint("u3VrReq received pending %dms\n", 3000);
  TracePrint("%s", "second\r\n");
  testsupport::UnsetEnv("QZCAM_BENCH");
  // With no bench set, the text goes nowhere; the file must hold only the first two lines.
  TracePrint("discarded without a bench\n");
  // The file is read as bytes, so "\r\n" must come through as written.
  EXPECT_EQ(ReadFile(bench.path() / "trace.log"), "u3VrReq received pending 3000ms\nsecond\r\n");
}

TEST(TraceChannel, CutsAtItsBuffer) {
  testsupport::TempDir bench;
  testsupport::SetEnv("QZCAM_BENCH", bench.path().string());
  TracePrint("%s", std::string(2000, 'x').c_str());
  testsupport::UnsetEnv("QZCAM_BENCH");
  // Only the first 1023 of the 2000 characters reach the file.
  EXPECT_EQ(ReadFile(bench.path() / "trace.log"), std::string(1023, 'x'));
}

// The system's MD5 (OpenSSL on Linux, CNG on Windows) against RFC 1321's own examples.
TEST(Md5, DigestsOfTheReferenceTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<platform::Md5Digest> digest =
        platform::Md5(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_TRUE(digest.has_value()) << text;
    std::string hex;
    for (const uint8_t byte : *digest) {
      char pair[3];
      // Two lower-case hex digits per byte; pair has room for them and the terminating zero.
      std::snprintf(pair, sizeof pair, "%02x", byte);
      hex += pair;
    }
    EXPECT_EQ(hex, expected) << text;
  }
}

// Seven weeks of sleep: a clock that really slept would never let the suite end.
TEST(VirtualClock, SleepAdvancesTicksWithoutWaiting) {
  const uint64_t start = platform::GetTickCountMs();
  platform::SleepMs(UINT32_MAX);
  platform::SleepMs(1);
  // The sum is taken in 64 bits, since UINT32_MAX + 1 would wrap to 0 in 32; the tick count must
  // pass 2^32 without wrapping.
  EXPECT_EQ(platform::GetTickCountMs() - start, uint64_t{UINT32_MAX} + 1);
}

// The handler may run on another thread, so the test waits for it through this mutex and
// condition.
std::mutex g_event_mutex;
std::condition_variable g_event_seen;
std::atomic<int> g_last_event{-1};

// Returning true marks the event as handled, so the process must go on after each signal.
[[maybe_unused]] bool RecordEvent(uint32_t event) {
  std::lock_guard<std::mutex> lock(g_event_mutex);
  g_last_event = static_cast<int>(event);
  g_event_seen.notify_all();
  return true;
}

TEST(ConsoleEvents, HandledInterruptReachesHandlerAndKeepsProcess) {
#ifdef _WIN32
  GTEST_SKIP() << "console control events need a console of their own";
#else
  ASSERT_TRUE(platform::GetConsole().AddControlHandler(RecordEvent));
  // Each signal is paired with the event number the handler must receive for it.
  const std::pair<int, int> signals[] = {{SIGINT, 0}, {SIGTERM, 6}, {SIGHUP, 2}};
  for (const auto& [signo, event] : signals) {
    // The lock is held from the reset to the wait, so the handler cannot record the event until
    // wait_for releases the lock, and no notify is missed.
    std::unique_lock<std::mutex> lock(g_event_mutex);
    g_last_event = -1;
    std::raise(signo);
    // A plain copy, so the lambda captures an ordinary variable rather than a structured binding.
    const int expected = event;
    // The ten-second limit fails the case instead of hanging the suite.
    EXPECT_TRUE(g_event_seen.wait_for(lock, std::chrono::seconds(10), [&] {
      return g_last_event == expected;
    })) << signo;
  }
#endif
}

TEST(ConsoleInput, ReadsOneLineAtMostMaxChars) {
  testsupport::TempDir dir;
  const std::filesystem::path file = dir.path() / "input";
  std::ofstream(file, std::ios::binary) << "yes please\nsecond\nlast";
  const int input = open(file.string().c_str(), O_RDONLY);
  ASSERT_GE(input, 0);
  // Keeps the real standard input to restore after the test.
  const int saved = dup(0);
  dup2(input, 0);
  // Descriptor 0 now refers to the file, so this second handle is no longer needed.
  close(input);

  platform::Console& console = platform::GetConsole();
  std::string line;
  // With a limit of 3, only "yes" is taken; the rest of the line is left for the next call.
  EXPECT_TRUE(console.ReadLine(line, 3));
  EXPECT_EQ(line, "yes");
  EXPECT_TRUE(console.ReadLine(line, 99));
  EXPECT_EQ(line, " please");
  // The newline ends a line and is not part of it; the last line has none and is still returned.
  EXPECT_TRUE(console.ReadLine(line, 99));
  EXPECT_EQ(line, "second");
  EXPECT_TRUE(console.ReadLine(line, 99));
  EXPECT_EQ(line, "last");
  // At end of input ReadLine returns false and leaves the line empty.
  EXPECT_FALSE(console.ReadLine(line, 99));
  EXPECT_EQ(line, "");

  dup2(saved, 0);
  close(saved);
  // stdin has reached end of file; clearing that lets later reads from the restored input work.
  std::clearerr(stdin);
}

// A child's output goes to its parent through a pipe; a child whose parent
// is gone must not be killed by its next line of output (it may be writing a
// camera's flash), so it starts with SIGPIPE ignored, and ends as it chooses.
TEST(ChildProcesses, ChildOutlivesABrokenOutputPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no broken-pipe signal";
#else
  std::unique_ptr<platform::ChildProcess> child =
      platform::GetProcesses().Start("/bin/sh", {"-c", "kill -s PIPE $$; exit 3"});
  ASSERT_TRUE(child);
  const platform::ProcessEnd end = child->Wait();
  // A child killed by the signal would not count as exited, and the description tells how it
  // ended.
  EXPECT_TRUE(end.exited) << end.description;
  EXPECT_EQ(end.exit_code, 3);
#endif
}

}  // namespace
