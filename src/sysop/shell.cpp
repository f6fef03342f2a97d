// The shell to the system. The serial port stays open and nothing is
// saved around it; the console terminal is handed to the shell and the
// local screen drawn again afterwards.
#include "sysop/shell.h"

#include "comm/local_screen.h"
#include "common/text.h"
#include "console/date_time.h"
#include "console/output.h"
#include "console/status_line.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "services/caller_log.h"

namespace pelko {

namespace {

// DOS's "access denied": there is no console to give the shell to.
constexpr int kNoConsole = 5;

bool HasPathPart(const std::string& s) {
  return s.find_first_of("/\\:") != std::string::npos;
}

// Starts the shell and waits for it; false, with *err, when it could not
// be started. *returned is true only when the sysop left the shell: not
// when a hang-up ended it, nor when it was killed.
bool RunShell(Door& d, Error* err, bool* returned) {
  *err = Error{};
  *returned = false;
  Terminal* term = d.Sys.Term;
  // Without a console terminal the door's own standard input and output
  // may be the caller's connection: the shell is never handed to the line.
  if (term == nullptr || !term->Interactive()) {
    *err = DosError(kNoConsole);
    return false;
  }
  int exit_word = 0;
  // A caller who hangs up meanwhile ends the shell: the BBS wants the door
  // back within seconds, and nobody is left to greet.
  ChildIo io;
  bool abandoned = false;
  io.Abandon = [&d, &abandoned] { return abandoned = abandoned || CallerGone(d); };
  term->Suspend();
  const bool started = d.Sys.Progs->Run(ShellProgram(d), {}, io, &exit_word, err);
  term->Resume();
  *returned = started && !abandoned && (exit_word >> 8) == 0 && !CallerGone(d);
  return started;
}

}  // namespace

void GiveBackTime(Door& d, double start) {
  const double seconds = SecondsSince(d, start);
  d.Exchange.SecondsAllowed += seconds;
  d.Call.CreditSeconds += seconds;
}

std::string ShellProgram(Door& d) {
  const std::string& spec = d.Config.CommandShell;
  if (spec.empty() || UpperCase(spec) == "COMMAND.COM") {
    const std::string shell = d.Sys.Progs->GetEnv("SHELL");
    return shell.empty() ? "/bin/sh" : shell;
  }
  // A path (in DOS or Linux form) is found as the door finds its files; a
  // bare name is looked up on the PATH.
  return HasPathPart(spec) ? d.Sys.Files->Resolve(spec) : spec;
}

void DosShell(Door& d) {
  const double start = SecondsSinceMidnight(d);
  LogCaller(d, "      Sysop exited to DOS at " + TimeText(d));
  PrintSpaced(d, 1, 0,
              d.Colors.ColorWhite + d.Board.SysopName + " has exited to DOS.  Please wait ...");
  Error err;
  bool returned = false;
  const bool started = RunShell(d, &err, &returned);
  // Inverted here so that the toggle leaves the setting as it was and draws
  // the screen afresh.
  d.Exchange.DisplayOn = !d.Exchange.DisplayOn;
  ToggleScreen(d);
  CheckWatchdogs(d);
  if (!started)
    LogCaller(d, "      ERROR in Pelko:  Could not SHELL! RC = " + IntToStr(err.Dos, 0));
  if (!d.Call.WatchdogTripped) {
    PrintSpaced(d, 2, 1,
                d.Colors.ColorWhite + "I`m back, " + d.Exchange.FirstName +
                    ".  Thanks for waiting." + d.Colors.ColorGreen);
    LogCaller(d, "      Sysop back from DOS at " + TimeText(d));
    if (!started) {
      // For the sysop's eyes only; the colours are interpreted as the
      // caller's text is, not shown as escape characters.
      const std::string text = "\r\n" + d.Colors.ColorRed +
                               "Call to DOS failed!  Return Code was " + IntToStr(err.Dos, 0) +
                               d.Colors.ColorGreen + "\r\n\r\n";
      for (char ch : text) LocalAnsiChar(d.Screen, ch);
      LocalRefresh(d.Screen, true);
      LogCaller(d, "SHELL to DOS failed!  Return Code was " + IntToStr(err.Dos, 0));
    }
    // Only a shell the sysop came back from was time the caller waited;
    // one that a hang-up or a signal ended gives nothing back.
    if (returned) GiveBackTime(d, start);
  }
  d.Call.ShellRequested = false;
}

}  // namespace pelko
