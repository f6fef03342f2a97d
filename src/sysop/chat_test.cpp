// The operator page and the chat: what the caller receives byte for byte,
// the console bell, how either side ends them, the word wrap, and the time
// given back.
#include "sysop/chat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "sysop/sysop_testing.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

using sysop_testing::Ext;
using sysop_testing::kF10;
using sysop_testing::kF5;
using sysop_testing::LogLine;
using sysop_testing::SysopDoor;

// The expected texts hold no colour codes, so they match only while the fixture's colours are
// empty.
const std::string kPageHead = "\r\nPage ends in 30 seconds.  (Ctrl-K) Aborts ";
const std::string kGreeting =
    "\r\nSysop CHAT active at 10:00\r\n\r\nHi, JOHN, this is THE SYSOP\r\n\r\n";

TEST(OperatorPage, RingsThirtyDotsAndTheBellOnlyWhenItIsOn) {
  for (bool bell : {false, true}) {
    SysopDoor t;
    t.D.Exchange.PageBellOn = bell;
    bool page_shown = false;
    // The page restores its flags and status line before it returns, so they have to be sampled
    // from a probe while it runs, here five seconds in.
    t.ProbeAt(5000, [&] {
      page_shown = t.D.Call.PageActive && t.D.Call.StatusPage == 4 &&
                   t.Row(25).find("Press (Space) to acknowledge Page") != std::string::npos;
    });
    std::string rest = "MORE TYPE AHEAD";
    OperatorPage(t.D, rest);
    EXPECT_EQ(t.Take(), kPageHead + std::string(30, '.') + "\r\n") << bell;
    // The bytes sent to the caller are the same in both rounds; only the console's bell count
    // differs, one for each of the 30 passes.
    EXPECT_EQ(t.Console.Bells, bell ? 30 : 0);
    EXPECT_TRUE(page_shown);
    EXPECT_FALSE(t.D.Call.PageActive);
    EXPECT_EQ(t.D.Call.StatusPage, 1);
    EXPECT_THAT(t.Row(25), Not(HasSubstr("Press (Space)")));
    EXPECT_TRUE(rest.empty());
    // Thirty delays of 950 ms make 28,500 ms, the least a full page can take; the upper bound
    // leaves room for the work between them.
    EXPECT_GE(t.Elapsed(), 30 * 950);
    EXPECT_LT(t.Elapsed(), 31 * 1000);
    EXPECT_EQ(t.Log(), LogLine("      Operator Paged at 10:00"));
  }
}

TEST(OperatorPage, CtrlKFromEitherSideEndsItWithoutAChat) {
  // Ctrl-K is 0x0b and Ctrl-X is 0x18.
  struct Case {
    bool from_caller;
    std::string key;
  } cases[] = {{true, "\x0b"}, {true, "\x18"}, {false, "\x0b"}};
  for (const Case& c : cases) {
    SysopDoor t;
    if (c.from_caller) {
      t.CallerAt(3500, c.key);
    } else {
      t.SysopAt(3500, c.key);
    }
    std::string rest;
    OperatorPage(t.D, rest);
    const std::string sent = t.Take();
    ASSERT_EQ(sent.substr(0, kPageHead.size()), kPageHead);
    const std::string dots = sent.substr(kPageHead.size());
    // A pass takes about a second: the key lands during the fourth.
    EXPECT_EQ(dots, "....\r\n") << c.from_caller;
    EXPECT_FALSE(t.D.Call.ChatRequested);
    // A full page takes over 28 seconds, so this shows that the key cut it short.
    EXPECT_LT(t.Elapsed(), 5000);
  }
}

TEST(OperatorPage, SysopAnswersIntoTheChat) {
  for (const std::string& answer : {std::string(" "), Ext(kF10)}) {
    SysopDoor t;
    // The third pass runs from about 1,900 to 2,850 ms, so an answer at 2,500 leaves three dots.
    t.SysopAt(2500, answer);
    // Late enough for the page to have ended and the chat to have begun, so these keys are chat
    // text and the ESC ends the chat.
    t.CallerAt(4000, "hi\x1b");
    std::string rest;
    OperatorPage(t.D, rest);
    EXPECT_EQ(t.Take(), kPageHead + "...\r\n" + kGreeting + "hi" +
                            "\r\n\r\nSysop CHAT ended at 10:00\r\n\r\n");
    EXPECT_FALSE(t.D.Call.ChatRequested);
    EXPECT_FALSE(t.D.Call.PageActive);
    EXPECT_EQ(t.Log(), LogLine("      Operator Paged at 10:00") +
                           LogLine("      Sysop CHAT active at 10:00") +
                           LogLine("      Sysop CHAT ended at 10:00"));
  }
}

