// The test clock: time moves only when the test (or a sleep) moves it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/clock.h"

namespace pelko {

/// A clock that only moves when told to; SleepMs advances it. Probes run as
/// time passes them; a probe the clock never reached fails the test.
class TestClock : public Clock {
 public:
  ~TestClock() override;
  LocalDateTime Now() override;
  int64_t MonotonicMs() override { return mono_ms_; }
  void SleepMs(int ms) override {
    Advance(ms > MinSleepMs ? ms : MinSleepMs);
    if (OnSleep) OnSleep(ms);
  }
  /// Sets the wall clock; monotonic time is left alone.
  void Set(const LocalDateTime& t);
  /// Moves both clocks forward; the wall clock rolls over midnight. Runs the
  /// probes that are due, then throws std::runtime_error past Limit.
  void Advance(int64_t ms);
  /// Runs probe once the monotonic clock has reached ms.
  void At(int64_t ms, std::function<void()> probe);
  /// Monotonic time past which the door is taken to wait for input that
  /// will never come.
  int64_t Limit = INT64_MAX;
  /// What the shortest sleep moves the clock by: 1 lets a door that polls
  /// with zero-length sleeps see time pass.
  int MinSleepMs = 0;
  /// Called after each sleep has moved the clock: a fixture whose scripts
  /// go on whenever the door sleeps.
  std::function<void(int)> OnSleep;

 private:
  void Move(int64_t ms);

  LocalDateTime now_{2026, 12, 22, 10, 0, 0, 0};
  int64_t mono_ms_ = 1000000;
  int64_t sub_ms_ = 0;
  std::multimap<int64_t, std::function<void()>> probes_;
};

}  // namespace pelko
