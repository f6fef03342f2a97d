/*
 * Checks the status pages, the drawn rows, the sysop's keys and the graphics command by reading
 * back page strings, local screen cells, the bytes sent and the caller log. Each test starts from
 * a StatusFixture, which builds the pages for a known caller but draws nothing, so rows 24 and 25
 * stay blank until DrawStatusLine or a key handler draws them. A test that changes a name, speed
 * or level must call BuildStatusPages again, while flags, node number and clock are read at
 * drawing time. Expected texts are written out by column, so a changed field width shows up in
 * several tests.
 */
#include "console/status_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "testing/door_harness.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

// One door with fixed records and the clock at 10:07, apart from the logon time of 09:41 so that
// the two cannot be mistaken for each other on row 24.
struct StatusFixture {
  StatusFixture() : H(DoorHarness::NoBoard{}) {
    Door& d = H.D;
    d.Exchange.FullName = "JOHN DOE";
    d.Exchange.LogonTimeText = "09:41";
    d.Exchange.ConnectSpeed = 2400;
    d.Exchange.CurrentConference = 3;
    // The trailing blanks check that padding is not counted: page 3 must show six stars, not nine.
    d.Exchange.Password = "SECRET   ";
    d.Exchange.SysopFlag = "  ";
    // Without this DrawStatusLine would return at once and the screen tests would read blank rows.
    d.Exchange.DisplayOn = true;
    d.User.City = "SPRINGFIELD, IL";
    d.User.DataPhone = "555-123-4567";
    d.User.VoicePhone = "555-765-4321";
    d.User.Registered = "123";
    d.User.ExpiryDate = "123199";
    d.User.TimesOn = 17;
    d.User.Security = 20;
    d.User.Uploads = 4;
    d.User.Downloads = 12;
    H.Clock.Set(LocalDateTime{2026, 12, 22, 10, 7, 30, 0});
    BuildStatusPages(d);
    // The window that StatusDrawing puts back, so a test can tell that drawing left it as it was.
    LocalSetWindow(d.Screen, 1, 1, 80, 23);
  }
  std::string Row(int r) { return LocalRowText(H.D.Screen, r); }
  DoorHarness H;
};

// Pins each page in full, because the drawing code writes flags, node number and clock over fixed
// columns of these texts.
TEST(StatusPages, CharacterForCharacter) {
  StatusFixture f;
  const CallState& c = f.H.D.Call;
  // The text before the blanks is 36 long; 31 blanks bring it to 67, then the time and seven
  // blanks make 79.
  const std::string l1 =
      "  (Pelko) JOHN DOE - SPRINGFIELD, IL" + std::string(31, ' ') + "09:41       ";
  ASSERT_EQ(l1.size(), 79u);
  EXPECT_EQ(c.StatusText[0],
            l1 + "\r\n" +
                "  ( 2400) TO=17  CR=123        S3=20  U=4  D=12                    (Home)=Help ");
  EXPECT_EQ(c.StatusText[1],
            "  Alt-> F=       I=      N=Nxt On  X=Nxt DOS  P=        T=         09:41     \r\n"
            " 1=      2=LkOut 3=Print 4=Bell 5=Shell 6=    7=Alarm 8=HngUp 9=Screen 10=Chat ");
  EXPECT_EQ(c.StatusText[2],
            l1.substr(0, 77) + "\r\n" +
                " D: 555-123-4567  V: 555-765-4321   EXP. DATE: 123199  P/W: ******             ");
  // Holds whatever the layout: the password's letters must not reach the page.
  EXPECT_THAT(c.StatusText[2], Not(HasSubstr("SECRET")));
  EXPECT_EQ(c.StatusText[3],
            l1.substr(0, 77) + "\r\n" +
                "              Press (Space) to acknowledge Page, (Esc) when done.              ");
}

// A name too long for its field is cut, and a speed of 0 reads as "Local".
TEST(StatusPages, LocalAndLongNames) {
  StatusFixture f;
  Door& d = f.H.D;
  d.Exchange.ConnectSpeed = 0;
  d.Exchange.FullName = std::string(70, 'N');
  BuildStatusPages(d);
  const std::string& p = d.Call.StatusText[0];
  EXPECT_EQ(p.substr(67, 5), "09:41");  // the logon time still at column 68
  // Ten columns of heading leave room for 57 of the 70 letters, and none for the city.
  EXPECT_EQ(p.substr(0, 67), "  (Pelko) " + std::string(57, 'N'));
  // Offset 81 is the start of the second line: 79 columns and the CR LF.
  EXPECT_EQ(p.substr(81, 12), "  (Local) TO");
}

