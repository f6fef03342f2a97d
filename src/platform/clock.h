// Wall clock and monotonic time, behind one seam so tests can move time.
#pragma once

#include <cstdint>
#include <memory>

namespace pelko {

/// Local calendar date and time of day.
struct LocalDateTime {
  int Year = 1980;  // four digits
  int Month = 1;    // 1..12
  int Day = 1;      // 1..31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() = 0;
  /// Milliseconds from an arbitrary start, never going back.
  virtual int64_t MonotonicMs() = 0;
  /// Sleeps (the real clock) or advances time (the test clock).
  virtual void SleepMs(int ms) = 0;
};

std::unique_ptr<Clock> MakeSystemClock();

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