TEST(SysopChat, BothSidesTypeIntoOneConversation) {
  SysopDoor t;
  // Visible tags in place of colours let the comparison show where each colour change is sent.
  t.D.Colors = {"<Y>", "<G>", "<R>", "<C>", "<W>", "", "", ""};
  t.CallerAt(100, "ab");
  t.SysopAt(200, "c");
  // The first backspace takes back the c and the CR starts an empty line. The second still sends
  // its erase sequence but has no character to remove from the line.
  t.CallerAt(300, "\b\r\bd");  // the second backspace is at the start of a line
  t.SysopAt(400, "\x1b");
  // Due after the ESC, when the chat no longer asks for keys, so none of it may be echoed.
  t.CallerAt(500, "never seen");
  SysopChat(t.D);
  EXPECT_EQ(t.Take(),
            "\r\n<W>Sysop CHAT active at 10:00<C>\r\n\r\nHi, JOHN, this is THE SYSOP<G>\r\n\r\n"
            "abc\b \b\r\n\b \bd"
            "\r\n\r\n<W>Sysop CHAT ended at 10:00<G>\r\n\r\n");
  EXPECT_FALSE(t.D.Call.ChatRequested);
}

TEST(SysopChat, EscFromTheCallerEndsItToo) {
  SysopDoor t;
  t.CallerAt(100, "\x1b");
  t.SysopAt(200, "x");
  SysopChat(t.D);
  EXPECT_EQ(t.Take(), kGreeting + "\r\n\r\nSysop CHAT ended at 10:00\r\n\r\n");
}

TEST(SysopChat, WordWrapAtSeventyNineCharacters) {
  // In the second case 70 letters, " hello " and "wo" make 79 characters, so the r triggers the
  // wrap: two backspaces and two blanks erase "wo", and "wor" starts the next line. Where no word
  // follows a blank, nothing is erased and only CR LF goes out before the key.
  struct Case {
    const char* name;
    std::string typed;
    std::string sent;        // after the greeting, before the end
    std::string row1, row2;  // the last two chat rows on the console
  } cases[] = {
      {"no blank: the new line holds just the next key", std::string(79, 'x') + "y",
       std::string(79, 'x') + "\r\ny", std::string(79, 'x'), "y"},
      {"the word after the last blank moves", std::string(70, 'a') + " hello world",
       std::string(70, 'a') + " hello wo" + "\b\b" + "  \r\n" + "wor" + "ld",
       std::string(70, 'a') + " hello", "world"},
      {"a line ending in a blank moves nothing", std::string(78, 'a') + " b",
       std::string(78, 'a') + " \r\nb", std::string(78, 'a'), "b"},
      {"the second line wraps again", std::string(79, 'x') + std::string(79, 'y') + "z",
       std::string(79, 'x') + "\r\n" + std::string(79, 'y') + "\r\nz", std::string(79, 'y'), "z"},
  };
  for (const Case& c : cases) {
    SysopDoor t;
    t.CallerAt(100, c.typed);
    t.CallerAt(200, "\x1b");
    // Looks between the typing and the ESC, while the cursor is still on the last chat row; the
    // closing text would move it on.
    t.ProbeAt(150, [&] {
      int row = t.D.Screen.CursorY;
      EXPECT_EQ(t.Row(row - 1), c.row1) << c.name;
      EXPECT_EQ(t.Row(row), c.row2) << c.name;
    });
    SysopChat(t.D);
    EXPECT_EQ(t.Take(), kGreeting + c.sent + "\r\n\r\nSysop CHAT ended at 10:00\r\n\r\n") << c.name;
  }
}

TEST(SysopChat, TenMinutesGiveBackSixHundredSeconds) {
  SysopDoor t;
  // A key every 100 seconds keeps the chat clear of the 180-second limit on silence, which would
  // end it without credit.
  for (int s = 100; s < 600; s += 100) t.CallerAt(s * 1000, "a");
  t.SysopAt(600 * 1000, "\x1b");
  t.D.Call.ChatRequested = true;
  SysopChat(t.D);
  // The same 600 seconds go to both totals: the credit starts at 0 and the time allowed at 3,600.
  EXPECT_DOUBLE_EQ(t.D.Call.CreditSeconds, 600);
  EXPECT_DOUBLE_EQ(t.D.Exchange.SecondsAllowed, 3600 + 600);
  EXPECT_EQ(t.Log(), LogLine("      Sysop CHAT active at 10:00") +
                         LogLine("      Sysop CHAT ended at 10:10"));
  EXPECT_THAT(t.Take(), HasSubstr("aaaaa\r\n\r\nSysop CHAT ended at 10:10\r\n\r\n"));
}

