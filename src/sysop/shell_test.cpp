// The shell: what the caller is told, the console handed over and drawn
// again, the time given back, and the reports when it cannot start.
#include "sysop/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comm/local_screen.h"
#include "sysop/sysop_testing.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

using sysop_testing::LogLine;
using sysop_testing::SysopDoor;

const std::string kAway = "\r\n<W>THE SYSOP has exited to DOS.  Please wait ...\r\n";
const std::string kBack = "\r\n\r\n<W>I`m back, JOHN.  Thanks for waiting.<G>\r\n\r\n";

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    t.D.Colors = {"<Y>", "<G>", "<R>", "<C>", "<W>", "", "", ""};
    t.D.Call.ShellRequested = true;
  }
  SysopDoor t;
};

TEST_F(ShellTest, FiveMinutesGiveBackThreeHundredSeconds) {
  t.Progs.Env["SHELL"] = "/bin/bash";
  LocalWrite(t.D.Screen, "left on the screen");
  int suspends_while_running = -1, resumes_while_running = -1;
  t.Progs.OnRun = [&](const ProgramCall&) {
    suspends_while_running = t.Console.Suspends;
    resumes_while_running = t.Console.Resumes;
    t.Clock.Advance(300 * 1000);
  };
  DosShell(t.D);

  ASSERT_EQ(t.Progs.Calls.size(), 1u);
  EXPECT_EQ(t.Progs.Calls[0].Program, "/bin/bash");
  EXPECT_TRUE(t.Progs.Calls[0].Args.empty());
  // The console belongs to the shell while it runs, and comes back after.
  EXPECT_EQ(suspends_while_running, 1);
  EXPECT_EQ(resumes_while_running, 0);
  EXPECT_EQ(t.Console.Resumes, 1);

  EXPECT_EQ(t.Take(), kAway + kBack);
  EXPECT_DOUBLE_EQ(t.D.Call.CreditSeconds, 300);
  EXPECT_DOUBLE_EQ(t.D.Exchange.SecondsAllowed, 3900);
  EXPECT_FALSE(t.D.Call.ShellRequested);
  EXPECT_EQ(t.Log(), LogLine("      Sysop exited to DOS at 10:00") +
                         LogLine("      Sysop back from DOS at 10:05"));
  // Drawn afresh: the old text is gone, the status line is back, and the
  // caller's greeting is all there is above it.
  EXPECT_TRUE(t.D.Exchange.DisplayOn);
  EXPECT_EQ(t.Row(1), "(Screen display on)");
  EXPECT_EQ(t.Row(5), "<W>I`m back, JOHN.  Thanks for waiting.<G>");
  EXPECT_THAT(t.Row(24), HasSubstr("(Pelko) JOHN DOE"));
  for (int row = 1; row <= 23; ++row) EXPECT_THAT(t.Row(row), Not(HasSubstr("left on")));
}

TEST_F(ShellTest, DisplayLeftOffStaysOff) {
  t.D.Exchange.DisplayOn = false;
  DosShell(t.D);
  EXPECT_FALSE(t.D.Exchange.DisplayOn);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(t.Row(row), "") << row;
  EXPECT_EQ(t.Take(), kAway + kBack);
}

TEST_F(ShellTest, ShellThatCannotStartIsReported) {
  struct Case {
    const char* name;
    bool console;
    int rc;
  } cases[] = {{"program missing", true, 2}, {"no console to give it", false, 5}};
  for (const Case& c : cases) {
    SysopDoor s;
    SetGraphics(s.D, true);
    s.Console.Console = c.console;
    s.Progs.Script = {ProgramResult{false, 0, 2}};
    DosShell(s.D);
    const std::string rc = std::to_string(c.rc);
    EXPECT_EQ(s.Progs.Calls.size(), c.console ? 1u : 0u) << c.name;
    // The caller hears nothing of it; the sysop sees it on the console, in
    // red, the colour taking effect rather than showing as escape codes.
    const std::string sent = s.Take();
    EXPECT_THAT(sent, HasSubstr("I`m back, JOHN.  Thanks for waiting.")) << c.name;
    EXPECT_THAT(sent, Not(HasSubstr("failed"))) << c.name;
    EXPECT_EQ(s.Row(8), "Call to DOS failed!  Return Code was " + rc) << c.name;
    EXPECT_EQ(LocalCell(s.D.Screen, 1, 8).Attr & 0x0F, 0x0C) << c.name;
    EXPECT_EQ(s.Log(), LogLine("      Sysop exited to DOS at 10:00") +
                           LogLine("      ERROR in Pelko:  Could not SHELL! RC = " + rc) +
                           LogLine("      Sysop back from DOS at 10:00") +
                           LogLine("SHELL to DOS failed!  Return Code was " + rc))
        << c.name;
    EXPECT_FALSE(s.D.Call.ShellRequested);
  }
}

TEST_F(ShellTest, CallerGoneDuringTheShellGetsNoGreetingAndNoCredit) {
  t.Progs.OnRun = [&](const ProgramCall&) {
    t.Clock.Advance(300 * 1000);
    t.Caller->Carrier = false;
  };
  DosShell(t.D);
  EXPECT_TRUE(t.D.Call.WatchdogTripped);
  EXPECT_EQ(t.Take(), kAway);
  EXPECT_DOUBLE_EQ(t.D.Call.CreditSeconds, 0);
  EXPECT_DOUBLE_EQ(t.D.Exchange.SecondsAllowed, 3600);
  EXPECT_EQ(t.Log(), LogLine("      Sysop exited to DOS at 10:00"));
  EXPECT_FALSE(t.D.Call.ShellRequested);
}

// The console hung up under the shell, which its hang-up signal ended: the
// sysop never came back, so the time is not given back.
TEST_F(ShellTest, AShellEndedByASignalGivesNoTimeBack) {
  t.Progs.Script = {ProgramResult{true, 2 << 8, 0}};
  t.Progs.OnRun = [&](const ProgramCall&) { t.Clock.Advance(70 * 1000); };
  DosShell(t.D);
  EXPECT_DOUBLE_EQ(t.D.Call.CreditSeconds, 0);
  EXPECT_DOUBLE_EQ(t.D.Exchange.SecondsAllowed, 3600);
  EXPECT_FALSE(t.D.Call.ShellRequested);
}

TEST(ShellProgram, CommandComIsTheSystemShell) {
  struct Case {
    std::string comspec, shell_env, want;
  } cases[] = {
      {"COMMAND.COM", "/bin/zsh", "/bin/zsh"},
      {"command.com", "", "/bin/sh"},
      {"COMMAND.COM", "", "/bin/sh"},
      {"/usr/bin/fish", "/bin/zsh", "/usr/bin/fish"},
      {"bash", "", "bash"},
  };
  for (const Case& c : cases) {
    SysopDoor t;
    t.D.Config.CommandShell = c.comspec;
    if (!c.shell_env.empty()) t.Progs.Env["SHELL"] = c.shell_env;
    EXPECT_EQ(ShellProgram(t.D), c.want) << c.comspec;
  }
}

}  // namespace
}  // namespace pelko
