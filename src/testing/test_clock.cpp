// The test clock.
#include "testing/test_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelko {

namespace {

// Keeps a monotonic millisecond count and a calendar time, which Advance moves together. It then
// runs the probes that have come due and throws once the count is past Limit. Set changes the
// calendar alone, so probe times and Limit still hold.
bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && IsLeap(y)) return 29;
  return kDays[(m - 1) % 12];
}

}  // namespace

TestClock::~TestClock() {
  for (const auto& probe : probes_) {
    ADD_FAILURE() << "a probe due at " << probe.first << " ms never ran; the clock stopped at "
                  << mono_ms_ << " ms";
  }
}

void TestClock::At(int64_t ms, std::function<void()> probe) {
  probes_.emplace(ms, std::move(probe));
}

LocalDateTime TestClock::Now() {
  LocalDateTime t = now_;
  t.Hundredths = static_cast<int>(sub_ms_ / 10);
  return t;
}

void TestClock::Set(const LocalDateTime& t) {
  now_ = t;
  sub_ms_ = static_cast<int64_t>(t.Hundredths) * 10;
}

void TestClock::Advance(int64_t ms) {
  if (ms > 0) Move(ms);  // neither clock ever goes back
  // Probes run after the whole step, so one due midway sees the clock at the step's end. A step of
  // zero still runs those already due.
  while (!probes_.empty() && probes_.begin()->first <= mono_ms_) {
    // Taken off the list before it runs, so a probe may itself call At or Advance without being
    // started twice.
    std::function<void()> probe = std::move(probes_.begin()->second);
    probes_.erase(probes_.begin());
    probe();
  }
  if (mono_ms_ > Limit) throw std::runtime_error("the door waited past the test's end");
}

void TestClock::Move(int64_t ms) {
  mono_ms_ += ms;
  // Whole seconds carry over: 950 ms plus 1100 leaves 50 and adds 2 seconds.
  int64_t total = sub_ms_ + ms;
  sub_ms_ = total % 1000;
  int64_t secs = now_.Hour * 3600LL + now_.Minute * 60LL + now_.Second + total / 1000;
  int64_t days = secs / 86400;
  secs %= 86400;
  now_.Hour = static_cast<int>(secs / 3600);
  now_.Minute = static_cast<int>(secs / 60 % 60);
  now_.Second = static_cast<int>(secs % 60);
  for (; days > 0; --days) {
    if (++now_.Day > DaysInMonth(now_.Year, now_.Month)) {
      now_.Day = 1;
      if (++now_.Month > 12) {
        now_.Month = 1;
        ++now_.Year;
      }
    }
  }
}

}  // namespace pelko
