// Whole calls on the sample board with the sysop's part in them: the page
// answered into a chat, the shell, and the statistics screen, in a local
// call and in a remote one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/door_harness.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

std::string Ext(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

std::string CallerLog(DoorHarness& h) {
  return ReadFileBytes(h.Files->Resolve(h.D.Board.CallerLogDir + h.D.Board.CallerLogName));
}

TEST(SysopCall, LocalPageAnsweredIntoAChat) {
  DoorHarness h;
  h.Keys({"\r", "o\r", " ", "hello", "\x1b", "g\r"});
  EXPECT_EQ(h.Run(), 0) << h.Screen() << CallerLog(h);
  const std::string log = CallerLog(h);
  const size_t paged = log.find("      Operator Paged at ");
  const size_t active = log.find("      Sysop CHAT active at ");
  const size_t ended = log.find("      Sysop CHAT ended at ");
  ASSERT_NE(paged, std::string::npos) << log;
  ASSERT_NE(active, std::string::npos) << log;
  ASSERT_NE(ended, std::string::npos) << log;
  EXPECT_LT(paged, active);
  EXPECT_LT(active, ended);
  EXPECT_FALSE(h.D.Call.ChatRequested);
  EXPECT_FALSE(h.D.Call.PageActive);
}

TEST(SysopCall, LocalShellHandsTheConsoleOverAndGivesTheTimeBack) {
  DoorHarness h;
  h.Term.Console = true;  // a console the door may hand a shell to
  h.Progs.OnRun = [&](const ProgramCall&) { h.Clock.Advance(300 * 1000); };
  h.Keys({"\r", Ext(0x3F), "g\r"});
  EXPECT_EQ(h.Run(), 0);
  ASSERT_EQ(h.Progs.Calls.size(), 1u);
  EXPECT_EQ(h.Progs.Calls[0].Program, "/bin/sh");
  EXPECT_EQ(h.Term.Suspends, 1);
  EXPECT_EQ(h.Term.Resumes, 1);
  EXPECT_DOUBLE_EQ(h.D.Call.CreditSeconds, 300);
  const std::string log = CallerLog(h);
  EXPECT_THAT(log, HasSubstr("      Sysop exited to DOS at ")) << log;
  EXPECT_THAT(log, HasSubstr("      Sysop back from DOS at ")) << log;
  EXPECT_THAT(log, HasSubstr("      Minutes Used: 5")) << log;
}

TEST(SysopCall, RemoteCallerAbortsThePageAndViewsStatistics) {
  DoorHarness h("--remote 2400");
  // The Ctrl-K comes right behind the command, so it is waiting when the
  // page starts.
  h.CallerTypes({"\r", "o\r\x0b", "v\r", "\r", "g\r"});
  EXPECT_EQ(h.Run(), 0);
  ASSERT_NE(h.Caller, nullptr);
  const std::string& sent = h.Caller->Sent;
  const std::string head = "Page ends in 30 seconds.  (Ctrl-K) Aborts ";
  const size_t at = sent.find(head);
  ASSERT_NE(at, std::string::npos) << sent;
  const size_t dots_end = sent.find_first_not_of('.', at + head.size());
  const size_t dots = dots_end - at - head.size();
  EXPECT_EQ(dots, 0u);
  EXPECT_THAT(sent, Not(HasSubstr("Sysop CHAT")));
  EXPECT_THAT(
      sent, HasSubstr("Selected Transfer Protocol    \x1b[0;1;32;40m: \x1b[0;1;36;40mZModem\r\n"));
}

}  // namespace
}  // namespace pelko
