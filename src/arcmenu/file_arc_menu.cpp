// The File & ARC submenu. It keeps the chosen archive while it runs; after a
// successful copy the temporary ARC is the chosen one, and stays so for the
// next visit through CallState's TempArcReady.
#include "arcmenu/file_arc_menu.h"

#include "arcmenu/arc_commands.h"
#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "files/dir_list.h"
#include "files/file_checks.h"
#include "services/caller_log.h"
#include "sysop/chat.h"
#include "sysop/shell.h"
#include "transfer/download.h"

namespace pelko {

namespace {

// Code page 437 line drawing.
constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9',
               kHorizontal = '\xC4', kVertical = '\xB3', kTeeDown = '\xC2', kTeeUp = '\xC1',
               kTeeRight = '\xC3', kTeeLeft = '\xB4';

std::string Rule(int n) {
  return std::string(static_cast<size_t>(n), kHorizontal);
}

void RefuseMenuLetter(Door& d, const std::string& letter) {
  PrintSpaced(d, 1, 0,
              d.Colors.ColorRed + "(" + letter + ")" + " Menu Selection is not available." +
                  d.Colors.ColorGreen);
  LogCaller(d, "      (" + letter + ")" + " Menu Selection is not available.");
}

// What the sysop asked for while the caller was busy; true when the
// submenu is to end.
bool ServeRequests(Door& d, std::string& rest) {
  if (d.Call.LoggedOff) return true;
  if (d.Call.ChatRequested) {
    SysopChat(d);
    rest.clear();
    return true;
  }
  if (d.Call.ShellRequested) {
    DosShell(d);
    return true;
  }
  return false;
}

// The temporary archive of this call: the ZIP when the last copy came from
// another format than ARC.
SelectedArcFile TempArc(const Door& d, bool zip) {
  const std::string path = zip ? TempZipName(d.Config.TempArcName) : d.Config.TempArcName;
  return {FileNamePart(path), DirectoryPart(path)};
}

SelectedArcFile TempArc(const Door& d) {
  return TempArc(d, d.Call.TempArcZip);
}

struct Selection {
  bool ArcChosen = false;
  SelectedArcFile Chosen;   // the caller's choice, kept between commands
  SelectedArcFile Current;  // what the last ARC command worked on
};

// S, and the archive question of V, R and E when nothing is chosen yet.
// True when the chosen archive is not the one the commands last worked on.
bool Choose(Door& d, Selection& s, std::string& rest) {
  std::string name, dir;
  if (!ArcSelect(d, rest, &name, &dir)) return false;
  s.ArcChosen = true;
  s.Chosen = {name, dir};
  if (name == s.Current.SelectedArc) return false;
  s.Current = s.Chosen;
  return true;
}

void CopyCommand(Door& d, Selection& s, std::string& rest) {
  if (d.User.Security < d.Config.ExtractSecurityLevel) {
    RefuseMenuLetter(d, "E");
    return;
  }
  if (!s.ArcChosen && Choose(d, s, rest)) ArcView(d, s.Current, rest);
  if (!s.ArcChosen) return;
  const SelectedArcFile temp = TempArc(d);
  // Copying the temporary ARC into itself would only destroy it.
  const std::string chosen = UpperCase(s.Chosen.SelectedArc);
  if (chosen == UpperCase(TempArc(d, false).SelectedArc) ||
      chosen == UpperCase(TempArc(d, true).SelectedArc)) {
    return;
  }
  s.Current = s.Chosen;
  if (d.Call.TempArcReady) {
    const ColorStrings& c = d.Colors;
    PrintLine(d, "");
    Print(d, c.ColorWhite + temp.SelectedArc + c.ColorCyan + " already exists.  Overwrite " +
                 c.ColorWhite + temp.SelectedArc + " ");
    if (!AskYesNo(d)) return;
  }
  // The copy of another format than ARC makes the temporary ZIP and says so.
  const bool was_zip = d.Call.TempArcZip;
  d.Call.TempArcZip = false;
  if (ArcCopy(d, s.Current, rest)) {
    // One temporary archive per call: the other kind, if any, goes.
    const SelectedArcFile made = TempArc(d);
    const SelectedArcFile other = TempArc(d, !d.Call.TempArcZip);
    Error err;
    if (UpperCase(other.SelectedArc) != UpperCase(made.SelectedArc)) {
      d.Sys.Files->Erase(other.SelectedArcDir + other.SelectedArc, &err);
    }
    s.Current = made;
    s.Chosen = made;
    s.ArcChosen = true;
    d.Call.TempArcReady = true;
  } else {
    d.Call.TempArcZip = was_zip;
  }
}

void Command(Door& d, Selection& s, const std::string& token, std::string& rest, Pager& pager) {
  switch (token[0]) {
    case 'H':
    case '?': {
      // The submenu's own help lies beside the main help, its name with an
      // F after it; a board without one shows the main help.
      const std::string own = d.Config.HelpFile + "F";
      const bool has_own = d.Sys.Files->FileExists(own) || d.Sys.Files->FileExists(own + "G");
      ShowHelp(d, rest, has_own ? own : d.Config.HelpFile);
      break;
    }
    case 'L':
      ShowDirFile(d, 0, pager);
      break;
    case 'X':
      d.Call.ExpertMode = !d.Call.ExpertMode;
      break;
    case 'D':
      if (d.User.Security < d.Board.DownloadSecurity) {
        RefuseMenuLetter(d, "D");
      } else if (!d.Exchange.EightBit) {
        const std::string text = "7-E-1 Operation in Effect.  No file transfers available!";
        PrintSpaced(d, 1, 0, text);
        LogCaller(d, "      " + text);
      } else if (s.ArcChosen) {
        DownloadArc(d, s.Chosen.SelectedArc, rest);
      } else {
        Download(d, rest);
      }
      break;
    case 'S':
      if (Choose(d, s, rest)) ArcView(d, s.Current, rest);
      break;
    case 'V':
    case 'R':
      if (!s.ArcChosen) Choose(d, s, rest);
      if (s.ArcChosen) {
        s.Current = s.Chosen;
        if (token[0] == 'V') {
          ArcView(d, s.Current, rest);
        } else {
          ArcRead(d, s.Current, rest);
        }
      }
      break;
    case 'E':
      CopyCommand(d, s, rest);
      break;
    default:
      PrintSpaced(d, 1, 0,
                  d.Colors.ColorRed + "Invalid Entry!  Please try again ..." + d.Colors.ColorGreen);
      rest.clear();
      break;
  }
}

}  // namespace

void DrawFileArcBox(Door& d) {
  const ColorStrings& c = d.Colors;
  const std::string& frame = c.ColorYellowOnBlue;
  auto line = [&](const std::string& body) { PrintLine(d, frame + body + c.ColorYellow); };
  auto text = [&](const std::string& t) { return c.ColorCyanOnBlue + t + frame; };
  auto title = [&](const std::string& t) { return c.ColorWhiteOnBlue + t + frame; };
  const std::string v(1, kVertical);
  line(kTopLeft + Rule(30) + kTeeDown + Rule(21) + kTopRight);
  line(v + title(" Pelko File Dir & Arc Submenu ") + v + " H" + text(")elp with commands ") + v);
  line(kTeeRight + Rule(30) + kTeeUp + Rule(21) + kTeeLeft);
  line(v + " D" + text(")ownload a file            ") + "<cr>" + text(" Back to Main Menu") + " " +
       v);
  line(v + " #" + text(" = view DIRectory #        ") + "L" + text(")ist file directories") + " " +
       v);
  line(v + std::string(14, ' ') + "X" + text(")pert mode (menu toggle)            ") + " " + v);
  line(v + "  " + Rule(15) + "( " + title("ARC Functions") + " )" + Rule(16) + "  " + v);
  line(v + " E" + text(")xtract files to Temp ARC  ") + "V" + text(")erbose ARC listing  ") + " " +
       v);
  line(v + " R" + text(")ead file in selected ARC  ") + "D" + text(")ownload selected ARC") + " " +
       v);
  line(v + std::string(17, ' ') + "S" + text(")elect (new) ARC                 ") + " " + v);
  line(kBottomLeft + Rule(52) + kBottomRight);
}

void FileArcMenu(Door& d, std::string& rest) {
  Selection s;
  if (d.Call.TempArcReady && Trim(rest).empty()) {
    s.Current = TempArc(d);
    s.Chosen = s.Current;
    s.ArcChosen = true;
  }
  const int dirs = d.Board.DirCount + d.Conf.ConfDirCount;
  for (;;) {
    Pager pager;
    rest = Trim(rest);
    while (!rest.empty() && !d.Call.WatchdogTripped) {
      const std::string token = NextToken(rest, true);
      if (token.empty()) continue;
      long number = 0;
      if (IsDecimal(token, &number)) {
        if (number >= 1 && number <= dirs) {
          StripNonStop(rest, pager);
          ShowDirFile(d, static_cast<int>(number), pager);
        } else {
          PrintSpaced(d, 1, 0, "Directory (" + token + ") does not exist!");
          d.Call.LineCount = static_cast<int16_t>(d.Call.LineCount + 2);
        }
        continue;
      }
      Command(d, s, token, rest, pager);
    }
    if (ServeRequests(d, rest)) return;
    if (!d.Call.ExpertMode) {
      if (d.Call.LineCount > 8) {
        PressReturn(d);
      } else {
        d.Call.LineCount = 0;
      }
      PrintLine(d, "");
      DrawFileArcBox(d);
    } else {
      if (d.Call.LineCount > 21) {
        PressReturn(d);
      } else {
        d.Call.LineCount = 0;
      }
      PrintLine(d, "");
    }
    const ColorStrings& c = d.Colors;
    if (s.ArcChosen) {
      PrintLine(d, c.ColorGreen + "Selected ARC file is (" + c.ColorWhite + s.Chosen.SelectedArc +
                       c.ColorGreen + ")");
      Print(d, c.ColorYellow + "Arc: (1 - " + IntToStr(dirs, 0) +
                   "), (S), (V), (R), (E), (D), (L)? " + c.ColorGreen);
    } else {
      Print(d, c.ColorYellow + "View: (1 - " + IntToStr(dirs, 0) +
                   "), (S), (V), (R), (E), (D), (L)? " + c.ColorGreen);
    }
    rest = InputLine(d);
    if (ServeRequests(d, rest)) return;
    if (rest.empty() || d.Call.WatchdogTripped) return;
  }
}

}  // namespace pelko
