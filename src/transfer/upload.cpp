// Upload: names, descriptions, the conference question, DSZ, the results
// with or without DSZLOG, posting, and the resume offer.
#include "transfer/upload.h"

#include "comm/com_port.h"
#include "common/caller_log.h"
#include "common/open_retry.h"
#include "common/shared_text.h"
#include "common/text.h"
#include "console/clock.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/fatal.h"
#include "core/watchdog.h"
#include "files/dir_line.h"
#include "files/file_checks.h"
#include "host/board_config.h"
#include "transfer/download.h"
#include "transfer/dsz_log.h"
#include "transfer/protocol.h"

namespace pelko {

namespace {

bool IsSeparator(char ch) {
  return ch == '\\' || ch == '/';
}

void Refuse(Door& d, const std::string& name, const std::string& text, int before) {
  const ColorStrings& c = d.Colors;
  PrintSpaced(d, before, 0, c.ColorWhite + PadFileName(name) + ":" + c.ColorRed + text);
}

void EraseQuietly(Door& d, const std::string& path) {
  int err = 0;
  d.Sys.Files->Erase(path, &err);
}

void UploadLogoffCountdown(Door& d) {
  CallState& call = d.Call;
  if (!call.LoggedOff) return;
  const ColorStrings& c = d.Colors;
  int n = 10;
  auto text = [&] {
    return c.ColorWhite + "Logoff in " + c.ColorRed + IntToStr(n, 2) + c.ColorWhite +
           " seconds!  ^K to abort." + "\r";
  };
  PrintLine(d, "");
  Print(d, text());
  while (n > 0 && !call.WatchdogTripped) {
    CheckWatchdogs(d);
    Delay(d, 900);
    if (CheckAbortKey(d)) {
      call.LoggedOff = false;
      n = 0;
    } else {
      --n;
      Print(d, text());
    }
  }
  PrintLine(d, c.ColorGreen);
}

// Asks for every entry's description; false when the caller gave an empty
// one (the upload is abandoned) or a watchdog tripped.
bool AskDescriptions(Door& d, UploadList& list, int count) {
  const ColorStrings& c = d.Colors;
  for (int i = 0; i < count; ++i) {
    UploadEntry& e = list.Entries[i];
    for (;;) {
      PrintSpaced(d, 1, 0,
                  c.ColorYellow + "Please enter a description for " + e.Name + "\r\n" +
                      "Begin description with (/) if for " + d.Board.SysopName + " only." + "\r\n" +
                      c.ColorWhite + "|---------------------------------------------|");
      Print(d, c.ColorGreen + " ");
      const std::string text = InputLine(d, 45, false, false, false, true);
      if (text.empty()) return false;
      if (text.size() <= 10) {
        PrintLine(d, c.ColorRed + "Enter a longer description of the file please!" + c.ColorGreen);
        if (!d.Call.WatchdogTripped) continue;
      }
      if (d.Call.WatchdogTripped) return false;
      e.Description = text;
      break;
    }
  }
  return true;
}

}  // namespace

std::string CleanDescription(const std::string& description) {
  std::string s = description;
  for (char& ch : s) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32 || u == 127) ch = ' ';
  }
  return s;
}

void PostUpload(Door& d, bool keep_in_conference, const std::string& name,
                const std::string& description) {
  const std::string text = Cut(CleanDescription(description), kDirDescriptionWidth);
  std::string directory;
  double size = 0;
  if (FindFile(d, name, FileArea::kUploads, &directory)) {
    const int64_t n = d.Sys.Files->FileSize(directory + name);
    if (n > 0) size = static_cast<double>(n);
  }
  const std::string line = CleanDescription(name) +
                           RepeatChar(' ', kDirNameWidth - static_cast<int>(name.size())) + "  " +
                           RealToStr(size, kDirSizeWidth, 0) + "  " + DateText(d) + "  " + text;
  const bool slash = !text.empty() && text[0] == '/';
  std::string target;
  if (keep_in_conference) {
    const ConferenceEntry& conf = d.Conf;
    target = slash || conf.ConfUploadsPrivate
                 ? conf.ConfDirFilesDir + "PRIVATE" + conf.ConfLetter
                 : conf.ConfDirFilesDir + conf.ConfLetter + "DIR" +
                       IntToStr(d.Board.DirCount + conf.ConfDirCount, 0);
  } else {
    target = slash || d.Board.UploadsPrivate
                 ? d.Board.PublicUploadDirDir + "PRIVATE"
                 : d.Board.PublicUploadDirDir + "DIR" + IntToStr(d.Board.DirCount, 0);
  }
  SharedTextFile f;
  AssignShared(f, Cut(target, 64));
  if (OpenShared(d, f, FileShare::kWrite, FileOp::kAppend) != 0) {
    FatalStop(d, "Access to Upload DIR file denied...Please notify the sysop!");
  }
  if (SharedWriteLine(f, line) != 0) FatalStop(d, "Error writing to upload DIR file ...");
  if (CloseShared(f) != 0) FatalStop(d, "Error closing the upload DIR file ...");
}

