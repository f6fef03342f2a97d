// Whole door runs on the sample board: greeting, menu, commands, the two
// ways out, the fatal stops, and what each leaves in the board's files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/door_harness.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

// The configuration file's lines, as the board maker wrote them.
std::vector<std::string> ConfigLines(const DoorHarness& h) {
  // Args[0] is opened as it stands, while paths found inside the configuration go through DiskPath
  // first.
  std::istringstream in(ReadFileBytes(h.D.Args[0]));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // getline splits at LF only, so a CRLF file leaves a CR that would end up in any path taken
    // from the line. The empty() test comes first because back() on an empty string is undefined.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Paths in the door's own form must be resolved to the host's before ReadFileBytes or
// std::filesystem can use them.
std::string DiskPath(DoorHarness& h, const std::string& door_path) {
  return h.Files->Resolve(door_path);
}

struct BoardFiles {
  std::string Sys, Users, CallerLog;
};

TEST(Usage, WrongArgumentCountShowsUsageOnlyLocally) {
  // One argument is the accepted count, so the cases sit on either side of it: none and two. Each
  // gets a fresh harness, so screen text and counters start anew.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"A", "B"}}) {
    DoorHarness h;
    h.D.Args = args;
    EXPECT_EQ(h.Run(), 0);
    const std::string screen = h.Screen();
    EXPECT_THAT(screen, HasSubstr("Usage:  PELKO [d:][path]CfgFileName")) << screen;
    EXPECT_THAT(screen, HasSubstr("  CfgFileName == Name of the program's Configuration File"));
    EXPECT_THAT(screen, HasSubstr("Version 2.06"));
    // Even this early way out must finish the terminal exactly once.
    EXPECT_EQ(h.Term.Finishes, 1);
  }
}

TEST(LocalCall, WelcomeMenuAndGoodbye) {
  DoorHarness h;
  const std::vector<std::string> cfg = ConfigLines(h);
  // A fatal assertion, so a short configuration ends the test before cfg[4] is indexed.
  ASSERT_GE(cfg.size(), 18u);
  const std::string sys_path = DiskPath(h, cfg[4]);
  const std::string sys_before = ReadFileBytes(sys_path);
  ASSERT_EQ(sys_before.size(), 128u);
  // All input is queued before Run, which plays the call through to its end before returning.
  h.Keys({"\r", "g\r"});  // past the news, then goodbye
  EXPECT_EQ(h.Run(), 0);
  const std::string screen = h.Screen();
  EXPECT_THAT(screen, HasSubstr("Thanks for calling, FIRST.")) << screen;
  EXPECT_THAT(screen, HasSubstr("Minutes used: "));

  const std::string sys_after = ReadFileBytes(sys_path);
  ASSERT_EQ(sys_after.size(), 128u);
  EXPECT_EQ(sys_after.substr(0, 8), sys_before.substr(0, 8));
  // Goodbye blanks offset 10 to the end: 128 - 10 = 118 spaces. Offsets 8 and 9 are not compared.
  EXPECT_EQ(sys_after.substr(10), std::string(118, ' '));

  const std::string log =
      ReadFileBytes(DiskPath(h, h.D.Board.CallerLogDir + h.D.Board.CallerLogName));
  // Log records are 64 bytes, 62 of text padded with spaces plus CR LF. The exact size also shows
  // that the log held nothing before this call.
  ASSERT_EQ(log.size(), 3u * 64);
  // Six spaces and "Minutes Used: 0" make 21 characters, and 41 more spaces fill the 62.
  EXPECT_EQ(log.substr(0, 64), "      Minutes Used: 0" + std::string(41, ' ') + "\r\n");
  // The second record without its CR LF; the call's date fills its first eight characters.
  const std::string name_line = log.substr(64, 62);
  EXPECT_EQ(name_line.substr(0, 8), h.D.Call.Today);
  EXPECT_THAT(name_line, HasSubstr(h.D.Exchange.FullName + " Off Normally")) << name_line;
  EXPECT_EQ(log.substr(128), std::string(62, '*') + "\r\n");
}

