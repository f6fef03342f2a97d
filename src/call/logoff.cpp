// The logoff messages and the write-back.
#include "call/logoff.h"

#include <cmath>

#include "call/drop_call.h"
#include "comm/com_port.h"
#include "common/text.h"
#include "console/date_time.h"
#include "console/output.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "host/exchange_record.h"
#include "host/user_record.h"
#include "services/caller_log.h"

namespace pelko {

int MinutesUsed(Door& d) {
  return static_cast<int>(std::lround(SecondsSince(d, d.Exchange.LogonSeconds) / 60));
}

// Must run before WriteBack: a watchdog trip turns into a logoff only here, through LoggedOff,
// which WriteBack then hands to the records and to ComClose.
void LogoffMessages(Door& d) {
  const std::string bells = "\a\a\a";
  const std::string logoff = "\r\nAutomatic Logoff Completed ...";
  if (d.Call.WatchdogTripped) {
    // The causes are tested in order, so a lost carrier wins over an expired time limit, and that
    // over a keyboard wait. WaitStart is tested for presence, not value, so a wait begun at second
    // 0 of the day still counts.
    if (CallerGone(d)) {
      PrintSpaced(d, 1, 1, bells + "Carrier Lost!" + logoff);
      LogCaller(d, "      Carrier Lost ...");
      d.Call.LoggedOff = true;
    } else if (!d.Exchange.LocalMode && TimeLeft(d) <= 0) {
      if (d.Com.IsOpen) ComResumeOutput(d.Com);
      PrintSpaced(d, 1, 1, bells + "Daily Time Limit Expired!" + logoff);
      LogCaller(d, "      Time Limit Exceeded.");
      d.Call.LoggedOff = true;
    } else if (d.Call.WaitStart) {
      if (d.Com.IsOpen) ComResumeOutput(d.Com);
      PrintSpaced(d, 1, 1, bells + "Keyboard Timeout!" + logoff);
      LogCaller(d, "      Keyboard Time Expired!");
      d.Call.LoggedOff = true;
    }
    return;
  }
  BlankLines(d, 2);
  if (!d.Call.LoggedOff) {
    PrintSpaced(d, 0, 2, "Returning to PCBoard ... Please wait.");
    return;
  }
  std::unique_ptr<File> goodbye;
  if (OpenDisplayFile(d, &goodbye, d.Config.GoodbyeFile)) {
    Pager pager = Pager::NonStop();
    DisplayFile(d, goodbye.get(), pager);
    goodbye.reset();
    BlankLines(d, 2);
  }
  // With both requests set the caller sees only the lock-out message, while WriteBack logs both.
  if (d.Call.LockOutRequested) {
    PrintSpaced(d, 1, 1, "Automatic Lock-Out completed ...");
  } else if (d.Call.HangUpRequested) {
    PrintSpaced(d, 1, 1, "Automatic Logoff Completed ...");
  } else {
    PrintSpaced(d, 0, 0,
                "Minutes used: " + IntToStr(MinutesUsed(d), 0) + "\r\nThanks for calling, " +
                    d.Exchange.FirstName + ".");
  }
}

void WriteBack(Door& d) {
  const bool logged_off = d.Call.LoggedOff;
  // Taken before the records are written, so time spent waiting for files is not in the logged
  // minutes.
  const int minutes_used = MinutesUsed(d);
  // False means a PCBOARD.SYS call, whose two records are then updated and written here, the
  // user's first.
  if (!WriteBackDropCall(d, logged_off)) {
    UpdateUserRecord(d, logged_off);
    WriteUserRecord(d);
    UpdateExchangeRecord(d, logged_off);
    WriteExchangeFile(d);
  }
  if (logged_off) {
    if (d.Call.LockOutRequested) LogCaller(d, "      Automatic Lock-Out completed ...");
    if (d.Call.HangUpRequested) LogCaller(d, "      Automatic Logoff Completed ...");
    LogCaller(d, "      Minutes Used: " + IntToStr(minutes_used, 0));
    const std::string node = d.Board.Network ? "(" + d.Board.NodeNumber + ") " : std::string(" ");
    const std::string status = CallerGone(d) ? " Off Abnormally" : " Off Normally";
    LogCaller(d, DateText(d) + " (" + TimeText(d) + ") " + node + d.Exchange.FullName + status);
    LogCaller(d, RepeatChar('*', 62));
  }
  Error err;
  // An empty name would leave nothing sensible to erase. The error is ignored, since a call may
  // have made no temporary archive.
  if (!d.Config.TempArcName.empty()) {
    d.Sys.Files->Erase(d.Config.TempArcName, &err);
    d.Sys.Files->Erase(TempZipName(d.Config.TempArcName), &err);
  }
  // Closed last, after the log line has asked CallerGone how the call ended. The flag hangs up
  // after a logoff; a caller returning to the board keeps the line.
  if (!d.Exchange.LocalMode && d.Com.IsOpen) ComClose(d.Com, logged_off);
}

}  // namespace pelko
