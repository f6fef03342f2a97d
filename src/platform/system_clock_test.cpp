/*
 * Checks the test clock against fixed dates and the real clock only against ranges, since its
 * readings cannot be known beforehand. On the test clock, setting the date moves wall time alone,
 * while advancing or sleeping moves wall and monotonic time together.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "testing/test_clock.h"

namespace pelko {
namespace {

std::string Show(const LocalDateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second, t.Hundredths);
  return buf;
}

TEST(TestClock, AdvanceRollsOverMidnightMonthsAndYears) {
  struct Case {
    LocalDateTime start;
    int64_t ms;
    // Expected text in Show's format. In the first case .50 plus 600 ms makes 1.10 s, which
    // carries through midnight to 00:00:00.10; 2100 has no 29 February, but 2000, divisible by
    // 400, has.
    const char* after;
  } cases[] = {
      {{2026, 12, 22, 23, 59, 59, 50}, 600, "2026-12-23 00:00:00.10"},
      {{2026, 1, 31, 23, 0, 0, 0}, 3600000, "2026-02-01 00:00:00.00"},
      {{2026, 12, 31, 23, 59, 0, 0}, 60000, "2027-01-01 00:00:00.00"},
      {{2024, 2, 28, 12, 0, 0, 0}, 86400000, "2024-02-29 12:00:00.00"},
      {{2100, 2, 28, 12, 0, 0, 0}, 86400000, "2100-03-01 12:00:00.00"},
      {{2000, 2, 28, 12, 0, 0, 0}, 86400000, "2000-02-29 12:00:00.00"},
      {{2026, 4, 30, 10, 0, 0, 0}, 3 * 86400000LL, "2026-05-03 10:00:00.00"},
      {{2026, 6, 1, 10, 0, 0, 0}, 181 * 1000, "2026-06-01 10:03:01.00"},
  };
  for (const Case& c : cases) {
    TestClock clock;
    clock.Set(c.start);
    // Read after Set, so the difference below measures Advance alone.
    int64_t mono = clock.MonotonicMs();
    clock.Advance(c.ms);
    EXPECT_EQ(Show(clock.Now()), c.after) << Show(c.start);
    EXPECT_EQ(clock.MonotonicMs(), mono + c.ms);
  }
}

TEST(TestClock, SetLeavesMonotonicTimeAndSleepAdvances) {
  TestClock clock;
  int64_t mono = clock.MonotonicMs();
  clock.Set({1999, 5, 6, 7, 8, 9, 0});
  EXPECT_EQ(clock.MonotonicMs(), mono);
  clock.SleepMs(250);
  EXPECT_EQ(Show(clock.Now()), "1999-05-06 07:08:09.25");
  EXPECT_EQ(clock.MonotonicMs(), mono + 250);
}

TEST(SystemClock, PlausibleAndMonotonic) {
  auto clock = MakeSystemClock();
  LocalDateTime t = clock->Now();
  EXPECT_GE(t.Year, 2020);
  EXPECT_TRUE(t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31);
  // Second stays below 60 even in a leap second, which Now shows as :59.
  EXPECT_TRUE(t.Hour < 24 && t.Minute < 60 && t.Second < 60 && t.Hundredths < 100);
  int64_t a = clock->MonotonicMs();
  clock->SleepMs(20);
  int64_t b = clock->MonotonicMs();
  // Both readings are cut down to whole milliseconds, which cannot make a full 20 ms sleep look
  // shorter.
  EXPECT_GE(b - a, 20);
  EXPECT_LT(b - a, 2000);
}

}  // namespace
}  // namespace pelko
