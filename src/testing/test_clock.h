// The test clock: time moves only when the test (or a sleep) moves it.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace pelko {

/// A clock that only moves when told to; SleepMs advances it.
class TestClock : public Clock {
 public:
  LocalDateTime Now() override;
  int64_t MonotonicMs() override { return mono_ms_; }
  void SleepMs(int ms) override { Advance(ms); }
  /// Sets the wall clock; monotonic time is left alone.
  void Set(const LocalDateTime& t);
  /// Moves both clocks forward; the wall clock rolls over midnight.
  void Advance(int64_t ms);

 private:
  LocalDateTime now_{2026, 12, 22, 10, 0, 0, 0};
  int64_t mono_ms_ = 1000000;
  int64_t sub_ms_ = 0;
};

}  // namespace pelko