TEST(StatusLine, DrawnInItsColoursWithFlagsNodeAndClock) {
  StatusFixture f;
  Door& d = f.H.D;
  d.Exchange.PrinterOn = d.Exchange.PageBellOn = d.Exchange.CallerAlarmOn = true;
  d.Exchange.SysopFlag = "X ";
  d.Board.Network = true;
  d.Board.NodeNumber = "3";
  // Green 2 with the bright bit 8 gives the attribute 0x0A expected after drawing.
  d.Screen.Ansi.AnsiFore = 2;
  d.Screen.Ansi.AnsiBright = 8;
  d.Screen.Ansi.AnsiBack = 0;
  // Any spot away from the status rows will do; drawing has to bring the cursor back here.
  LocalGotoXY(d.Screen, 7, 9);
  DrawStatusLine(d);
  EXPECT_EQ(f.Row(24),
            "3 (Pelko) JOHN DOE - SPRINGFIELD, IL" + std::string(31, ' ') + "09:41X10:07  ");
  // Offset 54 is column 55: twelve columns of flags, the blank in column 67, then the help hint.
  EXPECT_EQ(f.Row(25).substr(54, 14), "(P) (B) (A)  (");  // then "(Home)=Help"
  EXPECT_EQ(LocalCell(d.Screen, 1, 24).Attr, 0x4E);       // yellow on red
  // Column 2 is red as well, since the node "3" is padded to two places.
  EXPECT_EQ(LocalCell(d.Screen, 2, 24).Attr, 0x4E);
  EXPECT_EQ(LocalCell(d.Screen, 3, 24).Attr, 0x70);
  EXPECT_EQ(LocalCell(d.Screen, 55, 25).Attr, 0x70);
  EXPECT_EQ(LocalCell(d.Screen, 73, 24).Attr, 0x70);
  // The caller's window, colours and cursor are as they were.
  EXPECT_EQ(d.Screen.CursorX, 7);
  EXPECT_EQ(d.Screen.CursorY, 9);
  EXPECT_EQ(d.Screen.WindowBottom, 23);
  EXPECT_EQ(d.Screen.TextAttr, 0x0A);

  // Other pages: no flags, the node number still there.
  d.Call.StatusPage = 2;
  DrawStatusLine(d);
  // The node number takes the two blanks that each page's first line begins with.
  EXPECT_EQ(f.Row(24).substr(0, 8), "3 Alt-> ");
  EXPECT_EQ(f.Row(25).substr(0, 11), " 1=      2=");
}

TEST(StatusLine, ClockUpdateTouchesOnlyItsColumns) {
  StatusFixture f;
  Door& d = f.H.D;
  DrawStatusLine(d);
  // Changed without rebuilding the pages, as the clock field reads the flag afresh each time it is
  // drawn.
  d.Exchange.SysopFlag = "N ";
  f.H.Clock.Set(LocalDateTime{2026, 12, 22, 23, 59, 59, 0});
  UpdateStatusClock(d);
  // From column 67 on: the logon time is untouched, then come the new flag in column 73 and the
  // new time.
  EXPECT_EQ(f.Row(24).substr(66, 14), " 09:41N23:59  ");
}

