// The order of a door run, from the command line to the exit code.
#include "call/startup.h"

#include <algorithm>

#include "call/config.h"
#include "call/drop_call.h"
#include "call/logoff.h"
#include "call/main_menu.h"
#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "common/text.h"
#include "console/date_time.h"
#include "console/door_setup.h"
#include "console/output.h"
#include "console/status_line.h"
#include "core/door.h"
#include "core/fatal.h"
#include "host/board_config.h"
#include "host/conference.h"
#include "host/exchange_record.h"
#include "host/user_record.h"
#include "transfer/protocol.h"

namespace pelko {

namespace {

// The tests run in order of precedence. A local call needs no line and gets 0, which StartUp later
// replaces with 2400. /DTE beats /MLK, and with neither option a locked speed of 19200 still wins
// over the caller's. With locked 19200, caller 2400 and no error correction, /DTE gives 2400,
// while an empty option string gives 19200.
uint16_t ChoosePortRate(Door& d) {
  const std::string& options = d.Config.PcbOptions;
  const uint16_t locked = d.Board.LockedSpeed;
  const uint16_t caller = d.Exchange.ConnectSpeed;
  if (d.Exchange.LocalMode) return 0;
  if (options.find("/DTE") != std::string::npos) {
    return d.Exchange.ErrorCorrected ? locked : caller;
  }
  if (options.find("/MLK") != std::string::npos) return locked;
  if (locked == 19200) return locked;
  return caller;
}

// Stands in when LoadConference fails. The cleared upload directory also matters later:
// CheckWriteBack skips an empty conference directory and tests only the board's own.
void UseMainBoardConference(Door& d) {
  ConferenceEntry& c = d.Conf;
  c.ConfLetter = ' ';
  c.ConfName = "Main Board";
  c.ConfDownloadPaths.clear();
  c.ConfUploadDir.clear();
  c.ConfDirFilesDir.clear();
  c.ConfDirCount = 0;
  c.ConfUploadsPrivate = false;
  c.ConfKeepUploads = false;
}

// A file that does not open is passed over without a word, and the PressReturn prompt goes with
// it, so the caller is never asked to continue to nothing.
void ShowDisplayFile(Door& d, const std::string& name, bool pause, bool ask_first) {
  std::unique_ptr<File> f;
  if (!OpenDisplayFile(d, &f, name)) return;
  if (ask_first) PressReturn(d);
  Pager pager{.Pause = pause};
  DisplayFile(d, f.get(), pager);
}

}  // namespace

void ShowUsage(Door& d) {
  LocalScreen& s = d.Screen;
  LocalWrite(s, "\r\n");
  LocalWrite(s, std::string(kTitleLine) + "\r\n");
  LocalWrite(s, "\r\n");
  LocalWrite(s, "Usage:  PELKO [d:][path]CfgFileName\r\n");
  LocalWrite(s, "\r\n");
  LocalWrite(s, "  CfgFileName == Name of the program's Configuration File\r\n");
  LocalWrite(s, "\r\n");
  FinishConsole(d);
  ExitDoor(d, 0);
}

// The order matters: the board settings and the call's exchange data come first, because the
// conference number, port rate and local-mode tests below read them. The caller's record must be
// in d.User before the minutes, security levels and expert flag are taken from it.
void StartUp(Door& d) {
  ReadBoardConfig(d);
  const bool drop_file = TakeCallFromDropFile(d);
  if (!drop_file) ReadExchangeFile(d);
  if (!LoadConference(d, d.Exchange.CurrentConference)) UseMainBoardConference(d);
  if (drop_file) {
    FindDropCaller(d);
  } else {
    ReadUserRecord(d);
  }

  CallState& call = d.Call;
  call.BytesToday = d.User.DownloadedToday;
  call.Today = DateText(d);
  // Minutes used count against this call only when the first eight characters of the last date
  // equal today's text; after a change of day the count starts from 0.
  call.MinutesEarlier = d.User.LastDate.substr(0, 8) == call.Today ? d.User.MinutesUsed : 0;
  // A later host counts the minutes used earlier today itself.
  if (d.Exchange.Layout == ExchangeLayout::kLater) call.MinutesEarlier = d.Exchange.MinutesEarlier;
  call.PortRate = ChoosePortRate(d);
  ApplyCharsetSetting(d);
  const char parity = d.Exchange.EightBit ? 'N' : 'E';

  if (!d.Exchange.LocalMode) {
    ComPort& com = d.Com;
    // The three zeros let ComSetupBuffers derive the flow levels from the ring: 1024 gives XON at
    // 255, XOFF at 765 and the repeated XOFF at 918. This must come before ComOpen, which picks
    // its own sizes when the rings are still empty.
    ComSetupBuffers(com, 1024, 1024, 0, 0, 0);
    com.RequireCts = true;
    com.RequireDsr = false;
    com.XonXoff = true;
    com.IgnoreCarrier = false;
    com.EightBit = d.Exchange.EightBit;
    // PCBOARD.DAT's port reads as 0 when it is not 1 to 4; the driver
    // takes the nearest port, and so does the line it opens.
    const int port = std::clamp<int>(d.Board.ComPortNumber, 1, 4);
    LineSettings settings;
    settings.Rate = call.PortRate;
    settings.Parity = parity;
    settings.DataBits = 8;
    settings.StopBits = 1;
    settings.RequireCts = true;
    Error err;
    std::unique_ptr<Line> line = d.Sys.OpenLine ? d.Sys.OpenLine(port, settings, &err) : nullptr;
    if (!line || !ComOpen(com, std::move(line), port, call.PortRate, parity, 8, 1)) {
      FatalStop(d, ComPortFault(d, port, err.Text));
    }
  }

  // Batch transfers need both the security level and a configured DszLog; an empty log name turns
  // them off for callers of every level.
  call.BatchDownloadAllowed =
      d.User.Security >= d.Config.BatchDownloadLevel && !d.Config.DszLog.empty();
  call.BatchUploadAllowed =
      d.User.Security >= d.Config.BatchUploadLevel && !d.Config.DszLog.empty();
  const size_t longest_send = std::max(
      {d.Config.ZmodemSend.size(), d.Config.YmodemSend.size(), d.Config.YmodemGSend.size()});
  // Sized for the longest of the three send commands plus one character: a program of 12
  // characters and a longest command of 20 give 33.
  call.DszCommandLength = static_cast<int16_t>(d.Config.DszProgram.size() + longest_send + 1);
  // Comes after the port block, since a local call opens no line; 2400 replaces the 0 from
  // ChoosePortRate. Setting ErrorCorrected also makes an eight-bit local call see the
  // reliable-connection lines in Welcome.
  if (d.Exchange.LocalMode) {
    call.PortRate = 2400;
    d.Exchange.ErrorCorrected = true;
  }
  TakeStoredProtocol(d);
  // Anything but 'N' means expert, a blank flag included.
  call.ExpertMode = d.User.ExpertFlag != 'N';
  const AnsiState& ansi = d.Screen.Ansi;
  // Background goes in the high four bits, foreground in the low ones, and 0x08 forces the bright
  // colour: back 1 and fore 7 give 0x1F.
  d.Screen.TextAttr = static_cast<uint8_t>((ansi.AnsiBack << 4) | ansi.AnsiFore | 0x08);
  if (d.Exchange.GraphicsOn) SetGraphics(d, true);
  for (std::string& page : call.StatusText) page.assign(255, ' ');
  BuildStatusPages(d);
  // Inverted beforehand so that a toggle lands on the setting the exchange data gave.
  d.Exchange.DisplayOn = !d.Exchange.DisplayOn;
  ToggleScreen(d);
}

void Welcome(Door& d) {
  PrintSpaced(d, 1, 0, kTitleLine);
  PrintSpaced(d, 0, 1, "Compiled on Mar. 20, 1988");
  ShowDisplayFile(d, d.Config.OpeningFile, false, false);
  // Reset between the two files so that the opening screen's lines do not count towards the paging
  // of the news.
  d.Call.LineCount = 0;
  ShowDisplayFile(d, d.Config.NewsFile, true, true);
  if (!d.Exchange.EightBit) {
    PrintSpaced(d, 1, 0, "7-E-1 Operation in Effect.  No file transfers available!");
  } else if (d.Exchange.ErrorCorrected) {
    PrintSpaced(d, 1, 0, "Reliable Connection detected!");
    PrintSpaced(d, 0, 0, "YModem-G Protocol is available via the T)ransfer Protocol command.");
  }
  if (d.Call.ExpertMode) {
    PrintSpaced(d, 1, 0, "Use the X)pert command to toggle menu displays on/off");
  }
}

// An empty RunHost leaves both functions unset, so nothing goes to an error stream and CheckDriver
// returns at once; the file and directory checks still run.
int RunDoor(Door& d) {
  return RunDoor(d, RunHost{});
}

int RunDoor(Door& d, const RunHost& host) {
  LocalSetWindow(d.Screen, 1, 1, 80, 25);
  d.Screen.TextAttr = 0x0F;
  d.Com.IsOpen = false;
  // Installed before the options and configuration are read, so that a fatal stop in those steps
  // is recorded too.
  InstallFatalRecord(d, host);
  TakeDoorOptions(d);
  // An option the door does not know is a wrong command line, not a
  // configuration file.
  if (d.Args.size() != 1 || d.Args[0].rfind("--", 0) == 0) {
    TellUsage(d, host,
              std::string(kTitleLine) +
                  "\n\nUsage:  PELKO [d:][path]CfgFileName\n\n"
                  "  CfgFileName == Name of the program's Configuration File\n");
    ShowUsage(d);
  }
  LocalClearWindow(d.Screen);
  LocalGotoXY(d.Screen, 1, 1);
  ReadConfiguration(d);
  StartUp(d);
  // Needs the paths and user data StartUp filled in, and must precede Welcome so that a failed
  // check stops the run before the greeting.
  CheckWriteBack(d, host);
  Welcome(d);
  MainMenu(d);
  LogoffMessages(d);
  // A caller still on line gets the last words before the line drops; once
  // the carrier is gone the BBS may kill the door within moments, so the
  // write-back comes first.
  if (!CallerGone(d)) {
    DrainOutput(d);
    Delay(d, 2000);
  }
  WriteBack(d);
  FinishConsole(d);
  return DoorExitStatus(d);
}

}  // namespace pelko
