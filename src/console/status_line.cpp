// The sysop's status display on rows 24 and 25, and the function keys that
// change it or act on the call. Nothing here is sent to the caller.
#include "console/status_line.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "console/date_time.h"
#include "console/output.h"
#include "core/door.h"
#include "platform/terminal.h"
#include "services/caller_log.h"

namespace pelko {

namespace {

// Blanks added up to n, or the text cut to n.
std::string Pad(const std::string& s, size_t n) {
  // The result is exactly n characters long, so a field built with it never moves the ones to its
  // right: "123" padded to 9 gains six blanks, while a longer text loses its tail.
  std::string out = s.substr(0, std::min(s.size(), n));
  out.resize(n, ' ');
  return out;
}

std::string Num(int64_t v) {
  return std::to_string(v);
}

// The drawing routines work on the whole screen, in the status colours,
// and leave the caller's window, colours and cursor as they found them.
struct StatusDrawing {
  // The initialisers save the cursor before the body opens the window to all 25 rows; rows 24 and
  // 25 lie outside the caller's window of 23.
  explicit StatusDrawing(LocalScreen& s) : S(s), X(s.CursorX), Y(s.CursorY) {
    LocalSetWindow(S, 1, 1, 80, 25);
  }
  // The colours are worked out again from the caller's ANSI state, not from a saved attribute, and
  // the window becomes rows 1 to 23 whatever it was before. The cursor goes back last, once that
  // window is in force.
  ~StatusDrawing() {
    LocalApplyAnsiColors(S);
    LocalSetWindow(S, 1, 1, 80, 23);
    LocalGotoXY(S, X, Y);
  }
  void Grey() {
    // Background 15 comes out as ordinary light grey: the cell attribute is 0x70, black on grey.
    LocalTextBackground(S, 15);
    LocalTextColor(S, 0);
  }
  LocalScreen& S;
  int X, Y;
};

// Call it while a StatusDrawing is alive, since row 24 is outside the caller's window. It fills
// columns 73 to 79, e.g. "X10:07 "; an empty flag is written as a blank, so an old letter is
// wiped.
void DrawClock(Door& d) {
  LocalScreen& s = d.Screen;
  LocalGotoXY(s, 73, 24);
  LocalTextBackground(s, 15);
  LocalTextColor(s, 0);
  std::string flag = d.Exchange.SysopFlag.empty() ? " " : d.Exchange.SysopFlag.substr(0, 1);
  LocalWrite(s, flag + TimeText(d) + " ");
}

void FlipFlag(std::string& flag, const char* set) {
  // Setting one flag replaces the other: "X " with "N " pressed gives "N ", and a second press
  // gives two blanks. The whole string is compared, so the trailing blank matters.
  flag = flag == set ? "  " : set;
}

}  // namespace

// Copies the records into text and draws nothing. A later change to a name, level or count shows
// only after another call, followed by DrawStatusLine.
void BuildStatusPages(Door& d) {
  const ExchangeRecord& x = d.Exchange;
  const UserRecord& u = d.User;
  // 67 columns, five of time and seven blanks make 79, and the time starts at column 68. An
  // overlong name pushes out the city first.
  const std::string line1 =
      Pad("  (Pelko) " + x.FullName + " - " + Pad(u.City, 24), 67) + x.LogonTimeText + "       ";
  // Both forms are five wide, "Local" or " 2400", so TO= stays in its place.
  const std::string speed = x.ConnectSpeed == 0 ? "Local" : IntToStr(x.ConnectSpeed, 5);
  const std::string line2 =
      Pad("  (" + speed + ") TO=" + Num(u.TimesOn) + "  CR=" + Pad(u.Registered, 9) + "  S" +
              Num(x.CurrentConference) + "=" + Num(u.Security) + "  U=" + Num(u.Uploads) +
              "  D=" + Num(u.Downloads),
          67) +
      "(Home)=Help ";
  // Page n is kept at index n - 1; the CR LF parts row 24 from row 25.
  std::string& p1 = d.Call.StatusText[0];
  p1 = line1 + "\r\n" + line2;

  // The nine blanks bring the logon time to column 68, where page 1 has it.
  d.Call.StatusText[1] =
      "  Alt-> F=       I=      N=Nxt On  X=Nxt DOS  P=        T=" + std::string(9, ' ') +
      x.LogonTimeText + std::string(5, ' ') + "\r\n" +
      " 1=      2=LkOut 3=Print 4=Bell 5=Shell 6=    7=Alarm 8=HngUp 9=Screen 10=Chat ";

  // Only the length of the password shows, never its characters.
  std::string pw = x.Password;
  while (!pw.empty() && pw.back() == ' ') pw.pop_back();
  // Drops only trailing blanks from the 79 columns; the logon time ends at column 72.
  const std::string head = line1.substr(0, 77);
  d.Call.StatusText[2] = head + "\r\n" +
                         Pad(" D: " + Pad(u.DataPhone, 13) + " V: " + Pad(u.VoicePhone, 13) +
                                 "  EXP. DATE: " + Pad(u.ExpiryDate, 6) +
                                 "  P/W: " + std::string(pw.size(), '*') + "  ",
                             79);
  d.Call.StatusText[3] = head + "\r\n" +
                         "              Press (Space) to acknowledge Page, (Esc) when done." +
                         std::string(14, ' ');
}

// Draws in layers: the page text first, then the flags, node number and clock over it. Rewriting
// the whole text each time is what clears a flag that has been switched off.
void DrawStatusLine(Door& d) {
  if (!d.Exchange.DisplayOn) return;
  LocalScreen& s = d.Screen;
  {
    // The inner block ends before LocalRefresh, so the caller's window, colours and cursor are
    // already back when the screen is refreshed.
    StatusDrawing draw(s);
    // Keeps the index within the four pages: 0 is drawn as page 1, 9 as page 4.
    const int page = std::clamp<int>(d.Call.StatusPage, 1, 4);
    LocalGotoXY(s, 1, 24);
    draw.Grey();
    LocalWrite(s, d.Call.StatusText[page - 1]);
    if (page == 1) {
      // Flags close up to the left: with only the bell on, "(B) " stands at column 55. All three
      // take columns 55 to 66, just short of "(Home)" at 68.
      std::string flags;
      if (d.Exchange.PrinterOn) flags += "(P) ";
      if (d.Exchange.PageBellOn) flags += "(B) ";
      if (d.Exchange.CallerAlarmOn) flags += "(A) ";
      LocalGotoXY(s, 55, 25);
      LocalTextColor(s, 0);
      LocalWrite(s, flags);
    }
    if (d.Board.Network) {
      LocalGotoXY(s, 1, 24);
      LocalTextColor(s, 14);
      LocalTextBackground(s, 4);
      // Two places at least; a node above 99 is shown in full.
      LocalWrite(s, Pad(d.Board.NodeNumber, std::max<size_t>(d.Board.NodeNumber.size(), 2)));
    }
    // Comes after the node number and sets its own colours, so the red field does not spill into
    // it.
    DrawClock(d);
  }
  LocalRefresh(s, false);
}

void UpdateStatusClock(Door& d) {
  if (!d.Exchange.DisplayOn) return;
  {
    StatusDrawing draw(d.Screen);
    DrawClock(d);
  }
  LocalRefresh(d.Screen, false);
}

// DisplayOn must flip before DrawStatusLine is called, as that returns at once while the display
// is off.
void ToggleScreen(Door& d) {
  LocalScreen& s = d.Screen;
  s.Ansi.AnsiFore = 6;
  s.Ansi.AnsiBack = 0;
  LocalApplyAnsiColors(s);
  d.Exchange.DisplayOn = !d.Exchange.DisplayOn;
  if (d.Exchange.DisplayOn) {
    LocalClearWindow(s);
    // A page from the caller that is still active brings up the acknowledge text instead of the
    // normal page.
    d.Call.StatusPage = d.Call.PageActive ? 4 : 1;
    // Also shrinks the window from the 25 rows left by switching off to the caller's 23, through
    // StatusDrawing, before the message is written.
    DrawStatusLine(d);
    s.CursorVisible = true;
    LocalWrite(s, "(Screen display on)\r\n\r\n");
  } else {
    // The window has to grow before the clear, or rows 24 and 25 would keep the old status text.
    LocalSetWindow(s, 1, 1, 80, 25);
    s.CursorVisible = false;
    LocalClearWindow(s);
  }
  LocalRefresh(s, true);
}

// Mostly sets flags for other code to act on; the '\r' ends the input in progress so that they can
// be seen. With the display off only F9, Up and Down still work.
char HandleSysopKey(Door& d, uint8_t key) {
  ExchangeRecord& x = d.Exchange;
  CallState& call = d.Call;
  const bool on = x.DisplayOn;
  switch (key) {
    case scan::kF2:  // lock the caller out
      if (!on) return 0;
      d.User.Security = 0;
      call.LoggedOff = true;
      call.LockOutRequested = true;
      return '\r';
    case scan::kF3:  // printer
      if (!on) return 0;
      x.PrinterOn = !x.PrinterOn;
      DrawStatusLine(d);
      return 0;
    case scan::kF4:  // page bell
      if (!on) return 0;
      x.PageBellOn = !x.PageBellOn;
      DrawStatusLine(d);
      return 0;
    case scan::kF5:  // shell
      if (!on) return 0;
      // LoggedOff is left alone here and for chat, so the call goes on afterwards.
      call.ShellRequested = true;
      return '\r';
    case scan::kF7:  // caller alarm
      if (!on) return 0;
      x.CallerAlarmOn = !x.CallerAlarmOn;
      DrawStatusLine(d);
      return 0;
    case scan::kF8:  // hang up
      if (!on) return 0;
      call.LoggedOff = true;
      call.HangUpRequested = true;
      return '\r';
    case scan::kF9:  // screen display
      // No test of the display here: this key has to work while it is off, to bring it back.
      ToggleScreen(d);
      return 0;
    case scan::kF10:  // chat
      if (!on) return 0;
      call.ChatRequested = true;
      return '\r';
    case scan::kAltN:  // the sysop wants the board next
      if (!on) return 0;
      FlipFlag(x.SysopFlag, "N ");
      DrawStatusLine(d);
      return 0;
    case scan::kAltX:  // exit to DOS after this call
      if (!on) return 0;
      FlipFlag(x.SysopFlag, "X ");
      DrawStatusLine(d);
      return 0;
    case scan::kHome:      // key help
    case scan::kEnd:       // normal page
    case scan::kPageDown:  // caller details
      if (!on) return 0;
      // Page 4 has no key of its own; ToggleScreen selects it.
      call.StatusPage = key == scan::kHome ? 2 : key == scan::kEnd ? 1 : 3;
      DrawStatusLine(d);
      return 0;
    case scan::kUp:  // five more minutes
      // No redraw is needed, as none of the pages shows the time allowed.
      x.SecondsAllowed += 300;
      return 0;
    case scan::kDown:  // five fewer
      x.SecondsAllowed -= 300;
      return 0;
    default:
      return 0;
  }
}

void ToggleGraphics(Door& d) {
  ExchangeRecord& x = d.Exchange;
  // The line is tested only when graphics are off, so a caller without eight bits can still turn
  // them off. The board's own ban below refuses both directions.
  if (!x.EightBit && !x.GraphicsOn) {
    const std::string text = "Sorry, Graphics mode is not available ...";
    PrintSpaced(d, 1, 0, text);
    LogCaller(d, "      " + text);
    return;
  }
  if (d.Board.NoGraphics) {
    const std::string text = "Sorry, but graphics mode is not available!";
    PrintSpaced(d, 1, 0, text);
    LogCaller(d, "      " + text);
    return;
  }
  x.GraphicsOn = !x.GraphicsOn;
  if (x.GraphicsOn) {
    // Has to come before the message is put together: the colour strings are empty while graphics
    // are off.
    SetGraphics(d, true);
    PrintSpaced(d, 1, 0, d.Colors.ColorWhite + "Graphics Mode is ON" + d.Colors.ColorGreen);
    LogCaller(d, "      Graphics Mode is ON");
    return;
  }
  // The reset goes out before the colours are emptied, and as a literal, so the caller's screen
  // does not stay in the last colour.
  Print(d, "\x1b[0m");
  SetGraphics(d, false);
  PrintSpaced(d, 1, 0, "Graphics Mode is OFF");
  if (x.DisplayOn) DrawStatusLine(d);
  LogCaller(d, "      Graphics Mode is OFF");
}

}  // namespace pelko
