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
  /// The same time to within a few milliseconds, for cadences that need no
  /// more; far cheaper to read than MonotonicMs where it matters (after
  /// every line of output).
  virtual int64_t RoughMs() { return MonotonicMs(); }
  /// Sleeps (the real clock) or advances time (the test clock).
  virtual void SleepMs(int ms) = 0;
};

std::unique_ptr<Clock> MakeSystemClock();

}  // namespace pelko
