// Download: the refusal table, the Last Chance question, DSZ, and the
// results with or without DSZLOG.
#include "transfer/download.h"

#include <cmath>

#include "common/caller_log.h"
#include "common/text.h"
#include "console/clock.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "files/file_checks.h"
#include "host/board_config.h"
#include "transfer/dsz_log.h"
#include "transfer/protocol.h"

namespace pelko {

namespace {

std::string MinSec(double seconds) {
  int m = 0, s = 0;
  SplitMinutes(seconds, &m, &s);
  return IntToStr(m, 3) + " min. " + IntToStr(s, 2) + " sec.";
}

// The temporary ARC made for this caller is offered from where it lies,
// even when that is none of the download directories.
bool FindDownload(Door& d, const std::string& name, std::string* directory) {
  if (FindFile(d, name, FileArea::kDownloads, directory)) return true;
  const std::string& temp = d.Config.TempArcName;
  if (d.Call.TempArcReady && !temp.empty() && UpperCase(FileNamePart(temp)) == name &&
      d.Sys.Files->FileExists(temp)) {
    *directory = DirectoryPart(temp);
    return true;
  }
  return false;
}

void Refuse(Door& d, const std::string& name, const std::string& text, int before) {
  const ColorStrings& c = d.Colors;
  PrintSpaced(d, before, 0,
              c.ColorWhite + PadFileName(name) + ":" + c.ColorRed + text + c.ColorGreen);
}

}  // namespace

double EstimateSeconds(const Door& d, double bytes) {
  const double rate = d.Exchange.ConnectSpeed != 0 ? d.Exchange.ConnectSpeed : d.Call.PortRate;
  if (rate <= 0) return 0;
  return bytes / ((rate / 10) * 0.95);
}

void SplitMinutes(double seconds, int* minutes, int* rest) {
  const double m = std::floor(seconds / 60);
  *minutes = static_cast<int>(m);
  *rest = static_cast<int>(std::round(seconds - 60 * m));
}

std::string TransferDate(Door& d) {
  const LocalDateTime t = d.Sys.Time->Now();
  return TwoDigits(t.Month) + "-" + TwoDigits(t.Day) + "-" + std::to_string(t.Year);
}

void DownloadLogoffCountdown(Door& d) {
  CallState& call = d.Call;
  if (!call.LoggedOff) return;
  const ColorStrings& c = d.Colors;
  int n = 10;
  auto text = [&](const char* tail) {
    return c.ColorWhite + "Logoff in " + c.ColorRed + IntToStr(n, 2) + c.ColorWhite + tail + "\r";
  };
  PrintLine(d, "");
  Print(d, text(" seconds!  ^K to abort. "));
  while (n > 0 && !call.WatchdogTripped) {
    Delay(d, 1000);
    if (CheckAbortKey(d)) {
      call.LoggedOff = false;
      n = 0;
    } else {
      --n;
      Print(d, text(" seconds!  ^K to abort."));
    }
  }
  PrintLine(d, "");
}

void Download(Door& d, std::string& names) {
  const ColorStrings& c = d.Colors;
  CallState& call = d.Call;
  AskFileNames(d, names, 'D');
  if (Trim(names).empty() || call.WatchdogTripped) {
    DownloadLogoffCountdown(d);
    return;
  }
  PrintSpaced(d, 1, 1, c.ColorWhite + "Checking ..." + c.ColorGreen);

  double total_bytes = 0, total_seconds = 0;
  int count = 0;
  std::string file_list;
  int command_length = call.DszCommandLength;
  std::string last_name;
  double last_size = 0;
  while (!names.empty() && !call.WatchdogTripped) {
    const std::string name = NextToken(names, true);
    if (name.empty()) continue;
    std::string directory;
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
    if (!CheckFileSecurity(d, SecurityList::kDownloads, directory, name)) {
      Refuse(d, name, "     *** Insufficient Security ***", 1);
      LogCaller(d, "      Insufficient Download Security for (" + name + ").");
      continue;
    }
    const int64_t on_disk = d.Sys.Files->FileSize(directory + name);
    const double size = on_disk > 0 ? static_cast<double>(on_disk) : 0;
    if (call.BytesToday + total_bytes + size > d.Exchange.AllowanceBytes) {
      Refuse(d, name, "     *** Exceeds Daily Download Byte Limit ***", 0);
      LogCaller(d, "      Download Byte limit attained.  Download denied.");
      continue;
    }
    const double seconds = EstimateSeconds(d, size);
    if (!d.Exchange.LocalMode && d.Exchange.SecondsAllowed -
                                         SecondsSince(d, d.Exchange.LogonSeconds) -
                                         (total_seconds + seconds) <
                                     60) {
      Refuse(d, name, "     *** Insufficient Time Remaining ***", 0);
      LogCaller(d, "      Insufficient time remaining for complete transfer!");
      continue;
    }
    if (command_length + 1 + static_cast<int>(directory.size() + name.size()) > 127) {
      Refuse(d, name, "     *** DSZ Command Line Overflow ***", 0);
      LogCaller(d, "      DSZ Command Line Overflow.  Download denied.");
      continue;
    }
    total_bytes += size;
    total_seconds += seconds;
    PrintLine(d, c.ColorWhite + PadFileName(name) + ": " + c.ColorGreen + RealToStr(size, 7, 0) +
                     " bytes, " + MinSec(seconds));
    file_list = Cut(file_list + " " + directory + name, kMaxText);
    command_length += 1 + static_cast<int>(directory.size() + name.size());
    ++count;
    last_name = name;
    last_size = size;
  }

  if (!file_list.empty()) {
    PrintSpaced(d, 1, 1,
                c.ColorWhite + "          Files requested: " + IntToStr(count, 7) + "\r\n" +
                    "    Total bytes requested: " + RealToStr(total_bytes, 7, 0) + "\r\n" +
                    "Expected time to download: " + MinSec(total_seconds) + c.ColorGreen);
    ClearDszLog(d);
    if (LastChance(d, names)) {
      PrintSpaced(d, 1, 2,
                  c.ColorWhite + "Start your " + call.ProtocolName +
                      " download procedure now (several ^X`s to abort) ..." + c.ColorGreen);
      const int exit_code = RunDsz(d, 'D', file_list);
      const std::string date = TransferDate(d);
      const std::string letter(1, call.ProtocolLetter);
      auto failed = [&](const std::string& name) {
        PrintSpaced(d, 1, 1, c.ColorRed + "Download Failed!" + c.ColorGreen);
        LogCaller(d, "      (D) " + name + " Aborted using " + letter);
      };
      if (d.Config.DszLog.empty()) {
        if (exit_code == 0) {
          PrintSpaced(d, 1, 1, c.ColorGreen + "Download Successful!");
          LogCaller(d, "      (D) " + last_name + " Completed using " + letter);
          AppendTransferRecord(d, "(D)," + d.Exchange.FullName + "," + date + "," + TimeText(d) +
                                      "," + last_name + "," + letter + ", 0 , 0");
          ++d.User.Downloads;
          call.BytesToday += last_size;
        } else {
          failed(last_name);
        }
      } else {
        PrintSpaced(d, 1, 1, c.ColorWhite + "Checking file transfer results ...");
        const bool opened = ReadDszLog(d, [&](const DszResult& r) {
          const std::string& f = r.FileName;
          if (TransferredLetter(r.Letter) && UsableResultName(f)) {
            const std::string errors = IntToStr(r.Errors, 0);
            const std::string cps = IntToStr(r.Cps, 0);
            PrintLine(d, c.ColorWhite + PadFileName(f) + ":" + c.ColorGreen +
                             "  Download Successful.  " + errors + " errors, " +
                             IntToStr(r.Cps, 5) + " cps.");
            LogCaller(d, "      (D) " + f + " Completed using " + letter + "   T/E=" + errors +
                             "  CPS=" + cps);
            AppendTransferRecord(d, "(D)," + d.Exchange.FullName + "," + date + "," + TimeText(d) +
                                        "," + f + "," + letter + ", " + errors + " , " + cps +
                                        (r.Remark.empty() ? "" : " , " + r.Remark));
            ++d.User.Downloads;
            call.BytesToday += r.Bytes;
          } else {
            PrintLine(d, c.ColorWhite + PadFileName(f) + ":" + c.ColorRed + "  Download Failed." +
                             c.ColorGreen);
            LogCaller(d, "      (D) " + f + " Aborted using " + letter);
          }
        });
        if (!opened) failed(last_name);
      }
    }
  }
  DownloadLogoffCountdown(d);
}

void DownloadArc(Door& d, const std::string& arc_name, std::string& names) {
  names = arc_name;
  Download(d, names);
}

}  // namespace pelko