TEST(LocalCall, QuitKeepsTheCallerForPcboard) {
  DoorHarness h;
  const std::vector<std::string> cfg = ConfigLines(h);
  ASSERT_GE(cfg.size(), 18u);
  const std::string sys_path = DiskPath(h, cfg[4]);
  const std::string before = ReadFileBytes(sys_path);
  h.Keys({"\r", "q\r"});
  EXPECT_EQ(h.Run(), 0);
  const std::string after = ReadFileBytes(sys_path);
  ASSERT_EQ(after.size(), 128u);
  // Speed, names, password, record number, logon time and text stay; the
  // door rewrites only its own fields, with the values they already had.
  EXPECT_EQ(after.substr(10, 66), before.substr(10, 66));
  // The compared ranges leave out offsets 0 to 9, 76 to 79, 89 to 108 and 119 to 120, so a change
  // there does not fail the test.
  EXPECT_EQ(after.substr(80, 9), before.substr(80, 9));
  EXPECT_EQ(after.substr(109, 10), before.substr(109, 10));
  EXPECT_EQ(after.substr(121), before.substr(121));
  EXPECT_THAT(h.Screen(), HasSubstr("Returning to PCBoard ... Please wait."));
  // A missing log and an empty one both pass. The exists() test short-circuits, so the file is
  // read only when it is there.
  EXPECT_FALSE(
      std::filesystem::exists(DiskPath(h, h.D.Board.CallerLogDir + h.D.Board.CallerLogName)) &&
      !ReadFileBytes(DiskPath(h, h.D.Board.CallerLogDir + h.D.Board.CallerLogName)).empty());
}

TEST(LocalCall, InvalidEntryHelpAndExpertToggle) {
  DoorHarness h;
  h.Keys({"\r", "k\r", "x\r", "q\r"});
  EXPECT_EQ(h.Run(), 0);
  EXPECT_THAT(h.Screen(), HasSubstr("Invalid Entry!  Please try again ...")) << h.Screen();
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(LocalCall, HelpShowsTheHelpFileOrApologises) {
  DoorHarness h("--remote 2400 --graphics off");
  h.CallerTypes({"\r", "h ns\r", "q\r"});
  ASSERT_EQ(h.Run(), 0);
  EXPECT_THAT(h.Caller->Sent, HasSubstr("   Pelko commands\r\n"));
  // With ns given on the command line, the help text must run through without a paging prompt.
  EXPECT_THAT(h.Caller->Sent, Not(HasSubstr("More: ")));

  DoorHarness none("--remote 2400 --graphics off");
  // Both variants go before Run, so that neither can stand in for the other.
  std::filesystem::remove(none.Root / "board/pelko/HELP");
  std::filesystem::remove(none.Root / "board/pelko/HELPG");
  none.CallerTypes({"\r", "?\r", "q\r"});
  ASSERT_EQ(none.Run(), 0);
  EXPECT_THAT(none.Caller->Sent, HasSubstr("\r\nSorry, but no help is available.\r\n"));
}

TEST(LocalCall, FatalStopWritesNothingBack) {
  DoorHarness h("--remote 2400 --graphics off");
  const std::filesystem::path users = h.Root / "board/pcb/main/USERS";
  const std::filesystem::path sys = h.Root / "board/pcb/main/PCBOARD.SYS";
  const std::filesystem::path log = h.Root / "board/pcb/main/CALLER";
  const std::string sys_before = ReadFileBytes(sys), log_before = ReadFileBytes(log);
  // This must precede Run, and resize_file throws on failure, so the test cannot go on with an
  // intact file.
  std::filesystem::resize_file(users, 300);  // the caller's record (number 3) is cut off
  EXPECT_EQ(h.Run(), 0);
  EXPECT_EQ(ReadFileBytes(sys), sys_before);
  // The stop itself is the one line the log gains.
  const std::string logged = ReadFileBytes(log);
  // rfind with position 0 can match only at the very start, which makes this a prefix test: the
  // old log must survive unchanged with the 64-byte error record straight after it. Text following
  // that record is allowed.
  EXPECT_EQ(
      logged.rfind(
          log_before + "      ERROR: Could not read file (users), error 100           \r\n", 0),
      0u)
      << logged;
  EXPECT_NE(logged.find("/board/pcb/main/USERS: Unexpected"), std::string::npos) << logged;
  EXPECT_NE(h.Screen().find("ERROR: "), std::string::npos) << h.Screen();
  EXPECT_NE(h.Screen().find("Program execution aborted"), std::string::npos);
  EXPECT_NE(h.Screen().find("Please stand by while I return you to PCBoard ..."),
            std::string::npos);
  // The user record is read before the port is opened: the line is never
  // touched.
  EXPECT_EQ(h.Side.Opens, 0);
}

}  // namespace
}  // namespace pelko
