// Upload: names, descriptions, the conference question, DSZ, the results
// with or without DSZLOG, posting, and the resume offer.
#include "transfer/upload.h"

#include <cstdint>
#include <optional>

#include "archive/file_id.h"
#include "comm/com_port.h"
#include "common/text.h"
#include "console/date_time.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/fatal.h"
#include "core/watchdog.h"
#include "files/dir_line.h"
#include "files/file_checks.h"
#include "host/board_config.h"
#include "host/user_record.h"
#include "services/caller_log.h"
#include "services/open_retry.h"
#include "services/shared_text.h"
#include "transfer/download.h"
#include "transfer/dsz_log.h"
#include "transfer/protocol.h"

namespace pelko {

namespace {

bool IsSeparator(char ch) {
  return ch == '\\' || ch == '/';
}

// The argument before is the number of blank lines printed above the message.
void Refuse(Door& d, const std::string& name, const std::string& text, int before) {
  const ColorStrings& c = d.Colors;
  PrintSpaced(d, before, 0, c.ColorWhite + PadFileName(name) + ":" + c.ColorRed + text);
}

void EraseQuietly(Door& d, const std::string& path) {
  Error err;
  d.Sys.Files->Erase(path, &err);
}

// The directory of a list entry as FindFile and the snapshot write it.
std::string DirectoryKey(std::string directory) {
  std::string key = NextToken(directory, true);
  if (!key.empty() && !IsSeparator(key.back())) key += '\\';
  return key;
}

// A checksum of the first size bytes of path (FNV-1a, 64 bits); nothing
// when the file holds fewer bytes or does not open.
std::optional<uint64_t> PrefixSum(Door& d, const std::string& path, int64_t size) {
  Error err;
  std::unique_ptr<File> f = d.Sys.Files->Open(path, OpenOp::kRead, &err);
  if (!f) return std::nullopt;
  uint64_t sum = 14695981039346656037ull;
  char buf[65536];
  int64_t left = size;
  while (left > 0) {
    const long got = f->Read(buf, static_cast<size_t>(std::min<int64_t>(left, sizeof buf)), &err);
    if (got <= 0) return std::nullopt;
    for (long i = 0; i < got; ++i) {
      sum ^= static_cast<unsigned char>(buf[i]);
      sum *= 1099511628211ull;
    }
    left -= got;
  }
  return sum;
}

// Where an upload's own FILE_ID.DIZ becomes its description: never, for
// a file its caller gave no description (the default), or always.
enum class DizUse { kNever, kBlank, kAlways };

DizUse DizSetting(Door& d) {
  const std::string value = UpperCase(d.Sys.Progs->GetEnv("PELKO_DIZ"));
  if (value == "NEVER") return DizUse::kNever;
  if (value == "ALWAYS") return DizUse::kAlways;
  return DizUse::kBlank;
}

// The description an upload is posted with: typed, the caller's own (empty
// when the caller gave none, with fallback in its place), or the lines of
// the archive's FILE_ID.DIZ where the setting takes them. The first line
// goes on the file's own DIR line, the rest below it; a private upload
// keeps the "/" that makes it so.
std::vector<std::string> PostedText(Door& d, const std::string& path, const std::string& typed,
                                    const std::string& fallback) {
  const DizUse use = DizSetting(d);
  const bool take = use == DizUse::kAlways || (use == DizUse::kBlank && typed.empty());
  if (take) {
    Error err;
    if (std::unique_ptr<File> f = d.Sys.Files->Open(path, OpenOp::kRead, &err)) {
      std::vector<std::string> lines = ReadFileIdDiz(*f);
      if (!lines.empty()) {
        const std::string& first = typed.empty() ? fallback : typed;
        if (!first.empty() && first[0] == '/') lines[0] = "/" + lines[0];
        return lines;
      }
    }
  }
  return {typed.empty() ? fallback : typed};
}

// Posts name with the text PostedText gives.
void PostWithText(Door& d, bool keep, const std::string& dir, const std::string& name,
                  std::vector<std::string> text) {
  const std::string first = text.front();
  text.erase(text.begin());
  PostUpload(d, keep, dir, name, first, text);
}

// What one upload command carries from its questions to its results.
struct UploadRun {
  UploadList List;
  bool Keep = false;             // post into the conference's DIR files
  std::string UploadDir;         // ends in a backslash
  std::string Arguments;         // the driver's, for the next run
  BoardFiles Before;             // what the upload directories held before the run
  std::optional<size_t> Resume;  // the entry whose partial file is held
  std::string ResumeDir;         // where that partial file was received
  // Where the held partial file lies now, the name it had on disk, and
  // the lock that marks it as this door's for as long as it is held.
  std::string HeldPath;
  std::string HeldName;
  std::unique_ptr<File> HeldLock;
  // The run that continues a held partial file: its entry, and the length
  // and checksum of the part the door held, which the finished file must
  // begin with.
  std::optional<size_t> Resumed;
  int64_t HeldSize = 0;
  uint64_t HeldSum = 0;
  std::vector<bool> Reported;  // per entry: a result line named it
  // Read only when there is no DSZLOG; otherwise the log's lines decide the outcome.
  int ExitCode = 0;
  // Seconds spent in the driver run, given back to the caller when something was received.
  double Duration = 0;
  // Taken once after the run, so all records of one run carry the same date, while the time is
  // read anew for each record.
  std::string Date;
};

// Checks each name typed; the accepted ones fill list.
void AcceptNames(Door& d, std::string& names, UploadList& list) {
  const ColorStrings& c = d.Colors;
  // NextToken takes names off the front, so the caller's string is used up as the list grows; a
  // watchdog trip leaves the rest unread.
  while (!names.empty() && !d.Call.WatchdogTripped) {
    const std::string name = NextToken(names, true);
    if (name.empty()) continue;
    // An accepted name is later appended to directory paths and handed to the driver, so wildcards
    // and backslashes must stop here.
    if (name.find_first_of("*?\\") != std::string::npos || !ValidFileName(name)) {
      Refuse(d, name, "     *** Invalid filename ***", 0);
      LogCaller(d, "      (" + name + ")" + " is an invalid filename!");
      continue;
    }
    // The loop goes on instead of ending, so each further valid name gets its own refusal line.
    if (list.size() == kMaxUploads) {
      Refuse(d, name, "     *** Exceeds maximum files allowed (20) ***", 0);
      continue;
    }
    std::string directory;
    if (FindFile(d, name, FileArea::kBoth, &directory)) {
      Refuse(d, name, "     *** Already exists on system ***", 0);
      LogCaller(d, "      (" + name + ") duplicates a current board file.");
      // A duplicate is not refused outright: if OfferOverwrite agrees, the name still has to pass
      // the security check below.
      if (!OfferOverwrite(d, directory + name)) continue;
    }
    if (!CheckFileSecurity(d, SecurityList::kUploads, directory, name)) {
      Refuse(d, name, "     *** Restricted Filename - Rejected ***", 1);
      continue;
    }
    PrintLine(d, c.ColorWhite + PadFileName(name) + ":" + c.ColorGreen + "     Accepted");
    // Twelve characters hold a full DOS name, 8 + 1 + 3. The description stays empty until
    // AskDescriptions fills it.
    list.push_back({Cut(name, 12), ""});
  }
}

// Asks for every entry's description; false when the caller gave an empty
// one (the upload is abandoned) or a watchdog tripped.
bool AskDescriptions(Door& d, UploadList& list) {
  const ColorStrings& c = d.Colors;
  for (UploadEntry& e : list) {
    for (;;) {
      PrintSpaced(d, 1, 0,
                  c.ColorYellow + "Please enter a description for " + e.Name + "\r\n" +
                      "Begin description with (/) if for " + d.Board.SysopName + " only." + "\r\n" +
                      c.ColorWhite + "|---------------------------------------------|");
      Print(d, c.ColorGreen + " ");
      const std::string text = InputLine(d, {.MaxLength = 45, .UpperCase = false});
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

// The answer picks both the directory that receives the files and the DIR file that lists them.
// ConfKeepUploads settles it without a question, but a conference with no DIR files gets false
// either way, since PostUpload builds the list's name from ConfDirCount.
bool AskKeepInConference(Door& d) {
  if (d.Exchange.CurrentConference == 0) return false;
  if (d.Conf.ConfKeepUploads) return d.Conf.ConfDirCount > 0;
  if (d.Conf.ConfDirCount <= 0) return false;
  const ColorStrings& c = d.Colors;
  PrintLine(d, "");
  Print(d, c.ColorYellow + "Keep upload inside Conference? " + c.ColorGreen);
  return AskYesNo(d);
}

// Sets the upload directory and the driver's arguments for the first run.
void PlanUpload(Door& d, UploadRun& run) {
  run.UploadDir = run.Keep ? d.Conf.ConfUploadDir : d.Board.UploadDir;
  std::string dsz_dir = run.UploadDir;
  // "C:\UP\" becomes "C:\UP", but a path of three characters such as "C:\" keeps its separator:
  // without it DOS would take the drive's current directory, not the root.
  if (dsz_dir.size() > 3 && IsSeparator(dsz_dir.back())) dsz_dir.pop_back();
  // With batch permission the driver gets a directory and the sender supplies the names. Otherwise
  // it gets one full path, joined with no separator added, which is why UploadDir must already end
  // in one.
  run.Arguments =
      d.Call.BatchUploadAllowed ? " -p " + dsz_dir : " " + run.UploadDir + run.List[0].Name;
}

// The driver's exit codes for a receive that never began: it could not
// make its working directory or take the upload directory (3), or the
// program could not be run (126, 127).
bool DriverCouldNotStart(int exit_code) {
  return exit_code == 3 || exit_code == 126 || exit_code == 127;
}

// The caller's sender goes on sending into a line nobody receives on:
// ZModem's cancel stops it, and what it sent meanwhile is thrown away so
// that no prompt reads it as commands.
void CancelSender(Door& d) {
  if (d.Exchange.LocalMode || !d.Com.IsOpen) return;
  for (int i = 0; i < 10; ++i) ComSendByte(d.Com, 0x18);
  for (int i = 0; i < 10; ++i) ComSendByte(d.Com, 0x08);
  ComFlushOutput(d.Com);
  for (int i = 0; i < 4; ++i) {
    Delay(d, 500);
    ComPurgeInput(d.Com);
  }
}

// Runs the driver; false when the line went before it could start.
bool Receive(Door& d, UploadRun& run) {
  const ColorStrings& c = d.Colors;
  if (!TransferMayStart(d)) return false;
  ClearDszLog(d);
  PrintSpaced(d, 1, 2,
              c.ColorWhite + "Start your " + ProtocolName(d.Call.Protocol) +
                  " upload procedure now (several ^X`s to abort) ..." + c.ColorGreen);
  // The partial file of a resume is this upload's own, whatever the
  // snapshot says.
  BoardFiles before = UploadDirectoryFiles(d);
  run.Resumed.reset();
  if (run.Resume) {
    before.erase(DirectoryKey(run.ResumeDir) + UpperCase(run.List[*run.Resume].Name));
    run.Resumed = run.Resume;
  }
  run.Before = std::move(before);
  run.Resume.reset();
  run.Reported.assign(run.List.size(), false);
  const double start = SecondsSinceMidnight(d);
  run.ExitCode = RunDsz(d, TransferFlow::kUpload, run.Arguments);
  // Stopped first, so that the caller's sender has let go of the screen
  // before it is told why.
  if (DriverCouldNotStart(run.ExitCode)) CancelSender(d);
  run.Duration = SecondsSince(d, start);
  run.Date = TransferDate(d);
  return true;
}

// True when name lies in the directory this run received into and was not
// there before the run. Files of any other directory are never this run's.
bool ReceivedHere(Door& d, const UploadRun& run, const std::string& name) {
  if (!UsableResultName(name) || name.find_first_of("*?\\/:") != std::string::npos) return false;
  if (run.Before.count(DirectoryKey(run.UploadDir) + UpperCase(name)) > 0) return false;
  return d.Sys.Files->FileExists(run.UploadDir + name);
}

// Every entry no result line named, when the driver took nothing at all.
void ReportNothingReceived(Door& d, UploadRun& run) {
  const ColorStrings& c = d.Colors;
  const std::string letter(1, ProtocolLetter(d.Call.Protocol));
  const bool not_started = DriverCouldNotStart(run.ExitCode);
  // A driver that ended without taking anything may leave the sender
  // going: it is stopped before its bytes can reach a prompt.
  if (!not_started) CancelSender(d);
  for (size_t k = 0; k < run.List.size(); ++k) {
    if (run.Reported[k]) continue;
    const std::string& name = run.List[k].Name;
    if (not_started) {
      PrintLine(d, c.ColorWhite + PadFileName(name) + ":" + c.ColorRed +
                       "  Upload failed: the board cannot take files now" + c.ColorGreen);
      LogCaller(d, "      (U) " + name + " Aborted using " + letter + " (board could not receive)");
    } else {
      PrintLine(d, c.ColorWhite + PadFileName(name) + ":" + c.ColorRed + "  *** Aborted ***" +
                       c.ColorGreen);
      LogCaller(d, "      (U) " + name + " Aborted using " + letter);
    }
  }
}

// Without DSZLOG only entry 1 can have been sent: the exit code and the
// file on disk decide.
void SettleWithoutDszLog(Door& d, UploadRun& run) {
  const ColorStrings& c = d.Colors;
  const std::string letter(1, ProtocolLetter(d.Call.Protocol));
  const std::string& first = run.List[0].Name;
  const double credit = d.Config.UploadCreditSeconds;
  const bool found = ReceivedHere(d, run, first);
  if (!found || run.ExitCode != 0) {
    if (!found && DriverCouldNotStart(run.ExitCode)) {
      PrintSpaced(
          d, 2, 1,
          c.ColorRed + first + ": Upload failed: the board cannot take files now" + c.ColorGreen);
      LogCaller(d,
                "      (U) " + first + " Aborted using " + letter + " (board could not receive)");
      return;
    }
    PrintSpaced(d, 2, 1, c.ColorRed + "Upload failed!" + c.ColorGreen);
    LogCaller(d, "      (U) " + first + " Aborted using " + letter);
    if (found) {
      run.Resume = 0;
      run.ResumeDir = run.UploadDir;
    }
    return;
  }
  CountUpload(d, static_cast<double>(d.Sys.Files->FileSize(run.UploadDir + first)));
  d.Exchange.SecondsAllowed += run.Duration + credit;
  d.Call.CreditSeconds += run.Duration + credit;
  LogCaller(d, "      (U) " + first + " Completed using " + letter);
  PostWithText(d, run.Keep, run.UploadDir, first,
               PostedText(d, run.UploadDir + first, run.List[0].Description, ""));
  AppendTransferRecord(d, "(U)," + d.Exchange.FullName + "," + run.Date + "," + TimeText(d) + "," +
                              first + "," + letter + ", 0 , 0");
  PrintSpaced(
      d, 2, 1,
      c.ColorGreen + "Upload successful!  Thanks for the file, " + d.Exchange.FirstName + "!");
}

// True when received is the name the driver gives typed when another file
// took typed at the same moment: "~N" at the end of its first part, cut
// to keep eight characters.
bool IsTwinName(const std::string& received, const std::string& typed) {
  const size_t tilde = received.find('~');
  if (tilde == std::string::npos) return false;
  const size_t dot = received.find('.', tilde);
  const std::string digits =
      received.substr(tilde + 1, dot == std::string::npos ? dot : dot - tilde - 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const size_t typed_dot = typed.find('.');
  const std::string base = typed.substr(0, typed_dot);
  const std::string ext = typed_dot == std::string::npos ? "" : typed.substr(typed_dot);
  const std::string suffix = "~" + digits;
  if (suffix.size() >= 8) return false;
  return UpperCase(base.substr(0, 8 - suffix.size()) + suffix + ext) == UpperCase(received);
}

// The remark words the driver puts after a file's path.
constexpr const char* kDiskFull = "DISK-FULL";
constexpr const char* kSizeMismatch = "SHORT-OR-LONG";
// A resumed file whose sender's CRC of the part held is another, or who
// gave none when asked.
constexpr const char* kResumeMismatch = "RESUME-MISMATCH";
constexpr const char* kResumeUnchecked = "RESUME-UNCHECKED";

// The entry a result line's file belongs to: the one of its name, else
// one whose name another node took at the same moment (twin); none for a
// file the caller did not name.
std::optional<size_t> FindEntry(UploadRun& run, const std::string& f, bool* twin) {
  std::optional<size_t> entry;
  for (size_t k = 0; k < run.List.size() && !entry; ++k) {
    if (MatchFileName(f, run.List[k].Name)) entry = k;
  }
  *twin = false;
  for (size_t k = 0; k < run.List.size() && !entry; ++k) {
    if (!run.Reported[k] && IsTwinName(f, run.List[k].Name)) {
      entry = k;
      *twin = true;
    }
  }
  if (entry) run.Reported[*entry] = true;
  return entry;
}

// A file that arrived whole: posted, counted, credited and recorded.
void PostArrival(Door& d, UploadRun& run, const DszResult& r, std::optional<size_t> entry,
                 bool twin) {
  const ColorStrings& c = d.Colors;
  const std::string letter(1, ProtocolLetter(d.Call.Protocol));
  const std::string& f = r.FileName;
  const std::string& dir = run.UploadDir;
  const std::string shown = c.ColorWhite + PadFileName(f) + ": " + RealToStr(r.Bytes, 7, 0) +
                            " bytes, " + IntToStr(r.Cps, 0) + " cps, ";
  if (entry) {
    PrintLine(d, shown + c.ColorGreen + "Posted ");
    if (twin) {
      PrintLine(d, c.ColorYellow + "  (another upload took the name " + run.List[*entry].Name +
                       " at the same moment: yours is posted as " + f + ")" + c.ColorGreen);
    }
    PostWithText(d, run.Keep, dir, f, PostedText(d, dir + f, run.List[*entry].Description, ""));
  } else {
    PrintLine(d, shown + c.ColorRed + "No Description...Posted as PRIVATE upload" + c.ColorGreen);
    const std::string private_name = RenamePrivate(d, f, dir);
    PostWithText(d, run.Keep, dir, private_name,
                 PostedText(d, dir + private_name, "", "/PLK (" + f + ") " + d.Exchange.FullName));
  }
  const double credit = d.Config.UploadCreditSeconds;
  CountUpload(d, r.Bytes);
  d.Exchange.SecondsAllowed += credit;
  d.Call.CreditSeconds += credit;
  const std::string errors = IntToStr(r.Errors, 0);
  const std::string cps = IntToStr(r.Cps, 0);
  LogCaller(d,
            "      (U) " + f + " Completed using " + letter + "   T/E=" + errors + "  CPS=" + cps);
  AppendTransferRecord(d, "(U)," + d.Exchange.FullName + "," + run.Date + "," + TimeText(d) + "," +
                              f + "," + letter + ", " + errors + " , " + cps);
}

// A file that did not arrive whole: told and logged with its reason; a
// failed part of a named file is held for the resume offer (the first
// only), any other erased.
void ReportFailure(Door& d, UploadRun& run, const DszResult& r, std::optional<size_t> entry,
                   bool twin, bool found, bool prefix_kept) {
  const ColorStrings& c = d.Colors;
  const std::string letter(1, ProtocolLetter(d.Call.Protocol));
  const std::string& f = r.FileName;
  const std::string& dir = run.UploadDir;
  const std::string shown_name = c.ColorWhite + PadFileName(f) + ":" + c.ColorRed;
  // A file that cannot be completed: told why, logged with the reason,
  // and erased, with no resume offered.
  const auto give_up = [&](const std::string& told, const std::string& reason) {
    PrintLine(d, shown_name + "  *** " + told + " ***" + c.ColorGreen);
    LogCaller(d, "      (U) " + f + " Aborted using " + letter + " (" + reason + ")");
    if (found) EraseQuietly(d, dir + f);
  };
  const std::string remark = UpperCase(r.Remark);
  if (remark == kResumeUnchecked)
    return give_up("Failed: your program did not confirm the part sent before",
                   "resume not confirmed");
  if (!prefix_kept || remark == kSizeMismatch || remark == kResumeMismatch)
    return give_up("Failed: the resumed file does not match the part sent before",
                   "resume did not match");
  if (remark == kDiskFull) return give_up("Aborted: the board's disk is full", "disk full");
  PrintLine(d, shown_name + "  *** Aborted ***" + c.ColorGreen);
  LogCaller(d, "      (U) " + f + " Aborted using " + letter);
  if (!TransferredLetter(r.Letter) && found) {
    if (!run.Resume && entry && !twin) {
      run.Resume = entry;
      run.ResumeDir = dir;
    } else {
      EraseQuietly(d, dir + f);
    }
  }
}

// One DSZLOG line; true when a file was posted.
bool SettleResult(Door& d, UploadRun& run, const DszResult& r) {
  const std::string& f = r.FileName;
  // A line that names nothing is reported by the names typed.
  if (f.empty()) return false;
  bool twin = false;
  const std::optional<size_t> entry = FindEntry(run, f, &twin);
  // A name that is no file name at all ("", "." or "..") counts as
  // aborted and is never looked for on disk; only the directory this run
  // received into is searched, and a file that was there before the run is
  // never this upload's, whatever the line says.
  const std::string& dir = run.UploadDir;
  const bool found = ReceivedHere(d, run, f);
  // A resumed file must begin with the part the door held.
  bool prefix_kept = true;
  if (TransferredLetter(r.Letter) && found && entry && run.Resumed && *run.Resumed == *entry) {
    const int64_t size = d.Sys.Files->FileSize(dir + f);
    prefix_kept = size > run.HeldSize && PrefixSum(d, dir + f, run.HeldSize) == run.HeldSum;
  }
  if (TransferredLetter(r.Letter) && found && prefix_kept) {
    PostArrival(d, run, r, entry, twin);
    return true;
  }
  ReportFailure(d, run, r, entry, twin, found, prefix_kept);
  return false;
}

void SettleFromDszLog(Door& d, UploadRun& run) {
  const ColorStrings& c = d.Colors;
  PrintSpaced(d, 1, 1, c.ColorWhite + "Checking file transfer results ...");
  bool posted_any = false;
  bool anonymous = false;  // a line that named no file
  bool named = false;
  const bool opened = ReadDszLog(d, [&](const DszResult& r) {
    if (r.FileName.empty()) {
      anonymous = anonymous || r.Letter != 0;
      return;
    }
    named = true;
    posted_any = SettleResult(d, run, r) || posted_any;
  });
  if (!opened) {
    PrintSpaced(d, 1, 1, c.ColorRed + "Upload Failed!" + c.ColorGreen);
    LogCaller(
        d, "      (U) " + run.List[0].Name + " Aborted using " + ProtocolLetter(d.Call.Protocol));
    return;
  }
  if (!named || anonymous) ReportNothingReceived(d, run);
  if (posted_any) {
    d.Exchange.SecondsAllowed += run.Duration;
    d.Call.CreditSeconds += run.Duration;
  }
  if (!d.Exchange.LocalMode && ComCarrierLost(d.Com)) d.Call.WatchdogTripped = true;
}

// A held partial file waits for the caller's answer under a hidden name
// of the door's own, so that a door that dies meanwhile never leaves it
// under the caller's name, where nothing would post or erase it and a new
// upload of the name would be refused. It is locked before it is hidden
// and for as long as it is held: the driver's next run in the directory
// removes a held file whose lock is free, one whose door has died.
constexpr const char* kHeldPrefix = ".pelko-held-";

void HoldPartial(Door& d, UploadRun& run) {
  const std::string partial = run.ResumeDir + run.List[*run.Resume].Name;
  run.HeldPath = partial;
  // The name as the driver wrote it, which is where it looks on a resume.
  const std::string real = d.Sys.Files->Resolve(partial);
  const std::string name = real.substr(real.find_last_of('/') + 1);
  run.HeldName = name;
  Error err;
  std::unique_ptr<File> lock = d.Sys.Files->Open(partial, OpenOp::kReadWrite, &err);
  if (!lock || !lock->TryLock(0, 0, true, &err)) return;
  for (int n = 1; n <= 99; ++n) {
    const std::string hidden = run.ResumeDir + kHeldPrefix + IntToStr(n, 0) + "-" + name;
    if (d.Sys.Files->Rename(partial, hidden, &err)) {
      run.HeldPath = hidden;
      run.HeldLock = std::move(lock);
      return;
    }
    if (!d.Sys.Files->FileExists(partial)) return;
  }
}

void EraseHeld(Door& d, UploadRun& run) {
  EraseQuietly(d, run.HeldPath);
  run.HeldLock.reset();
}

// Puts the held file back under the caller's name, where the driver's
// resume looks for it; false when another upload has taken the name
// meanwhile (the held file is then erased).
bool RestoreHeld(Door& d, UploadRun& run) {
  if (!run.HeldLock) return true;
  const std::string partial = run.ResumeDir + run.HeldName;
  Error err;
  const bool restored = d.Sys.Files->Rename(run.HeldPath, partial, &err);
  if (!restored) EraseQuietly(d, run.HeldPath);
  run.HeldPath = partial;
  run.HeldLock.reset();
  return restored;
}

// The resume offer for the held partial file; true when the caller takes
// it (run.Arguments then name the file), false when it was erased.
bool OfferResume(Door& d, UploadRun& run) {
  const ColorStrings& c = d.Colors;
  CallState& call = d.Call;
  const std::string& held = run.List[*run.Resume].Name;
  if (call.LoggedOff || call.WatchdogTripped) {
    EraseHeld(d, run);
    return false;
  }
  PrintSpaced(d, 1, 0,
              c.ColorCyan + "Your upload of " + c.ColorWhite + held + c.ColorRed + " failed!");
  Print(d,
        c.ColorGreen + "Would you like to resume the transfer using " + c.ColorWhite + "ZModem ");
  if (!AskYesNo(d) || call.WatchdogTripped) {
    EraseHeld(d, run);
    return false;
  }
  // What the finished file must begin with.
  run.HeldSize = std::max<int64_t>(d.Sys.Files->FileSize(run.HeldPath), 0);
  run.HeldSum = PrefixSum(d, run.HeldPath, run.HeldSize).value_or(0);
  if (!RestoreHeld(d, run)) {
    PrintLine(d, c.ColorRed + "Another upload has taken the name " + held +
                     ": the part you sent is erased." + c.ColorGreen);
    LogCaller(d, "      (U) " + held + " Aborted using Z (name taken before the resume)");
    return false;
  }
  PrintSpaced(d, 1, 0,
              c.ColorCyan + "Transfer Protocol set for " + c.ColorWhite + "ZModem" + c.ColorGreen);
  call.Protocol = TransferProtocol::kZmodem;
  std::string joined = run.UploadDir;
  while (!joined.empty() && IsSeparator(joined.back())) joined.pop_back();
  run.Arguments = " -r " + joined + "\\" + held;
  return true;
}

}  // namespace

// Replaces control characters and DEL by blanks, so a typed line break cannot split a DIR line in
// two. The length does not change, which PostUpload's column padding depends on.
std::string CleanDescription(const std::string& description) {
  std::string s = description;
  for (char& ch : s) {
    // As a signed char, a code above 127 would be negative and count as below 32; the cast keeps
    // such characters.
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 32 || u == 127) ch = ' ';
  }
  return s;
}

void PostUpload(Door& d, bool keep_in_conference, const std::string& directory,
                const std::string& name, const std::string& description,
                const std::vector<std::string>& more) {
  const std::string text = Cut(CleanDescription(description), kDirDescriptionWidth);
  double size = 0;
  const int64_t n = d.Sys.Files->FileSize(directory + name);
  if (n > 0) size = static_cast<double>(n);
  std::string line = CleanDescription(name) +
                     RepeatChar(' ', kDirNameWidth - static_cast<int>(name.size())) + "  " +
                     RealToStr(size, kDirSizeWidth, 0) + "  " + DateText(d) + "  " + text;
  // A description's further lines, each under the first, behind the bar
  // the DIR readers know a continuation line by; the entry goes in as one
  // append.
  for (size_t i = 0; i < more.size() && i + 1 < kDizMaxLines; ++i) {
    const std::string next = Cut(CleanDescription(more[i]), kDirDescriptionWidth);
    line += "\r\n" + RepeatChar(' ', static_cast<int>(kDirDateColumn) + 8) +
            (next.empty() ? "|" : "| " + next);
  }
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
  target = Cut(target, 64);
  SharedTextFile f;
  AssignShared(f, target);
  Error err;
  const bool opened = OpenShared(d, f, FileShare::kWrite, FileOp::kAppend, &err);
  if (!opened && err.Dos == kDosLockViolation && d.Call.WatchdogTripped) {
    // The caller has gone while another program held the DIR file: this
    // entry is lost (the file stays in the upload directory, unlisted),
    // so that the call's write-back is not.
    LogCaller(d, "      (U) " + name + " not listed: upload DIR file locked");
    return;
  }
  if (!opened) {
    FatalStop(d, "Access to Upload DIR file denied...Please notify the sysop!",
              FileFault(d, target, DosErrorText(err.Dos)));
  }
  if (!SharedWriteLine(f, line, &err)) {
    Error close_err;
    CloseShared(f, &close_err);
    FatalStop(d, "Error writing to upload DIR file ...",
              FileFault(d, target, DosErrorText(err.Dos)));
  }
  if (!CloseShared(f, &err)) {
    FatalStop(d, "Error closing the upload DIR file ...",
              FileFault(d, target, DosErrorText(err.Dos)));
  }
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
  Error err;
  if (!d.Sys.Files->Rename(directory + received, directory + name, &err)) {
    FatalStop(d, "Could not rename (" + received + ") for PRIVATE posting!");
  }
  return name;
}

BoardFiles UploadDirectoryFiles(Door& d) {
  BoardFiles files;
  // The same directories, written the same way, as FindFile's.
  std::string list = d.Board.UploadDir + ";" + d.Conf.ConfUploadDir;
  while (!list.empty()) {
    std::string entry = NextToken(list, true);
    // An unset directory leaves an empty piece between or after the semicolons, which is skipped.
    if (entry.empty()) continue;
    // WasOnBoard compares whole strings, so "C:\UP" must become "C:\UP\" before the name is added.
    if (!IsSeparator(entry.back())) entry += '\\';
    for (const DirEntry& e : d.Sys.Files->ListDirectory(entry)) {
      files.insert(entry + UpperCase(e.Name));
    }
  }
  return files;
}

void Upload(Door& d, std::string& names) {
  const ColorStrings& c = d.Colors;
  UploadRun run;
  AskFileNames(d, names, TransferFlow::kUpload);
  if (!Trim(names).empty() && !d.Call.WatchdogTripped) {
    PrintSpaced(d, 1, 1, c.ColorWhite + "Checking ...");
    AcceptNames(d, names, run.List);
  }
  if (run.List.empty()) {
    LogoffCountdown(d, TransferFlow::kUpload);
    return;
  }
  PrintLine(d, "");
  if (!AskDescriptions(d, run.List)) {
    LogoffCountdown(d, TransferFlow::kUpload);
    return;
  }
  run.Keep = AskKeepInConference(d);
  PlanUpload(d, run);
  if (!LastChance(d, names)) {
    LogoffCountdown(d, TransferFlow::kUpload);
    return;
  }
  while (Receive(d, run)) {
    if (d.Config.DszLog.empty()) {
      SettleWithoutDszLog(d, run);
    } else {
      SettleFromDszLog(d, run);
    }
    if (run.Resume) HoldPartial(d, run);
    LogoffCountdown(d, TransferFlow::kUpload);
    CheckWatchdogs(d);
    if (!run.Resume || !OfferResume(d, run)) return;
  }
  // The line went before a resume could start: the partial file goes.
  if (run.Resume) EraseHeld(d, run);
  LogoffCountdown(d, TransferFlow::kUpload);
}

}  // namespace pelko
