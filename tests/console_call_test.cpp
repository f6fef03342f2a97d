// The sysop's console as sysops have it: the real door binary in a real
// terminal (tmux) of several sizes, terminal types and locales, its screen
// captured and compared with what it must show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/pty_call.h"
#include "testing/tmux.h"

namespace {

using pelko::HaveCommand;

struct Console {
  int Cols = 80, Rows = 25;
  std::string Term = "xterm-256color";
  std::string Lang = "C.UTF-8";
};

// A local call on a sample board in a tmux window of its own server.
class ConsoleCall {
 public:
  explicit ConsoleCall(const Console& c)
      : board_({.Name = "pelko-console", .LogonNow = true}),
        tmux_("env TERM=" + c.Term + " LANG=" + c.Lang + " LC_ALL= PELKO_DRIVE_C=" +
                  board_.Board.string() + " " + PELKO_BINARY + " " + board_.Config,
              c.Cols, c.Rows) {}

  void Keys(const std::string& keys) {
    usleep(150 * 1000);
    tmux_.Keys(keys);
  }
  void Resize(int cols, int rows) { tmux_.Resize(cols, rows); }
  std::string Screen() { return tmux_.Screen(); }
  std::vector<std::string> Lines() { return tmux_.Lines(); }
  bool WaitFor(const std::string& text) { return tmux_.WaitFor(text, 20); }
  bool WaitForRow(int row, const std::string& text) { return tmux_.WaitForRow(row, text); }
  /// To the main menu's prompt, past the opening and news pages.
  bool ToMenu() {
    if (!WaitFor("Press RETURN to continue")) return false;
    Keys("Enter");
    return WaitFor("Pelko Command?");
  }

 private:
  pty_call::DoorCall board_;
  pelko::Tmux tmux_;
};

bool HaveTmux() {
  return HaveCommand("tmux");
}

// The status display's two rows are the terminal's last two at every size;
// a taller terminal shows the text that scrolled off the screen above it,
// and a smaller one says that it is too small and shows what fits.
TEST(ConsoleCall, TheStatusDisplaySitsOnTheLastTwoRowsAtEverySize) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    int Cols, Rows;
    bool Notice;
  };
  for (const Case& c :
       {Case{80, 24, false}, Case{80, 25, false}, Case{132, 50, false}, Case{40, 12, true}}) {
    SCOPED_TRACE(std::to_string(c.Cols) + "x" + std::to_string(c.Rows));
    ConsoleCall call({.Cols = c.Cols, .Rows = c.Rows});
    ASSERT_TRUE(call.WaitFor("Press RETURN to continue")) << call.Screen();
    ASSERT_TRUE(call.WaitForRow(-2, "(Pelko) FIRST CALLER")) << call.Screen();
    std::vector<std::string> lines = call.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.Rows)) << call.Screen();
    EXPECT_NE(lines[c.Rows - 1].find("(Local) TO="), std::string::npos) << call.Screen();
    if (c.Cols >= 80) {
      EXPECT_NE(lines[c.Rows - 1].find("(Home)=Help"), std::string::npos) << call.Screen();
    }
    const std::string notice = "Console " + std::to_string(c.Cols) + "x" + std::to_string(c.Rows);
    EXPECT_EQ(lines[0].find(notice) == 0, c.Notice) << call.Screen();
    ASSERT_TRUE(call.ToMenu()) << call.Screen();
    // The prompt is on the row above the status display.
    ASSERT_TRUE(call.WaitForRow(-3, "Pelko Command?")) << call.Screen();
    const std::string screen = call.Screen();
    // 50 rows hold the opening screen's first lines above the menu; 25 do not.
    EXPECT_EQ(screen.find("Compiled on Mar. 20, 1988") != std::string::npos, c.Rows == 50)
        << screen;
    if (c.Cols >= 80) {
      EXPECT_NE(screen.find("│ Pelko Main Menu │"), std::string::npos) << screen;
    }
    call.Keys("g Enter");
  }
}