// SysopChat gives time back and logs its end only when no watchdog has tripped, so both totals
// stay put and the log stops at the opening line. ChatRequested is cleared either way.
TEST(SysopChat, WatchdogEndsItWithoutCredit) {
  struct Case {
    const char* name;
    bool drop_carrier;
  } cases[] = {{"carrier lost", true}, {"nobody types for 180 seconds", false}};
  for (const Case& c : cases) {
    SysopDoor t;
    t.CallerAt(60 * 1000, "a");
    // Comes one minute after the only key, well before the silence limit could trip instead.
    if (c.drop_carrier) t.ProbeAt(120 * 1000, [&] { t.Caller->Carrier = false; });
    t.D.Call.ChatRequested = true;
    SysopChat(t.D);
    EXPECT_TRUE(t.D.Call.WatchdogTripped) << c.name;
    EXPECT_DOUBLE_EQ(t.D.Call.CreditSeconds, 0) << c.name;
    EXPECT_DOUBLE_EQ(t.D.Exchange.SecondsAllowed, 3600) << c.name;
    EXPECT_FALSE(t.D.Call.ChatRequested);
    EXPECT_EQ(t.Log(), LogLine("      Sysop CHAT active at 10:00")) << c.name;
  }
}

TEST(SysopChat, ShellInsideTheChatReturnsToItAndRestartsItsClock) {
  SysopDoor t;
  // The fake program takes its time by moving the clock, so the shell lasts from second 60 to
  // second 360.
  t.Progs.OnRun = [&](const ProgramCall&) { t.Clock.Advance(300 * 1000); };
  t.SysopAt(60 * 1000, Ext(kF5));
  // Second 400 is after the shell has returned, so these keys belong to the resumed chat.
  t.CallerAt(400 * 1000, "ok");
  t.SysopAt(480 * 1000, "\x1b");
  t.D.Call.ChatRequested = true;
  SysopChat(t.D);
  // 60 seconds of chat, the 300-second shell, 120 more seconds of chat.
  EXPECT_DOUBLE_EQ(t.D.Call.CreditSeconds, 480);
  EXPECT_DOUBLE_EQ(t.D.Exchange.SecondsAllowed, 3600 + 480);
  EXPECT_EQ(t.Progs.Calls.size(), 1u);
  EXPECT_FALSE(t.D.Call.ShellRequested);
  // The lone CR LF before "ok" comes from the key that WaitKey returned with the shell request:
  // SysopChat still hands it to ChatKey once DosShell is back.
  EXPECT_EQ(t.Take(), kGreeting + "\r\nTHE SYSOP has exited to DOS.  Please wait ...\r\n" +
                          "\r\n\r\nI`m back, JOHN.  Thanks for waiting.\r\n\r\n" + "\r\n" + "ok" +
                          "\r\n\r\nSysop CHAT ended at 10:08\r\n\r\n");
  EXPECT_EQ(t.Log(), LogLine("      Sysop CHAT active at 10:00") +
                         LogLine("      Sysop exited to DOS at 10:01") +
                         LogLine("      Sysop back from DOS at 10:06") +
                         LogLine("      Sysop CHAT ended at 10:08"));
}

TEST(SysopChat, CallerGoneDuringAShellKeepsOnlyTheChatBeforeIt) {
  SysopDoor t;
  // The program itself starts and ends normally; the lost carrier alone makes RunShell report that
  // the sysop did not come back, so the 300 seconds are not credited.
  t.Progs.OnRun = [&](const ProgramCall&) {
    t.Clock.Advance(300 * 1000);
    t.Caller->Carrier = false;
  };
  t.SysopAt(60 * 1000, Ext(kF5));
  t.D.Call.ChatRequested = true;
  SysopChat(t.D);
  EXPECT_TRUE(t.D.Call.WatchdogTripped);
  // SysopChat credits the first 60 seconds before it calls DosShell, so they survive the hang-up.
  // Its clock then restarts, and the tripped watchdog keeps anything later from being added.
  EXPECT_DOUBLE_EQ(t.D.Call.CreditSeconds, 60);
  EXPECT_DOUBLE_EQ(t.D.Exchange.SecondsAllowed, 3660);
  EXPECT_EQ(t.Log(), LogLine("      Sysop CHAT active at 10:00") +
                         LogLine("      Sysop exited to DOS at 10:01"));
}

}  // namespace
}  // namespace pelko
