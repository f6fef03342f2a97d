// Time of day, dates, elapsed time across midnight, and minutes left.
#include "console/date_time.h"

#include <gtest/gtest.h>

#include "testing/door_harness.h"

namespace pelko {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  ClockTest() : h(DoorHarness::NoBoard{}) {}
  void At(int year, int month, int day, int hh, int mm, int ss) {
    h.Clock.Set(LocalDateTime{year, month, day, hh, mm, ss, 0});
  }
  DoorHarness h;
};

// Seconds are cut off, not rounded: 09:05:59 shows as 09:05.
TEST_F(ClockTest, TimeAndDateTexts) {
  At(2026, 3, 4, 9, 5, 59);
  EXPECT_EQ(TimeText(h.D), "09:05");
  At(1990, 1, 1, 23, 59, 59);
  EXPECT_EQ(TimeText(h.D), "23:59");
  EXPECT_EQ(DateText(h.D), "01-01-90");
  At(2000, 12, 31, 0, 0, 0);
  EXPECT_EQ(DateText(h.D), "12-31-00");
  EXPECT_EQ(SecondsSinceMidnight(h.D), 0);
}

TEST_F(ClockTest, SecondsSinceAcrossMidnight) {
  At(2026, 12, 22, 0, 6, 40);
  // 00:06:40 is 400 s, less than the start, so a day is added: 400 + 86400 - 86000 = 800.
  EXPECT_EQ(SecondsSince(h.D, 86000), 800);
  At(2026, 12, 22, 0, 0, 50);
  // A clock just 50 s behind the start is not taken for midnight, which would give 86350.
  EXPECT_EQ(SecondsSince(h.D, 100), 50);
  At(2026, 12, 22, 23, 0, 0);
  h.Clock.Advance(2 * 3600 * 1000);  // through midnight to 01:00
  EXPECT_EQ(SecondsSince(h.D, 23 * 3600), 7200);
}

// At 10:15:29 the caller has used 929 of 1800 s; 871 / 60 is 14.52, shown as 15. Overrun time
// shows as a negative number, and local mode shows a fixed 99.
TEST_F(ClockTest, MinutesLeftRoundsToTheNearestMinute) {
  h.D.Exchange.LocalMode = false;
  h.D.Exchange.SecondsAllowed = 1800;
  At(2026, 12, 22, 10, 15, 29);
  h.D.Exchange.LogonSeconds = 10 * 3600;
  EXPECT_EQ(MinutesLeftText(h.D), "15");  // 14.52
  At(2026, 12, 22, 10, 14, 29);
  EXPECT_EQ(MinutesLeftText(h.D), "16");  // 15.52
  At(2026, 12, 22, 10, 40, 0);
  EXPECT_EQ(MinutesLeftText(h.D), "-10");
  h.D.Exchange.LocalMode = true;
  EXPECT_EQ(MinutesLeftText(h.D), "99");
}

// Zero returns before the first look at the clock; 250 may end late but not early.
TEST_F(ClockTest, DelayOfZeroReturnsAtOnce) {
  const int64_t before = h.Clock.MonotonicMs();
  Delay(h.D, 0);
  EXPECT_EQ(h.Clock.MonotonicMs(), before);
  Delay(h.D, 250);
  EXPECT_GE(h.Clock.MonotonicMs() - before, 250);
}

}  // namespace
}  // namespace pelko