TEST(ConsoleCall, AResizeDuringAListingIsFollowedAtOnce) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ConsoleCall call({});
  ASSERT_TRUE(call.ToMenu()) << call.Screen();
  call.Keys("z Enter");
  ASSERT_TRUE(call.WaitFor("Enter the text to scan for (Enter)=none?")) << call.Screen();
  call.Keys("e Enter");
  ASSERT_TRUE(call.WaitFor("Files: (1 - 4), (A)ll, (U)pload?")) << call.Screen();
  call.Keys("a Enter");
  ASSERT_TRUE(call.WaitFor("More: (Y), (N), (NS)?")) << call.Screen();
  call.Resize(100, 40);
  ASSERT_TRUE(call.WaitForRow(-2, "(Pelko) FIRST CALLER")) << call.Screen();
  EXPECT_EQ(call.Lines().size(), 40u);
  EXPECT_TRUE(call.WaitForRow(-3, "More: (Y), (N), (NS)?")) << call.Screen();
  call.Resize(80, 20);
  ASSERT_TRUE(call.WaitForRow(-2, "(Pelko) FIRST CALLER")) << call.Screen();
  EXPECT_TRUE(call.WaitForRow(0, "Console 80x20")) << call.Screen();
  EXPECT_TRUE(call.WaitForRow(-3, "More: (Y), (N), (NS)?")) << call.Screen();
  call.Keys("n Enter");
  EXPECT_TRUE(call.WaitForRow(-3, "Pelko Command?")) << call.Screen();
  call.Keys("g Enter");
}

// Whatever the terminal type, each sysop key does its one thing and the
// caller's next command arrives whole.
TEST(ConsoleCall, SysopKeysDoTheirOneThingOnEveryTerminalType) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"vt100", "screen", "xterm-256color"}) {
    SCOPED_TRACE(term);
    ConsoleCall call({.Term = term});
    ASSERT_TRUE(call.ToMenu()) << call.Screen();
    call.Keys("Home");
    ASSERT_TRUE(call.WaitForRow(-2, "Alt->")) << call.Screen();
    call.Keys("End");
    ASSERT_TRUE(call.WaitForRow(-2, "(Pelko) FIRST CALLER")) << call.Screen();
    call.Keys("F3");
    ASSERT_TRUE(call.WaitForRow(-1, "(P)")) << call.Screen();
    call.Keys("F4");
    ASSERT_TRUE(call.WaitForRow(-1, "(P) (B)")) << call.Screen();
    call.Keys("F3");
    ASSERT_TRUE(call.WaitForRow(-1, "    (B)")) << call.Screen();
    // Keys with nothing to do here, and the arrows, leave no trace.
    for (const char* key : {"F1", "F6", "Left", "Right", "Up", "Down", "PageUp", "End"}) {
      call.Keys(key);
    }
    call.Keys("h");
    ASSERT_TRUE(call.WaitFor("Pelko Command? h")) << call.Screen();
    call.Keys("BSpace x");
    ASSERT_TRUE(call.WaitFor("Pelko Command? x")) << call.Screen();
    EXPECT_EQ(call.Screen().find("Pelko Command? h"), std::string::npos) << call.Screen();
    call.Keys("g Enter");
  }
}

// Where the terminal cannot place its cursor, the call is a plain stream.
TEST(ConsoleCall, ADumbTerminalGetsTheTextAsAStreamAndTheStatusAsALine) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ConsoleCall call({.Term = "dumb"});
  ASSERT_TRUE(call.WaitFor("Press RETURN to continue")) << call.Screen();
  EXPECT_TRUE(call.WaitFor("[  (Pelko) FIRST CALLER - ANYTOWN, USA")) << call.Screen();
  EXPECT_NE(call.Screen().find("Pelko (tm) File Transfer Door, Version 2.06"), std::string::npos);
  // One line for the status display's two rows.
  bool one_line = false;
  for (const std::string& line : call.Lines()) {
    one_line = one_line || (line.rfind("[  (Pelko) FIRST CALLER", 0) == 0 &&
                            line.find(" | (Local) TO=") != std::string::npos);
  }
  EXPECT_TRUE(one_line) << call.Screen();
  call.Keys("Enter");
  ASSERT_TRUE(call.WaitFor("Pelko Command?")) << call.Screen();
  call.Keys("Home");
  EXPECT_TRUE(call.WaitFor("[  Alt->")) << call.Screen();
  call.Keys("x Enter");
  EXPECT_TRUE(call.WaitFor("Pelko Command? x")) << call.Screen();
  call.Keys("g Enter");
  EXPECT_TRUE(call.WaitFor("Thanks for calling")) << call.Screen();
}

// A locale without code page 437's boxes gets them in ASCII.
TEST(ConsoleCall, TheMenuBoxIsAsciiWhereTheLocaleCannotShowIt) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ConsoleCall call({.Lang = "C"});
  ASSERT_TRUE(call.ToMenu()) << call.Screen();
  const std::string screen = call.Screen();
  EXPECT_NE(screen.find("+-----------------+"), std::string::npos) << screen;
  EXPECT_NE(screen.find("| Pelko Main Menu | H)elp with commands |"), std::string::npos) << screen;
  call.Keys("g Enter");
}

}  // namespace