std::string RenamePrivate(Door& d, const std::string& received, const std::string& directory) {
  const size_t dot = received.find('.');
  const std::string extension = dot == std::string::npos ? "." : Cut(received.substr(dot), 4);
  std::string name;
  std::string unused;
  for (int number = 1; number <= 99999; ++number) {
    std::string digits = IntToStr(number, 0);
    digits.insert(0, 5 - digits.size(), '0');
    name = "PLK" + digits + extension;
    if (!FindFile(d, name, FileArea::kUploads, &unused)) break;
  }
  int err = 0;
  if (!d.Sys.Files->Rename(directory + received, directory + name, &err)) {
    FatalStop(d, "Could not rename (" + received + ") for PRIVATE posting!");
  }
  return name;
}

void Upload(Door& d, std::string& names) {
  const ColorStrings& c = d.Colors;
  CallState& call = d.Call;
  UploadList list;
  int count = 0;

  AskFileNames(d, names, 'U');
  if (Trim(names).empty() || call.WatchdogTripped) {
    UploadLogoffCountdown(d);
    return;
  }
  PrintSpaced(d, 1, 1, c.ColorWhite + "Checking ...");
  while (!names.empty() && !call.WatchdogTripped) {
    const std::string name = NextToken(names, true);
    if (name.empty()) continue;
    if (name.find_first_of("*?\\") != std::string::npos || !ValidFileName(name)) {
      Refuse(d, name, "     *** Invalid filename ***", 0);
      LogCaller(d, "      (" + name + ")" + " is an invalid filename!");
      continue;
    }
    if (count == kMaxUploads) {
      Refuse(d, name, "     *** Exceeds maximum files allowed (20) ***", 0);
      continue;
    }
    std::string directory;
    if (FindFile(d, name, FileArea::kBoth, &directory)) {
      Refuse(d, name, "     *** Already exists on system ***", 0);
      LogCaller(d, "      (" + name + ") duplicates a current board file.");
      if (!OfferOverwrite(d, directory + name)) continue;
    }
    if (!CheckFileSecurity(d, SecurityList::kUploads, directory, name)) {
      Refuse(d, name, "     *** Restricted Filename - Rejected ***", 1);
      continue;
    }
    PrintLine(d, c.ColorWhite + PadFileName(name) + ":" + c.ColorGreen + "     Accepted");
    list.Entries[count].Name = Cut(name, 12);
    list.Entries[count].Description.clear();
    ++count;
  }
  if (count == 0) {
    UploadLogoffCountdown(d);
    return;
  }
  PrintLine(d, "");
  if (!AskDescriptions(d, list, count)) {
    UploadLogoffCountdown(d);
    return;
  }

  bool keep = false;
  if (d.Exchange.CurrentConference != 0) {
    if (d.Conf.ConfKeepUploads) {
      keep = d.Conf.ConfDirCount > 0;
    } else if (d.Conf.ConfDirCount > 0) {
      PrintLine(d, "");
      Print(d, c.ColorYellow + "Keep upload inside Conference? " + c.ColorGreen);
      keep = AskYesNo(d);
    }
  }
  const std::string upload_dir = keep ? d.Conf.ConfUploadDir : d.Board.UploadDir;
  std::string dsz_dir = upload_dir;
  if (dsz_dir.size() > 3 && IsSeparator(dsz_dir.back())) dsz_dir.pop_back();
  std::string arguments =
      call.BatchUploadAllowed ? " -p " + dsz_dir : " " + upload_dir + list.Entries[0].Name;

  if (!LastChance(d, names)) {
    UploadLogoffCountdown(d);
    return;
  }

  for (;;) {
    int resume = 0;  // 1-based entry held for a resume; 0: none
    std::string resume_dir;

    ClearDszLog(d);
    PrintSpaced(d, 1, 2,
                c.ColorWhite + "Start your " + call.ProtocolName +
                    " upload procedure now (several ^X`s to abort) ..." + c.ColorGreen);
    const double start = SecondsSinceMidnight(d);
    const int exit_code = RunDsz(d, 'U', arguments);
    const double duration = SecondsSince(d, start);
    const std::string date = TransferDate(d);
    const std::string letter(1, call.ProtocolLetter);
    const double credit = d.Config.UploadCreditSeconds;
    const std::string& first = list.Entries[0].Name;

    if (d.Config.DszLog.empty()) {
      std::string found_dir;
      const bool found = FindFile(d, first, FileArea::kUploads, &found_dir);
      if (!found || exit_code != 0) {
        PrintSpaced(d, 2, 1, c.ColorRed + "Upload failed!" + c.ColorGreen);
        LogCaller(d, "      (U) " + first + " Aborted using " + letter);
        if (found) {
          resume = 1;
          resume_dir = found_dir;
        }
      } else {
        ++d.User.Uploads;
        d.Exchange.SecondsAllowed += duration + credit;
        call.CreditSeconds += duration + credit;
        LogCaller(d, "      (U) " + first + " Completed using " + letter);
        PostUpload(d, keep, first, list.Entries[0].Description);
        AppendTransferRecord(d, "(U)," + d.Exchange.FullName + "," + date + "," + TimeText(d) +
                                    "," + first + "," + letter + ", 0 , 0");
        PrintSpaced(d, 2, 1,
                    c.ColorGreen + "Upload successful!  Thanks for the file, " +
                        d.Exchange.FirstName + "!");
      }
    } else {
      PrintSpaced(d, 1, 1, c.ColorWhite + "Checking file transfer results ...");
      bool posted_any = false;
      const bool opened = ReadDszLog(d, [&](const DszResult& r) {
        const std::string& f = r.FileName;
        int i = count + 1;
        for (int k = 1; k <= count; ++k) {
          if (MatchFileName(f, list.Entries[k - 1].Name)) {
            i = k;
            break;
          }
        }
        // A name that is no file name at all ("", "." or "..") counts as
        // aborted and is never looked for on disk.
        const bool usable = UsableResultName(f);
        std::string dir;
        const bool found = usable && FindFile(d, f, FileArea::kUploads, &dir);
        if (TransferredLetter(r.Letter) && found) {
          const std::string shown = c.ColorWhite + PadFileName(f) + ": " +
                                    RealToStr(r.Bytes, 7, 0) + " bytes, " + IntToStr(r.Cps, 0) +
                                    " cps, ";
          if (i <= count) {
            PrintLine(d, shown + c.ColorGreen + "Posted ");
            PostUpload(d, keep, f, list.Entries[i - 1].Description);
          } else {
            PrintLine(
                d, shown + c.ColorRed + "No Description...Posted as PRIVATE upload" + c.ColorGreen);
            const std::string private_name = RenamePrivate(d, f, dir);
            PostUpload(d, keep, private_name, "/PLK (" + f + ") " + d.Exchange.FullName);
          }
          ++d.User.Uploads;
          d.Exchange.SecondsAllowed += credit;
          call.CreditSeconds += credit;
          posted_any = true;
          const std::string errors = IntToStr(r.Errors, 0);
          const std::string cps = IntToStr(r.Cps, 0);
          LogCaller(d, "      (U) " + f + " Completed using " + letter + "   T/E=" + errors +
                           "  CPS=" + cps);
          AppendTransferRecord(d, "(U)," + d.Exchange.FullName + "," + date + "," + TimeText(d) +
                                      "," + f + "," + letter + ", " + errors + " , " + cps);
          return;
        }
        PrintLine(d, c.ColorWhite + PadFileName(f) + ":" + c.ColorRed + "  *** Aborted ***" +
                         c.ColorGreen);
        LogCaller(d, "      (U) " + f + " Aborted using " + letter);
        if (!TransferredLetter(r.Letter) && found) {
          if (resume == 0 && i <= count) {
            resume = i;
            resume_dir = dir;
          } else {
            EraseQuietly(d, dir + f);
          }
        }
      });
      if (!opened) {
        PrintSpaced(d, 1, 1, c.ColorRed + "Upload Failed!" + c.ColorGreen);
        LogCaller(d, "      (U) " + first + " Aborted using " + letter);
      } else {
        if (posted_any) {
          d.Exchange.SecondsAllowed += duration;
          call.CreditSeconds += duration;
        }
        if (!d.Exchange.LocalMode && ComCarrierLost(d.Com)) call.WatchdogTripped = true;
      }
    }

    UploadLogoffCountdown(d);
    CheckWatchdogs(d);
    if (resume == 0) return;
    const std::string& held = list.Entries[resume - 1].Name;
    const std::string partial = resume_dir + held;
    if (call.LoggedOff || call.WatchdogTripped) {
      EraseQuietly(d, partial);
      return;
    }
    PrintSpaced(d, 1, 0,
                c.ColorCyan + "Your upload of " + c.ColorWhite + held + c.ColorRed + " failed!");
    Print(d,
          c.ColorGreen + "Would you like to resume the transfer using " + c.ColorWhite + "ZModem ");
    if (!AskYesNo(d) || call.WatchdogTripped) {
      EraseQuietly(d, partial);
      return;
    }
    PrintSpaced(
        d, 1, 0,
        c.ColorCyan + "Transfer Protocol set for " + c.ColorWhite + "ZModem" + c.ColorGreen);
    call.ProtocolLetter = 'Z';
    call.ProtocolName = "ZModem";
    std::string joined = upload_dir;
    while (!joined.empty() && IsSeparator(joined.back())) joined.pop_back();
    arguments = " -r " + joined + "\\" + held;
  }
}

}  // namespace pelko