// Passes raw scan codes rather than the names in scan::, so a wrong value behind a name fails
// here. State carries over from key to key, and the order of the checks counts.
TEST(SysopKeys, EffectsOfTheTable) {
  StatusFixture f;
  Door& d = f.H.D;
  CallState& c = d.Call;
  ExchangeRecord& x = d.Exchange;
  EXPECT_EQ(HandleSysopKey(d, 0x3D), 0);
  EXPECT_TRUE(x.PrinterOn);
  // Nothing has drawn the status line before this, so the text proves that the key itself redraws
  // it.
  EXPECT_EQ(f.Row(25).substr(54, 4), "(P) ");
  EXPECT_EQ(HandleSysopKey(d, 0x3E), 0);
  EXPECT_TRUE(x.PageBellOn);
  EXPECT_EQ(HandleSysopKey(d, 0x41), 0);
  EXPECT_TRUE(x.CallerAlarmOn);
  EXPECT_EQ(HandleSysopKey(d, 0x47), 0);
  EXPECT_EQ(c.StatusPage, 2);
  EXPECT_EQ(HandleSysopKey(d, 0x51), 0);
  EXPECT_EQ(c.StatusPage, 3);
  EXPECT_EQ(f.Row(25).substr(0, 4), " D: ");
  EXPECT_EQ(HandleSysopKey(d, 0x4F), 0);
  EXPECT_EQ(c.StatusPage, 1);
  // F1, F6, Alt-A and Page Up have no action and must not end the input.
  for (uint8_t none : {0x3B, 0x40, 0x1E, 0x49}) EXPECT_EQ(HandleSysopKey(d, none), 0);

  const double allowed = x.SecondsAllowed;
  HandleSysopKey(d, 0x48);
  EXPECT_EQ(x.SecondsAllowed, allowed + 300);
  HandleSysopKey(d, 0x50);
  // Two presses down after one up: +300 - 600 leaves 300 seconds less than at the start.
  HandleSysopKey(d, 0x50);
  EXPECT_EQ(x.SecondsAllowed, allowed - 300);

  EXPECT_EQ(HandleSysopKey(d, 0x3F), '\r');
  EXPECT_TRUE(c.ShellRequested);
  EXPECT_EQ(HandleSysopKey(d, 0x44), '\r');
  EXPECT_TRUE(c.ChatRequested);
  // Must be tested before hang-up and lock-out, which both set LoggedOff; shell and chat may not.
  EXPECT_FALSE(c.LoggedOff);
  EXPECT_EQ(HandleSysopKey(d, 0x42), '\r');
  EXPECT_TRUE(c.LoggedOff && c.HangUpRequested);
  EXPECT_EQ(HandleSysopKey(d, 0x3C), '\r');
  EXPECT_TRUE(c.LockOutRequested);
  EXPECT_EQ(d.User.Security, 0);
}

TEST(SysopKeys, SysopFlagFlips) {
  struct Case {
    const char* Start;
    uint8_t Scan;
    const char* Once;
    const char* Twice;
  };
  // 0x31 is Alt-N and 0x2D is Alt-X. Where the other flag was set, the first press replaces it and
  // the second clears it; the old one does not return.
  const Case cases[] = {
      {"N ", 0x31, "  ", "N "}, {"  ", 0x31, "N ", "  "}, {"X ", 0x31, "N ", "  "},
      {"X ", 0x2D, "  ", "X "}, {"N ", 0x2D, "X ", "  "},
  };
  for (const Case& k : cases) {
    // A new door for each case, so no flag is carried over from the one before.
    StatusFixture f;
    f.H.D.Exchange.SysopFlag = k.Start;
    HandleSysopKey(f.H.D, k.Scan);
    EXPECT_EQ(f.H.D.Exchange.SysopFlag, k.Once) << k.Start;
    HandleSysopKey(f.H.D, k.Scan);
    EXPECT_EQ(f.H.D.Exchange.SysopFlag, k.Twice) << k.Start;
  }
}

TEST(SysopKeys, DisplayOffIgnoresMostKeys) {
  StatusFixture f;
  Door& d = f.H.D;
  // Puts something in the caller's area, so the blank rows below show a real clear and not an
  // unused screen.
  LocalWrite(d.Screen, "caller text");
  DrawStatusLine(d);
  HandleSysopKey(d, 0x43);  // F9: off
  EXPECT_FALSE(d.Exchange.DisplayOn);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(f.Row(r), std::string(80, ' ')) << r;
  EXPECT_FALSE(d.Screen.CursorVisible);
  EXPECT_EQ(d.Screen.WindowBottom, 25);
  // F9, Up and Down are left out of this list because they work with the display off.
  for (uint8_t scan : {0x3C, 0x3D, 0x3E, 0x3F, 0x41, 0x42, 0x44, 0x31, 0x2D, 0x47}) {
    EXPECT_EQ(HandleSysopKey(d, scan), 0);
  }
  EXPECT_FALSE(d.Exchange.PrinterOn || d.Call.LoggedOff || d.Call.ShellRequested);
  EXPECT_EQ(d.Exchange.SysopFlag, "  ");
  // Home was among the keys sent, yet the page has not changed.
  EXPECT_EQ(d.Call.StatusPage, 1);
  const double allowed = d.Exchange.SecondsAllowed;
  HandleSysopKey(d, 0x48);
  EXPECT_EQ(d.Exchange.SecondsAllowed, allowed + 300);
  DrawStatusLine(d);  // nothing while off
  EXPECT_EQ(f.Row(24), std::string(80, ' '));

  // Makes switching on choose page 4 instead of page 1.
  d.Call.PageActive = true;
  HandleSysopKey(d, 0x43);  // F9: on again
  EXPECT_TRUE(d.Exchange.DisplayOn);
  EXPECT_TRUE(d.Screen.CursorVisible);
  EXPECT_EQ(d.Call.StatusPage, 4);
  EXPECT_EQ(f.Row(1).substr(0, 20), "(Screen display on) ");
  // The message is written on row 1 and its two line ends leave the cursor on row 3.
  EXPECT_EQ(d.Screen.CursorY, 3);
  EXPECT_EQ(f.Row(25).substr(0, 20), "              Press ");
  // Was 25 while the display was off; DrawStatusLine has set it back.
  EXPECT_EQ(d.Screen.WindowBottom, 23);
  EXPECT_EQ(d.Screen.Ansi.AnsiFore, 6);
}

