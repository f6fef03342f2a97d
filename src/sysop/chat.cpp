// The operator page and the sysop chat. Chat time is handed back to the
// caller as time allowed, and counted as credit so logoff does not charge it.
#include "sysop/chat.h"

#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "console/date_time.h"
#include "console/input.h"
#include "console/output.h"
#include "console/status_line.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "services/caller_log.h"
#include "sysop/shell.h"

namespace pelko {

namespace {

constexpr char kEsc = 0x1B;
constexpr int kPagePasses = 30;

// The page ends at once on Ctrl-K or Ctrl-X from either side, on the
// sysop's answer, or when a watchdog trips.
bool PageOver(Door& d) {
  return CheckAbortKey(d) || d.Call.WatchdogTripped;
}

// One key typed into the chat by either side.
void ChatKey(Door& d, std::string& line, char key) {
  if (key == '\b') {
    Print(d, "\b \b");
    if (!line.empty()) line.pop_back();
  } else if (key == '\r') {
    PrintLine(d, "");
    line.clear();
  } else if (line.size() >= kChatLineWidth) {
    // The word being typed moves whole to the next line: erased here,
    // retyped there. A line without a blank breaks where it is.
    const size_t blank = line.rfind(' ');
    const std::string word = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    const int n = static_cast<int>(word.size());
    Print(d, std::string(static_cast<size_t>(n), '\b'));
    PrintLine(d, std::string(static_cast<size_t>(n), ' '));
    line = word + key;
    Print(d, line);
  } else {
    PutChar(d, key);
    line.push_back(key);
  }
}

}  // namespace

void OperatorPage(Door& d, std::string& type_ahead) {
  LogCaller(d, "      Operator Paged at " + TimeText(d));
  d.Call.PageActive = true;
  d.Call.StatusPage = 4;
  if (d.Exchange.DisplayOn) DrawStatusLine(d);
  PrintLine(d, "");
  Print(d, d.Colors.ColorWhite + "Page ends in 30 seconds.  (Ctrl-K) Aborts ");
  for (int pass = 0; pass < kPagePasses; ++pass) {
    if (PageOver(d)) break;
    // The bell goes to the console alone; the caller only sees the dots.
    if (d.Exchange.PageBellOn) LocalWrite(d.Screen, "\a");
    Print(d, ".");
    if (PageOver(d)) break;
    Delay(d, 950);
  }
  d.Call.PageActive = false;
  d.Call.StatusPage = 1;
  if (d.Exchange.DisplayOn) DrawStatusLine(d);
  PrintLine(d, d.Colors.ColorGreen);
  type_ahead.clear();
  if (d.Call.ChatRequested) SysopChat(d);
}

void SysopChat(Door& d) {
  double start = SecondsSinceMidnight(d);
  std::string line;
  LogCaller(d, "      Sysop CHAT active at " + TimeText(d));
  PrintSpaced(d, 1, 0,
              d.Colors.ColorWhite + "Sysop CHAT active at " + TimeText(d) + d.Colors.ColorCyan);
  FlushInput(d);
  PrintSpaced(
      d, 1, 1,
      "Hi, " + d.Exchange.FirstName + ", this is " + d.Board.SysopName + d.Colors.ColorGreen);
  char key = WaitKey(d, true);
  while (key != kEsc && !d.Call.WatchdogTripped && !d.Call.LoggedOff) {
    if (d.Call.ShellRequested) {
      // The time so far is given back now; the shell gives back its own,
      // and the chat's clock starts again when the sysop returns.
      GiveBackTime(d, start);
      DosShell(d);
      start = SecondsSinceMidnight(d);
    }
    ChatKey(d, line, key);
    key = WaitKey(d, true);
  }
  if (!d.Call.WatchdogTripped) {
    PrintSpaced(d, 2, 1,
                d.Colors.ColorWhite + "Sysop CHAT ended at " + TimeText(d) + d.Colors.ColorGreen);
    LogCaller(d, "      Sysop CHAT ended at " + TimeText(d));
    GiveBackTime(d, start);
    CheckWatchdogs(d);
  }
  d.Call.ChatRequested = false;
}

}  // namespace pelko
