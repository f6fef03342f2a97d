// Download: the refusal table, the Last Chance question, DSZ, and the
// results with or without DSZLOG.
#include "transfer/download.h"

#include <cmath>

#include "common/text.h"
#include "console/date_time.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "files/file_checks.h"
#include "host/board_config.h"
#include "host/user_record.h"
#include "services/caller_log.h"
#include "transfer/dsz_log.h"
#include "transfer/protocol.h"

namespace pelko {

namespace {

// The fixed widths keep the figures in columns: 10 seconds gives "  0 min. 10 sec.".
std::string MinSec(double seconds) {
  int m = 0, s = 0;
  SplitMinutes(seconds, &m, &s);
  return IntToStr(m, 3) + " min. " + IntToStr(s, 2) + " sec.";
}

// The temporary ARC made for this caller is offered from where it lies,
// even when that is none of the download directories.
bool FindDownload(Door& d, const std::string& name, std::string* directory) {
  // The download directories come first, so a file found there wins over a temporary archive of
  // the same name.
  if (FindFile(d, name, FileArea::kDownloads, directory)) return true;
  // The fallback needs both a configured name and an archive marked ready for this call.
  if (!d.Call.TempArcReady || d.Config.TempArcName.empty()) return false;
  for (const std::string& temp : {d.Config.TempArcName, TempZipName(d.Config.TempArcName)}) {
    // Only the configured side is put in upper case here, so name must arrive in upper case, as
    // CheckRequests delivers it.
    if (UpperCase(FileNamePart(temp)) == name && d.Sys.Files->FileExists(temp)) {
      *directory = DirectoryPart(temp);
      return true;
    }
  }
  return false;
}

// before is the number of line ends sent ahead of the refusal; the security refusal passes 1 and
// so stands off by a blank line.
void Refuse(Door& d, const std::string& name, const std::string& text, int before) {
  const ColorStrings& c = d.Colors;
  PrintSpaced(d, before, 0,
              c.ColorWhite + PadFileName(name) + ":" + c.ColorRed + text + c.ColorGreen);
}

}  // namespace

// The connect speed counts when it is known, otherwise the port's rate. At 2400 the divisor is 240
// * 0.95 = 228 bytes a second, so 2280 bytes take 10 seconds. With no positive rate the answer is
// 0, which also keeps the division from a zero divisor.
double EstimateSeconds(const Door& d, double bytes) {
  const double rate = d.Exchange.ConnectSpeed != 0 ? d.Exchange.ConnectSpeed : d.Call.PortRate;
  if (rate <= 0) return 0;
  return bytes / ((rate / 10) * 0.95);
}

void SplitMinutes(double seconds, int* minutes, int* rest) {
  // The minutes are fixed before the seconds are rounded: 119.6 gives 1 minute, and the remaining
  // 59.6 becomes 60.
  const double m = std::floor(seconds / 60);
  *minutes = static_cast<int>(m);
  *rest = static_cast<int>(std::round(seconds - 60 * m));
}

std::string TransferDate(Door& d) {
  const LocalDateTime t = d.Sys.Time->Now();
  return TwoDigits(t.Month) + "-" + TwoDigits(t.Day) + "-" + std::to_string(t.Year);
}

bool TransferMayStart(Door& d) {
  if (d.Call.WatchdogTripped) return false;
  // The flag is read again after this call, because a watchdog may trip during the check itself.
  CheckWatchdogs(d);
  return !d.Call.WatchdogTripped;
}

// LoggedOff is both the request and the answer: set on entry it starts the countdown, and still
// set on return it means the call ends. When it is clear, nothing is printed.
void LogoffCountdown(Door& d, TransferFlow flow) {
  CallState& call = d.Call;
  if (!call.LoggedOff) return;
  const ColorStrings& c = d.Colors;
  const bool upload = flow == TransferFlow::kUpload;
  int n = 10;
  // n is captured by reference, so each call shows the current count. The text ends in a carriage
  // return alone, which lets the next one overwrite it.
  auto text = [&](const char* tail) {
    return c.ColorWhite + "Logoff in " + c.ColorRed + IntToStr(n, 2) + c.ColorWhite + tail + "\r";
  };
  PrintLine(d, "");
  Print(d, text(upload ? " seconds!  ^K to abort." : " seconds!  ^K to abort. "));
  while (n > 0 && !call.WatchdogTripped) {
    if (upload) CheckWatchdogs(d);
    Delay(d, upload ? 900 : 1000);
    // Clearing the request and zeroing n ends the loop without printing another count.
    if (CheckAbortKey(d)) {
      call.LoggedOff = false;
      n = 0;
    } else {
      // The count drops before it is shown, so an undisturbed countdown waits ten times and its
      // last text reads 0.
      --n;
      Print(d, text(" seconds!  ^K to abort."));
    }
  }
  PrintLine(d, upload ? c.ColorGreen : "");
}

namespace {

// What the checks accepted: the driver's arguments and the totals shown.
struct DownloadPlan {
  // An empty list means that no file was accepted, and Download then skips the question and the
  // driver.
  std::string FileList;  // for each file, a blank, its directory and name
  int Count = 0;
  double TotalBytes = 0;
  double TotalSeconds = 0;
  std::string LastName;  // the last name accepted, and its size
  double LastSize = 0;
};

// Checks each name typed against the refusal table, in its order.
void CheckRequests(Door& d, std::string& names, DownloadPlan& plan) {
  const ColorStrings& c = d.Colors;
  CallState& call = d.Call;
  // A local copy grows with each accepted file; the call's own length stays as it was.
  int command_length = call.DszCommandLength;
  while (!names.empty() && !call.WatchdogTripped) {
    // Each pass takes one name off names, so the loop ends, and unless a watchdog trips nothing
    // typed is left over for the Last Chance question.
    const std::string name = NextToken(names, true);
    if (name.empty()) continue;
    std::string directory;
    // Wildcards, backslashes and malformed names are turned away before any directory is searched.
    if (name.find_first_of("*?\\") != std::string::npos || !ValidFileName(name)) {
      Refuse(d, name, "     *** Invalid filename ***", 0);
      LogCaller(d, "      (" + name + ")" + " is an invalid filename!");
      continue;
    }
    if (!FindDownload(d, name, &directory)) {
      Refuse(d, name, "     *** Not Found ***", 0);
      LogCaller(d, "      (" + name + ") not found on disk!");
      continue;
    }
    // The security check needs the directory that FindDownload has just filled in, so it cannot
    // come earlier.
    if (!CheckFileSecurity(d, SecurityList::kDownloads, directory, name)) {
      Refuse(d, name, "     *** Insufficient Security ***", 1);
      LogCaller(d, "      Insufficient Download Security for (" + name + ").");
      continue;
    }
    // A size that is not positive counts as 0 bytes.
    const int64_t on_disk = d.Sys.Files->FileSize(directory + name);
    const double size = on_disk > 0 ? static_cast<double>(on_disk) : 0;
    // Files accepted earlier in this request count too. Reaching the allowance exactly is
    // accepted: 400 today plus 300 plus 300 passes a limit of 1000.
    if (call.BytesToday + plan.TotalBytes + size > d.Exchange.AllowanceBytes) {
      Refuse(d, name, "     *** Exceeds Daily Download Byte Limit ***", 0);
      LogCaller(d, "      Download Byte limit attained.  Download denied.");
      continue;
    }
    const double seconds = EstimateSeconds(d, size);
    // At least 60 seconds must remain after all accepted files and this one. With 62 seconds left,
    // a file of 1.3 seconds passes, and a second one leaves 59.4 and is refused. Local calls skip
    // the test.
    if (!d.Exchange.LocalMode && d.Exchange.SecondsAllowed -
                                         SecondsSince(d, d.Exchange.LogonSeconds) -
                                         (plan.TotalSeconds + seconds) <
                                     60) {
      Refuse(d, name, "     *** Insufficient Time Remaining ***", 0);
      LogCaller(d, "      Insufficient time remaining for complete transfer!");
      continue;
    }
    // The 1 is the blank before the path. The driver's command may reach 127 characters but not
    // pass them.
    if (command_length + 1 + static_cast<int>(directory.size() + name.size()) > 127) {
      Refuse(d, name, "     *** DSZ Command Line Overflow ***", 0);
      LogCaller(d, "      DSZ Command Line Overflow.  Download denied.");
      continue;
    }
    // Totals change only once every check has passed, so a refused file uses up no bytes, time or
    // command line, and a smaller one after it may still fit.
    plan.TotalBytes += size;
    plan.TotalSeconds += seconds;
    PrintLine(d, c.ColorWhite + PadFileName(name) + ": " + c.ColorGreen + RealToStr(size, 7, 0) +
                     " bytes, " + MinSec(seconds));
    plan.FileList = Cut(plan.FileList + " " + directory + name, kMaxText);
    command_length += 1 + static_cast<int>(directory.size() + name.size());
    ++plan.Count;
    plan.LastName = name;
    plan.LastSize = size;
  }
}

void ShowTotals(Door& d, const DownloadPlan& plan) {
  const ColorStrings& c = d.Colors;
  PrintSpaced(d, 1, 1,
              c.ColorWhite + "          Files requested: " + IntToStr(plan.Count, 7) + "\r\n" +
                  "    Total bytes requested: " + RealToStr(plan.TotalBytes, 7, 0) + "\r\n" +
                  "Expected time to download: " + MinSec(plan.TotalSeconds) + c.ColorGreen);
}

// Shows and logs the failure only; no download is counted and no transfer record is written.
void DownloadFailed(Door& d, const std::string& name) {
  const ColorStrings& c = d.Colors;
  PrintSpaced(d, 1, 1, c.ColorRed + "Download Failed!" + c.ColorGreen);
  LogCaller(d, "      (D) " + name + " Aborted using " + ProtocolLetter(d.Call.Protocol));
}

// Without DSZLOG only one file can have been sent: the exit code decides.
void SettleWithoutDszLog(Door& d, const DownloadPlan& plan, int exit_code,
                         const std::string& date) {
  if (exit_code != 0) {
    DownloadFailed(d, plan.LastName);
    return;
  }
  const std::string letter(1, ProtocolLetter(d.Call.Protocol));
  PrintSpaced(d, 1, 1, d.Colors.ColorGreen + "Download Successful!");
  LogCaller(d, "      (D) " + plan.LastName + " Completed using " + letter);
  // With no result line to read, the error and speed fields are written as fixed zeros.
  AppendTransferRecord(d, "(D)," + d.Exchange.FullName + "," + date + "," + TimeText(d) + "," +
                              plan.LastName + "," + letter + ", 0 , 0");
  // The size is the one found when the file was checked.
  CountDownload(d, plan.LastSize);
}

// One DSZLOG line, taken as it comes: nothing compares it with the names
// requested.
void SettleResult(Door& d, const DszResult& r, const std::string& date) {
  const ColorStrings& c = d.Colors;
  const std::string letter(1, ProtocolLetter(d.Call.Protocol));
  const std::string& f = r.FileName;
  // Both must hold: a line with a success letter still fails when its name cannot be used, such as
  // "..".
  if (!TransferredLetter(r.Letter) || !UsableResultName(f)) {
    PrintLine(
        d, c.ColorWhite + PadFileName(f) + ":" + c.ColorRed + "  Download Failed." + c.ColorGreen);
    LogCaller(d, "      (D) " + f + " Aborted using " + letter);
    return;
  }
  const std::string errors = IntToStr(r.Errors, 0);
  const std::string cps = IntToStr(r.Cps, 0);
  PrintLine(d, c.ColorWhite + PadFileName(f) + ":" + c.ColorGreen + "  Download Successful.  " +
                   errors + " errors, " + IntToStr(r.Cps, 5) + " cps.");
  LogCaller(d,
            "      (D) " + f + " Completed using " + letter + "   T/E=" + errors + "  CPS=" + cps);
  // The remark is a field of its own at the end, left out with its comma when empty.
  AppendTransferRecord(d, "(D)," + d.Exchange.FullName + "," + date + "," + TimeText(d) + "," + f +
                              "," + letter + ", " + errors + " , " + cps +
                              (r.Remark.empty() ? "" : " , " + r.Remark));
  // The bytes come from the result line, not from the size found on disk.
  CountDownload(d, r.Bytes);
}

void SettleFromDszLog(Door& d, const DownloadPlan& plan, const std::string& date) {
  PrintSpaced(d, 1, 1, d.Colors.ColorWhite + "Checking file transfer results ...");
  // Each result is settled as it is read. The driver's exit code plays no part here.
  const bool opened = ReadDszLog(d, [&](const DszResult& r) { SettleResult(d, r, date); });
  if (!opened) DownloadFailed(d, plan.LastName);
}

}  // namespace

void Download(Door& d, std::string& names) {
  const ColorStrings& c = d.Colors;
  AskFileNames(d, names, TransferFlow::kDownload);
  DownloadPlan plan;
  if (!Trim(names).empty() && !d.Call.WatchdogTripped) {
    PrintSpaced(d, 1, 1, c.ColorWhite + "Checking ..." + c.ColorGreen);
    CheckRequests(d, names, plan);
  }
  if (!plan.FileList.empty()) {
    ShowTotals(d, plan);
    // Done before the driver runs, so that results of an earlier transfer are not settled as this
    // one's.
    ClearDszLog(d);
    // The order matters: the caller may hang up while the question waits, so the watchdogs are
    // looked at after the answer.
    if (LastChance(d, names) && TransferMayStart(d)) {
      PrintSpaced(d, 1, 2,
                  c.ColorWhite + "Start your " + ProtocolName(d.Call.Protocol) +
                      " download procedure now (several ^X`s to abort) ..." + c.ColorGreen);
      const int exit_code = RunDsz(d, TransferFlow::kDownload, plan.FileList);
      // Taken after the driver returns, so a transfer that runs past midnight is recorded under
      // the day it ended.
      const std::string date = TransferDate(d);
      if (d.Config.DszLog.empty()) {
        SettleWithoutDszLog(d, plan, exit_code, date);
      } else {
        SettleFromDszLog(d, plan, date);
      }
    }
  }
  // Reached on every path, even when nothing was sent; it does nothing unless the caller asked to
  // be logged off.
  LogoffCountdown(d, TransferFlow::kDownload);
}

void DownloadArc(Door& d, const std::string& arc_name, std::string& names) {
  // Whatever was typed before is dropped, and the archive passes the same checks as a typed name.
  names = arc_name;
  Download(d, names);
}

}  // namespace pelko
