/*
 * Checks the scripted line by driving both ends: a test sets up typing, room or faults on the
 * caller, then reads and writes through the line. The line holds only a pointer to the caller, so
 * changes between calls count at once. Batches and timed bytes need a wait before the read that
 * collects them.
 */
#include "testing/test_line.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_clock.h"

namespace pelko {
namespace {

std::string ReadAll(Line& line) {
  unsigned char buf[64];
  const long n = line.Read(buf, sizeof buf);
  return n > 0 ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)) : "";
}

TEST(ScriptedLine, BatchesShowOnlyWhenTheDoorWaits) {
  ScriptedCaller side;
  ScriptedLine line(&side);
  side.Typing.Add("one");
  side.Typing.Add("two");
  EXPECT_EQ(ReadAll(line), "");  // a flush before the prompt finds nothing
  line.WaitReadable(10);
  line.WaitReadable(10);  // the first batch is still unread: no second one yet
  EXPECT_EQ(ReadAll(line), "one");
  line.WaitReadable(10);
  EXPECT_EQ(ReadAll(line), "two");
  EXPECT_TRUE(side.Typing.Done());

  // The count starts here, because a limit of 0 skips the increment: two waits bring it to 2, and
  // the third makes 3 > 2 and throws.
  side.MaxIdleWaits = 2;
  line.WaitReadable(10);
  line.WaitReadable(10);
  EXPECT_THROW(line.WaitReadable(10), OutOfScript);
}

TEST(ScriptedLine, TimedBytesArriveAsTheWaitMovesTheClock) {
  TestClock clock;
  ScriptedCaller side;
  side.Clock = &clock;
  ScriptedLine line(&side);
  const int64_t t0 = clock.MonotonicMs();
  // Added out of time order on purpose: the due time decides what arrives first.
  side.Typing.At(t0 + 500, "late");
  side.Typing.At(t0 + 100, "early");
  EXPECT_EQ(ReadAll(line), "");
  line.WaitReadable(100);
  EXPECT_EQ(ReadAll(line), "early");
  // 100 + 300 = 400 ms, still short of 500.
  line.WaitReadable(300);
  EXPECT_EQ(ReadAll(line), "");
  line.WaitReadable(100);
  EXPECT_EQ(ReadAll(line), "late");
  EXPECT_EQ(clock.MonotonicMs(), t0 + 500);
}

TEST(ScriptedLine, FarSideRoomTriggerAndHangUp) {
  ScriptedCaller side;
  side.Room = 3;
  side.Trigger = "More";
  side.Triggered = "\x0B";
  ScriptedLine line(&side);
  const std::string out = "More?";
  EXPECT_EQ(line.Write(reinterpret_cast<const unsigned char*>(out.data()), out.size()), 3);
  EXPECT_EQ(ReadAll(line), "");
  side.Room = 10;
  // Sent held only "Mor" and now reads "MorMore?", so the trigger matches.
  EXPECT_EQ(line.Write(reinterpret_cast<const unsigned char*>(out.data()), out.size()), 5);
  EXPECT_EQ(ReadAll(line), "\x0B");
  EXPECT_EQ(ReadAll(line), "");  // typed once only

  side.Gone = true;
  unsigned char b;
  EXPECT_EQ(line.Read(&b, 1), -1);
  EXPECT_FALSE(line.CarrierPresent());
  line.Close(true);
  EXPECT_EQ(side.Closes, 1);
  EXPECT_TRUE(side.HungUp);
}

}  // namespace
}  // namespace pelko
