// Clock home of the Windows build.

#include <windows.h>

#include "platform/homes.h"

namespace platform {
namespace {

class Win32Clock : public Clock {
 public:
  void SleepMs(uint32_t ms) override { Sleep(ms); }
  uint64_t TickCountMs() override { return GetTickCount64(); }
  std::tm LocalTime() override { return SystemLocalTime(); }
};

}  // namespace

Clock& DefaultClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace platform
