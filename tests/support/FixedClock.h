#pragma once
// A platform clock whose local time stands still (for time stamps and file names
// that tests compare), installed for the code under test while the object lives.

#include <cstdint>
#include <ctime>

#include "platform/clock.h"

namespace testsupport {

class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(const std::tm& now) : now_(now), previous_(platform::SetClock(this)) {}
  ~FixedClock() override { platform::SetClock(previous_); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
  void SleepMs(uint32_t) override {}
  uint64_t TickCountMs() override { return 0; }
  std::tm LocalTime() override { return now_; }

 private:
  std::tm now_;
  platform::Clock* previous_;
};

}  // namespace testsupport
