// The three watchdogs and the messages that end a call because of them.
#include "call/logoff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/date_time.h"
#include "testing/door_harness.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

class WatchdogTest : public ::testing::Test {
 protected:
  // Every test starts as a remote call with its caller log in the harness's own directory; the
  // local tests switch LocalMode on themselves.
  WatchdogTest() : h(DoorHarness::NoBoard{}) {
    h.OpenRemoteLine();
    h.D.Board.CallerLogDir = h.Root.string() + "/";
    h.D.Board.CallerLogName = "CALLER";
  }
  std::string CallerLog() { return ReadFileBytes(h.Root / "CALLER"); }
  DoorHarness h;
};

TEST_F(WatchdogTest, LocalCallNeverTrips) {
  h.D.Exchange.LocalMode = true;
  h.D.Exchange.SecondsAllowed = 0;
  h.D.Call.WaitStart = SecondsSinceMidnight(h.D);
  // The clock moves in milliseconds, so this is a wait of 1000 seconds. With no time allowed
  // either, a remote call would trip on both counts.
  h.Clock.Advance(1000 * 1000);
  CheckWatchdogs(h.D);
  EXPECT_FALSE(h.D.Call.WatchdogTripped);
}

TEST_F(WatchdogTest, LocalCallWhoseTerminalClosedEndsAsAHangUp) {
  h.D.Exchange.LocalMode = true;
  h.D.Sys.Term = &h.Term;
  h.Term.Closed = true;
  CheckWatchdogs(h.D);
  ASSERT_TRUE(h.D.Call.WatchdogTripped);
  LogoffMessages(h.D);
  EXPECT_TRUE(h.D.Call.LoggedOff);
  // The logged text is 22 characters, and 40 blanks pad it to the log's width of 62.
  EXPECT_EQ(CallerLog(), "      Carrier Lost ..." + std::string(40, ' ') + "\r\n");
}

TEST_F(WatchdogTest, InactivityCountsFromTheLastKey) {
  h.D.Call.WaitStart = SecondsSinceMidnight(h.D);
  // The limit is passed, not reached: 180 seconds of waiting do not trip, and one second more
  // does.
  h.Clock.Advance(180 * 1000);
  CheckWatchdogs(h.D);
  EXPECT_FALSE(h.D.Call.WatchdogTripped);
  h.Clock.Advance(1000);
  CheckWatchdogs(h.D);
  EXPECT_TRUE(h.D.Call.WatchdogTripped);
  // Recomputed every time: nobody waiting clears it again.
  h.D.Call.WaitStart.reset();
  CheckWatchdogs(h.D);
  EXPECT_FALSE(h.D.Call.WatchdogTripped);
}

TEST_F(WatchdogTest, TimeLimitHeldOffWhileChatIsRequested) {
  h.Clock.Advance(3601 * 1000);
  h.D.Call.ChatRequested = true;
  CheckWatchdogs(h.D);
  EXPECT_FALSE(h.D.Call.WatchdogTripped);
  // The request only holds the limit off. Once it is cleared the next check trips, though the
  // clock has not moved.
  h.D.Call.ChatRequested = false;
  CheckWatchdogs(h.D);
  EXPECT_TRUE(h.D.Call.WatchdogTripped);
}

TEST_F(WatchdogTest, TripMessagesAndCallerLogLines) {
  struct Case {
    const char* name;
    std::function<void(DoorHarness&)> cause;
    std::string message;
    std::string logged;
  } cases[] = {
      {"keyboard", [](DoorHarness& x) { x.D.Call.WaitStart = 100; }, "Keyboard Timeout!",
       "      Keyboard Time Expired!"},
      {"keyboard, waiting since midnight", [](DoorHarness& x) { x.D.Call.WaitStart = 0; },
       "Keyboard Timeout!", "      Keyboard Time Expired!"},
      {"time", [](DoorHarness& x) { x.D.Exchange.SecondsAllowed = -60; },
       "Daily Time Limit Expired!", "      Time Limit Exceeded."},
  };
  for (Case& c : cases) {
    // A door per case, so LoggedOff, the sent text and the log file start empty each time.
    DoorHarness x{DoorHarness::NoBoard{}};
    x.OpenRemoteLine();
    x.D.Board.CallerLogDir = x.Root.string() + "/";
    x.D.Board.CallerLogName = "CALLER";
    c.cause(x);
    // Set by hand instead of through CheckWatchdogs, so the case shows how LogoffMessages works
    // out the cause for itself from the call's state.
    x.D.Call.WatchdogTripped = true;
    LogoffMessages(x.D);
    EXPECT_TRUE(x.D.Call.LoggedOff) << c.name;
    EXPECT_EQ(x.Sent(), "\r\n\a\a\a" + c.message + "\r\nAutomatic Logoff Completed ...\r\n\r\n")
        << c.name;
    EXPECT_EQ(ReadFileBytes(x.Root / "CALLER"),
              c.logged + std::string(62 - c.logged.size(), ' ') + "\r\n")
        << c.name;
  }
}

TEST_F(WatchdogTest, CarrierLostIsLoggedAndNothingMoreIsSent) {
  h.Side.Carrier = false;
  CheckWatchdogs(h.D);
  ASSERT_TRUE(h.D.Call.WatchdogTripped);
  LogoffMessages(h.D);
  EXPECT_TRUE(h.D.Call.LoggedOff);
  // The message is still printed, but with the carrier gone it reaches only the sysop's screen, as
  // the last check shows.
  EXPECT_EQ(h.Side.Sent, "");
  EXPECT_EQ(CallerLog(), "      Carrier Lost ..." + std::string(40, ' ') + "\r\n");
  EXPECT_THAT(h.Screen(), HasSubstr("Carrier Lost!"));
}

TEST_F(WatchdogTest, QuitSaysReturningToPcboard) {
  LogoffMessages(h.D);
  // No trip and no logoff take the quit branch: two line ends from BlankLines, then the text with
  // its own line end and the two that PrintSpaced adds.
  EXPECT_EQ(h.Sent(), "\r\n\r\nReturning to PCBoard ... Please wait.\r\n\r\n\r\n");
  EXPECT_FALSE(h.D.Call.LoggedOff);
}

}  // namespace
}  // namespace pelko
