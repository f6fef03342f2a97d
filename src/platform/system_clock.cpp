// The local system clock.
#include <time.h>

#include <cerrno>

#include "platform/clock.h"

namespace pelko {

namespace {

class SystemClock : public Clock {
 public:
  LocalDateTime Now() override {
    struct timespec ts;
    // The door asks for the time of day after every line it shows, and
    // needs it to the second: the clock's last tick (a few milliseconds
    // old) is read, far cheaper than the clock itself, and the broken-down
    // time is worked out again only when the second changes.
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    if (ts.tv_sec != cached_sec_) {
      localtime_r(&ts.tv_sec, &cached_tm_);
      cached_sec_ = ts.tv_sec;
    }
    const struct tm& tm = cached_tm_;
    LocalDateTime t;
    t.Year = tm.tm_year + 1900;
    t.Month = tm.tm_mon + 1;
    t.Day = tm.tm_mday;
    t.Hour = tm.tm_hour;
    t.Minute = tm.tm_min;
    t.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second shows as :59
    t.Hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
  }

  int64_t MonotonicMs() override { return Ms(CLOCK_MONOTONIC); }
  int64_t RoughMs() override { return Ms(CLOCK_MONOTONIC_COARSE); }

  void SleepMs(int ms) override {
    if (ms <= 0) return;
    struct timespec req {
      ms / 1000, static_cast<long>(ms % 1000) * 1000000L
    };
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
  }

 private:
  static int64_t Ms(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  time_t cached_sec_ = -1;
  struct tm cached_tm_ {};
};

}  // namespace

std::unique_ptr<Clock> MakeSystemClock() {
  return std::make_unique<SystemClock>();
}

}  // namespace pelko