// Runs both refusals and both directions, comparing the bytes sent and the whole log file, so an
// extra log entry would fail too.
TEST(GraphicsCommand, RefusalsAndBothWays) {
  struct Case {
    bool EightBit, GraphicsOn, NoGraphics;
    std::string Sent, Logged;
    bool After;
  };
  const std::string on = "\x1b[0;1;37;40mGraphics Mode is ON\x1b[0;1;32;40m";
  // The last case has no eight-bit line but graphics already on: turning them off must still be
  // allowed.
  const Case cases[] = {
      {false, false, false, "\r\nSorry, Graphics mode is not available ...\r\n",
       "      Sorry, Graphics mode is not available ...", false},
      {true, false, true, "\r\nSorry, but graphics mode is not available!\r\n",
       "      Sorry, but graphics mode is not available!", false},
      {true, false, false, "\r\n" + on + "\r\n", "      Graphics Mode is ON", true},
      {false, true, false, "\x1b[0m\r\nGraphics Mode is OFF\r\n", "      Graphics Mode is OFF",
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Logged);
    StatusFixture f;
    Door& d = f.H.D;
    d.Board.CallerLogDir = f.H.Root.string() + "/";
    d.Board.CallerLogName = "CALLER";
    d.Exchange.EightBit = k.EightBit;
    d.Exchange.GraphicsOn = k.GraphicsOn;
    d.Board.NoGraphics = k.NoGraphics;
    // Fills the colour strings as in a call with graphics on; otherwise the last check would find
    // them empty without ToggleGraphics having done anything.
    if (k.GraphicsOn) SetGraphics(d, true);
    f.H.OpenRemoteLine();
    ToggleGraphics(d);
    EXPECT_EQ(f.H.Sent(), k.Sent);
    std::string logged = k.Logged;
    // The log entry is expected padded with blanks to 62 columns before its CR LF.
    logged.resize(62, ' ');
    EXPECT_EQ(ReadFileBytes(f.H.Root / "CALLER"), logged + "\r\n");
    EXPECT_EQ(d.Exchange.GraphicsOn, k.After);
    EXPECT_EQ(d.Colors.ColorGreen.empty(), !k.After);
  }
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

// The levels are one above the largest signed 32-bit number and the largest unsigned one, so
// passing either through a 32-bit int would spoil the text. Node "300" needs three places, while
// "7" is padded to two.
TEST(StatusLine, HostFiguresInFull) {
  const struct {
    int64_t Security;
    const char* Node;
    const char* SecurityText;
    const char* NodeText;
  } cases[] = {
      {2147483648, "300", "S3=2147483648  U=4", "300"},
      {4294967295, "255", "S3=4294967295  U=4", "255"},
      {20, "7", "S3=20  U=4", "7 "},
  };
  for (const auto& c : cases) {
    StatusFixture f;
    Door& d = f.H.D;
    d.User.Security = c.Security;
    d.Board.Network = true;
    d.Board.NodeNumber = c.Node;
    // The fixture built its pages with level 20, so they are built again; the node number is read
    // only when drawing.
    BuildStatusPages(d);
    EXPECT_NE(d.Call.StatusText[0].find(c.SecurityText), std::string::npos) << c.SecurityText;
    DrawStatusLine(d);
    EXPECT_EQ(f.Row(24).substr(0, std::string(c.NodeText).size()), c.NodeText);
  }
}

}  // namespace
}  // namespace pelko
