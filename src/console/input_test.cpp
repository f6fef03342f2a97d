// The line editor and the merged input stream, on a scripted remote caller.
#include "console/input.h"

#include <gtest/gtest.h>

#include "console/date_time.h"
#include "console/output.h"
#include "testing/door_harness.h"

namespace pelko {
namespace {

class InputTest : public ::testing::Test {
 protected:
  InputTest() : h(DoorHarness::NoBoard{}) { h.OpenRemoteLine(); }
  DoorHarness h;
};

// The backspace takes the c off the line and wipes it with backspace, blank, backspace;
// upper-casing changes the kept line, not the echo.
TEST_F(InputTest, EditingEchoAndUpperCase) {
  h.CallerTypes({"abc\bd\r"});
  EXPECT_EQ(InputLine(h.D), "ABD");
  EXPECT_EQ(h.Sent(), "abc\b \bd\r\n");
}

// Bytes 8 and 127 both delete. The literal is split because the hex escape would otherwise take in
// the a that follows.
TEST_F(InputTest, BackspaceOnEmptyLineSendsNothing) {
  h.CallerTypes(
      {"\b\x7F"
       "a\r"});
  EXPECT_EQ(InputLine(h.D, {.UpperCase = false, .NewLine = false}), "a");
  EXPECT_EQ(h.Sent(), "a");
}

// With eight characters kept, the 9 leads to FlushInput instead and is neither echoed nor kept.
TEST_F(InputTest, MaximumLengthDropsTheRest) {
  h.CallerTypes({"123456789\r"});
  EXPECT_EQ(InputLine(h.D, {.MaxLength = 8, .NewLine = false}), "12345678");
  EXPECT_EQ(h.Sent(), "12345678");
}

TEST_F(InputTest, RequiredAnswerRingsOnEmptyEnter) {
  h.CallerTypes({"\r", "x\r"});
  EXPECT_EQ(InputLine(h.D, {.Required = true}), "X");
  EXPECT_EQ(h.Sent(), "\ax\r\n");
}

// The modem filter drops C8 and 01 before InputLine sees them; the tab passes, so three dots go
// out.
TEST_F(InputTest, MaskedEchoAndModemFilter) {
  h.CallerTypes({std::string("p\xC8\x01w\t\r")});
  EXPECT_EQ(InputLine(h.D, {.UpperCase = false, .MaskEcho = true, .NewLine = false}), "pw\t");
  EXPECT_EQ(h.Sent(), "...");
}

TEST_F(InputTest, LocalKeysCountOnlyWhileTheDisplayIsOn) {
  h.Keys({"ab\r"});
  EXPECT_EQ(InputLine(h.D, {.NewLine = false}), "AB");
  // With the display off WaitKey still reads local keys but drops them, so zz and its Enter do not
  // end the line.
  h.D.Exchange.DisplayOn = false;
  h.Keys({"zz\r"});
  h.CallerTypes({"", "", "ok\r"});
  EXPECT_EQ(InputLine(h.D, {.NewLine = false}), "OK");
}

TEST_F(InputTest, CtrlKOrCtrlXAbortsAListing) {
  h.CallerTypes({"\x0B"});
  h.Idle(1);
  EXPECT_TRUE(CheckAbortKey(h.D));
  // The a is read and FlushPending discards the rest, so nothing is left over for the next check.
  h.CallerTypes({"abc"});
  h.Idle(1);
  EXPECT_FALSE(CheckAbortKey(h.D));
  h.CallerTypes({"\x18"});
  h.Idle(1);
  EXPECT_TRUE(CheckAbortKey(h.D));
}

TEST_F(InputTest, PromptOrTakeUsesTypeAheadFirst) {
  std::string rest = "foo.zip bar";
  EXPECT_EQ(PromptOrTake(h.D, rest, "File? "), "FOO.ZIP");
  EXPECT_EQ(rest, "bar");
  EXPECT_EQ(h.Sent(), "");
  rest.clear();
  h.CallerTypes({"x\r"});
  EXPECT_EQ(PromptOrTake(h.D, rest, "File? "), "X");
  EXPECT_EQ(h.Sent(), "\r\nFile? x\r\n");
}

TEST(InputTimeout, InactivityTripsTheWatchdogAfter180Seconds) {
  // Also for a wait that starts in the first second after midnight, where
  // the time of day reads 0.
  for (const LocalDateTime& start :
       {LocalDateTime{2026, 12, 22, 10, 0, 0, 0}, LocalDateTime{2026, 12, 22, 0, 0, 0, 50}}) {
    SCOPED_TRACE(start.Hour);
    DoorHarness h(DoorHarness::NoBoard{});
    h.OpenRemoteLine();
    h.Clock.Set(start);
    // An hour allowed from now keeps the time limit from tripping before the inactivity limit.
    h.D.Exchange.SecondsAllowed = 3600;
    h.D.Exchange.LogonSeconds = SecondsSinceMidnight(h.D);
    const int64_t began = h.Clock.MonotonicMs();
    EXPECT_EQ(WaitKey(h.D), 0);
    const int64_t waited = h.Clock.MonotonicMs() - began;
    EXPECT_TRUE(h.D.Call.WatchdogTripped);
    // WaitKey clears the start of the wait unless a watchdog tripped, so here it must still be
    // set.
    ASSERT_TRUE(h.D.Call.WaitStart.has_value());
    EXPECT_EQ(*h.D.Call.WaitStart, start.Hour * 3600.0);
    EXPECT_GT(waited, 180 * 1000);
    EXPECT_LT(waited, 182 * 1000);
  }
}

}  // namespace
}  // namespace pelko
