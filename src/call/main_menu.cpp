// The main menu: draw, prompt, read one command line, dispatch.
#include "call/main_menu.h"

#include "arcmenu/file_arc_menu.h"
#include "comm/local_screen.h"
#include "common/text.h"
#include "console/date_time.h"
#include "console/input.h"
#include "console/output.h"
#include "console/status_line.h"
#include "core/door.h"
#include "files/file_scans.h"
#include "host/conference.h"
#include "host/statistics.h"
#include "services/caller_log.h"
#include "sysop/chat.h"
#include "sysop/shell.h"
#include "transfer/download.h"
#include "transfer/protocol.h"
#include "transfer/upload.h"

namespace pelko {

namespace {

// Code page 437 line drawing.
constexpr char kTopLeft = '\xDA', kHorizontal = '\xC4', kTeeDown = '\xC2', kTopRight = '\xBF',
               kVertical = '\xB3', kTeeRight = '\xC3', kTeeUp = '\xC1', kBottomLeft = '\xC0',
               kBottomRight = '\xD9';

// Takes the text twice because the screen version may carry color strings, which must stay out of
// the caller log.
void Refuse(Door& d, const std::string& shown, const std::string& logged) {
  PrintSpaced(d, 1, 0, shown);
  LogCaller(d, logged);
}

void RefuseMenuLetter(Door& d, const std::string& letter) {
  Refuse(d,
         d.Colors.ColorRed + "(" + letter + ")" + " Menu Selection is not available." +
             d.Colors.ColorGreen,
         "      (" + letter + ")" + " Menu Selection is not available.");
}

void RefuseSevenBit(Door& d) {
  const std::string text = "7-E-1 Operation in Effect.  No file transfers available!";
  Refuse(d, text, "      " + text);
}

// Conference 0 is judged by the board's own count alone; elsewhere one directory on either side is
// enough. With DirCount 0 and ConfDirCount 2 the F command works in the conference but not in
// conference 0.
bool BoardHasNoDirFiles(Door& d) {
  if (d.Exchange.CurrentConference == 0) return d.Board.DirCount == 0;
  return d.Board.DirCount == 0 && d.Conf.ConfDirCount == 0;
}

// Runs whatever the sysop asked for while the caller was at the prompt.
bool ServeSysopRequests(Door& d) {
  // One pass can serve both requests, chat first. True tells MainMenu to drop the command line it
  // holds.
  bool served = false;
  if (d.Call.ChatRequested) {
    SysopChat(d);
    served = true;
  }
  if (d.Call.ShellRequested) {
    DosShell(d);
    served = true;
  }
  return served;
}

// Needs a non-empty command, since it reads command[0], and matches capitals only. The first
// letter alone decides, so a longer word starting with D also downloads. The rest of the line goes
// to the command as its arguments.
void Dispatch(Door& d, std::string& command, std::string& rest) {
  switch (command[0]) {
    case 'U':
      // A host that has stopped uploads for this call refuses them as a
      // caller below the upload security is refused.
      if (d.User.Security < d.Board.UploadSecurity || d.Exchange.UploadsStopped) {
        RefuseMenuLetter(d, "U");
      } else if (!d.Exchange.EightBit) {
        RefuseSevenBit(d);
      } else {
        Upload(d, rest);
      }
      break;
    case 'D':
      // Security is tested before the line's data bits, so a caller below the level is told the
      // selection is not available even on a 7-bit line.
      if (d.User.Security < d.Board.DownloadSecurity) {
        RefuseMenuLetter(d, "D");
      } else if (!d.Exchange.EightBit) {
        RefuseSevenBit(d);
      } else {
        Download(d, rest);
      }
      break;
    case 'L':
      LocateCommand(d, rest);
      break;
    case 'N':
      NewFilesCommand(d, rest);
      break;
    case 'Z':
      ZippyCommand(d, rest);
      break;
    case 'F':
      if (BoardHasNoDirFiles(d)) {
        const std::string text = "Sorry, but this board has no file directories!";
        Refuse(d, d.Colors.ColorRed + text + d.Colors.ColorGreen, "      " + text);
      } else {
        FileArcMenu(d, rest);
      }
      break;
    case 'J':
      JoinCommand(d, rest);
      break;
    case 'A':
      AbandonCommand(d);
      break;
    case 'T':
      ProtocolMenu(d, rest);
      break;
    case 'V':
      rest.clear();
      StatisticsCommand(d);
      break;
    case 'M':
      ToggleGraphics(d);
      break;
    case 'X':
      // Changes two things at the next prompt: whether the box is drawn, and how many lines may
      // stand before a pause.
      d.Call.ExpertMode = !d.Call.ExpertMode;
      break;
    case 'O':
      OperatorPage(d, rest);
      break;
    case '?':
    case 'H':
      ShowHelp(d, rest);
      break;
    case 'Q':
      // Nothing to do: the Q ends MainMenu's loop. LoggedOff stays false, so LogoffMessages
      // announces the return to PCBoard.
      break;
    case 'G':
      // Ends the loop as Q does, but with LoggedOff set, which leads LogoffMessages to the goodbye
      // file and has WriteBack hang up.
      d.Call.LoggedOff = true;
      command = "Q";
      break;
    default:
      PrintSpaced(d, 1, 0,
                  d.Colors.ColorRed + "Invalid Entry!  Please try again ..." + d.Colors.ColorGreen);
      rest.clear();
      break;
  }
}

// A telnet client tells its terminal's type and size when it likes, often
// only after the greeting: taken at the first prompt that finds it told.
void TakeCallerTerminal(Door& d) {
  if (d.Call.CallerTerminalTaken || !d.Com.Endpoint) return;
  const TerminalInfo t = d.Com.Endpoint->CallerTerminal();
  // Either a type or a row count is enough to go on. With neither, the taken flag stays clear and
  // the next prompt asks again.
  if (t.Type.empty() && t.Rows == 0) return;
  d.Call.CallerTerminalTaken = true;
  ApplyCallerTerminal(d, t.Type, t.Rows);
}

}  // namespace

void DrawMenuBox(Door& d) {
  const ColorStrings& c = d.Colors;
  const std::string frame = c.ColorYellowOnBlue;
  auto line = [&](const std::string& body) { PrintLine(d, frame + body + c.ColorYellow); };
  auto rule = [](int n) { return std::string(static_cast<size_t>(n), kHorizontal); };
  // The width covers the text without its letter, so a column of width 20 fills 21 places. It ends
  // by restoring the frame color for what follows.
  auto column = [&](char letter, const std::string& text, size_t width) {
    return std::string(1, letter) + c.ColorCyanOnBlue + PadRight(text, width) + frame;
  };
  line(kTopLeft + rule(17) + kTeeDown + rule(21) + kTopRight);
  line(std::string(1, kVertical) + c.ColorWhiteOnBlue + " Pelko Main Menu " + frame + kVertical +
       " H" + c.ColorCyanOnBlue + ")elp with commands " + frame + kVertical);
  // Widens the box from the heading's 41 places to 64: the heading is 1 + 17 + 1 + 21 + 1, and
  // this rule adds 22 and a corner.
  line(kTeeRight + rule(17) + kTeeUp + rule(21) + kTeeUp + rule(22) + kTopRight);
  struct Row {
    char L1;
    const char* T1;
    char L2;
    const char* T2;
    char L3;
    const char* T3;
  };
  // The letters are only drawn here; Dispatch holds the cases that act on them, so a changed
  // letter must be changed in both.
  static const Row kRows[] = {
      {'U', ")pload a file", 'L', ")ocate a file", 'X', ")pert mode"},
      {'D', ")ownload a file", 'N', ")ew file scan", 'G', ")oodbye (Hang up)"},
      {'T', ")ransfer Protocol", 'Z', ")ippy file scan", 'Q', ")uit Pelko"},
      {'F', ")ile & ARC submenu", 'V', ")iew Statistics", 'O', ")perator Page"},
      {'J', ")oin Conference", 'A', ")bandon Conference", 'M', ")ode (Graphics)"},
  };
  for (const Row& r : kRows) {
    // Adds up to the same 64 places as the rules: border and blank 2, columns 21 + 21 + 19, border
    // 1. A changed width needs the rules changed too.
    line(std::string(1, kVertical) + " " + column(r.L1, r.T1, 20) + column(r.L2, r.T2, 20) +
         column(r.L3, r.T3, 18) + kVertical);
  }
  line(kBottomLeft + rule(62) + kBottomRight);
}

// Runs until a Q command, a logoff or a watchdog trip. It ends the call in no other way; the
// closing messages and the records are left to LogoffMessages and WriteBack.
void MainMenu(Door& d) {
  std::string command;
  std::string rest;
  while ((command.empty() || command[0] != 'Q') && !d.Call.WatchdogTripped) {
    if (ServeSysopRequests(d)) {
      rest.clear();
      command.clear();
    }
    if (d.Exchange.DisplayOn) UpdateStatusClock(d);
    TakeCallerTerminal(d);
    // The box takes nine lines, so the full menu must pause sooner. With 11 lines counted, the
    // blank line, box, time line and prompt make 22; in expert mode 19 and three more make 22 as
    // well.
    const int threshold = d.Call.ExpertMode ? 20 : 12;
    if (d.Call.LineCount >= threshold) {
      PressReturn(d);
    } else {
      d.Call.LineCount = 0;
    }
    PrintLine(d, "");
    if (!d.Call.ExpertMode) DrawMenuBox(d);
    const ColorStrings& c = d.Colors;
    PrintLine(d, c.ColorYellow + "(" + c.ColorRed + MinutesLeftText(d) + c.ColorYellow +
                     " min. left) " + d.Conf.ConfName);
    Print(d, "Pelko Command? " + c.ColorGreen);
    rest = InputLine(d);
    if (d.Call.LoggedOff) {
      // The call ended while input was awaited, so the line is not run; Q makes the loop test fail
      // at once.
      command = "Q";
      continue;
    }
    // A request that came while the caller was typing is served before the command. The typed line
    // is then dropped, no token is left, and the menu is drawn again.
    if (ServeSysopRequests(d)) {
      rest.clear();
      command.clear();
    }
    command = NextToken(rest, true);
    if (command.empty()) {
      command = " ";
    } else {
      Dispatch(d, command, rest);
    }
    // A command may itself end the call, whatever its letter was. Without this the menu would
    // prompt a caller who has already logged off.
    if (d.Call.LoggedOff) command = "Q";
  }
}

}  // namespace pelko
