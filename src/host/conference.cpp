// Conferences: loading one CNAMES block, and the join and abandon commands.
#include "host/conference.h"

#include "common/reader.h"
#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "console/status_line.h"
#include "core/door.h"
#include "core/fatal.h"
#include "host/exchange_record.h"
#include "services/caller_log.h"
#include "services/open_retry.h"

namespace pelko {

namespace {

// A conference's block of CNAMES, its lines numbered from 1.
constexpr int16_t kConfNameItem = 1;
constexpr int16_t kConfDownloadPathsItem = 2;
constexpr int16_t kConfDirCountItem = 4;
constexpr int16_t kConfUploadsPrivateItem = 5;
constexpr int16_t kConfRegisteredItem = 6;
constexpr int16_t kConfUploadDirItem = 7;
constexpr int16_t kConfDirFilesDirItem = 8;
constexpr int16_t kConfKeepUploadsItem = 14;
constexpr int16_t kConfLastItem = 15;  // the block's last line

// A directory item: cut to n, a trailing separator added, cut again. An
// empty item stays empty (no directory), rather than naming the root.
std::string ConfDirectoryItem(const std::string& item, size_t n) {
  // With n = 25, 25 characters without a separator at the end come back unchanged, since the
  // second cut drops the one added.
  std::string s = Cut(item, n);
  if (!s.empty() && s.back() != '\\' && s.back() != '/') s = Cut(s + '\\', n);
  return s;
}

// An empty string, a sign or a blank makes this false, so "-1" is refused before any conversion to
// a number.
bool IsDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True when no block is left: the file at its end, the DOS end-of-file mark
// next, or nothing but blank line ends up to the end of the file. The reader
// itself finds its end only when a read comes back empty, one item too late
// for a count of blocks.
bool NoBlockLeft(Reader& r) {
  if (r.ReaderAtEnd) return true;
  if (r.ReaderBuffer[r.ReaderPos - 1] == 0x1A) return true;
  if (r.ReaderFile == nullptr || r.ReaderFile->Tell() < r.ReaderFile->Size()) return false;
  for (int i = r.ReaderPos; i <= r.ReaderCount; ++i) {
    const uint8_t b = r.ReaderBuffer[i - 1];
    if (b == 0x1A) return true;
    if (b != '\r' && b != '\n' && b != ' ' && b != '\t') return false;
  }
  return true;
}

// Steps over one conference's block as the item reader counts items (a
// comma, LF, CR, or CR LF ends one); false when the file ends inside it, so
// a conference past the end is no conference rather than a broken file.
bool SkipBlock(Reader& r) {
  int ends = 0;
  while (ends < kConfLastItem) {
    if (r.ReaderAtEnd) return false;
    const uint8_t b = ReaderGetByte(r);
    if (b == 0x1A) return false;
    if (b == ',' || b == '\n') {
      ++ends;
    } else if (b == '\r') {
      ++ends;
      if (!r.ReaderAtEnd && r.ReaderBuffer[r.ReaderPos - 1] == '\n') ReaderGetByte(r);
    }
  }
  r.ItemCounter = 1;
  return true;
}

}  // namespace

bool LoadConference(Door& d, int32_t conference) {
  if (conference == 0) {
    d.Conf = ConferenceEntry{};
    return true;
  }
  // A number CNAMES cannot hold (PCBoard's own layout keeps it in 16 signed
  // bits) is no conference of this board.
  if (conference < 0) return false;
  const std::string path = d.Board.MainDir + d.Board.CnamesName;
  std::unique_ptr<File> f = OpenRetry(d, path, FileKind::kBytes, FileShare::kRead, FileOp::kRead);
  if (!f) FatalStop(d, "Could not access file (cnames)");
  const ReaderLoan loan(d.Rdr, f.get(), path);
  Reader& r = d.Rdr;
  for (int i = 1; i < conference; ++i) {
    if (!SkipBlock(r)) break;
  }
  if (NoBlockLeft(r)) return false;
  ConferenceEntry e;
  const std::string name = ReadItem(r, "CNAMES", kConfNameItem);
  e.ConfName = Cut(name + " Conference", 19);
  e.ConfLetter = e.ConfName[0];
  e.ConfDownloadPaths = Cut(ReadItem(r, "CNAMES", kConfDownloadPathsItem), 160);
  e.ConfDirCount = TextToInt16(ReadItem(r, "CNAMES", kConfDirCountItem));
  e.ConfUploadsPrivate = ReadItem(r, "CNAMES", kConfUploadsPrivateItem) == "-1";
  e.ConfRegisteredFlag = ReadItem(r, "CNAMES", kConfRegisteredItem) == "-1";
  e.ConfUploadDir = ConfDirectoryItem(ReadItem(r, "CNAMES", kConfUploadDirItem), 25);
  e.ConfDirFilesDir = ConfDirectoryItem(ReadItem(r, "CNAMES", kConfDirFilesDirItem), 25);
  e.ConfKeepUploads = ReadItem(r, "CNAMES", kConfKeepUploadsItem) == "-1";
  d.Conf = e;
  return true;
}

namespace {

void InvalidSelection(Door& d, const std::string& answer) {
  const std::string msg = "(" + answer + ")" + " is an invalid Conference selection!";
  PrintSpaced(d, 1, 0, d.Colors.ColorRed + msg + d.Colors.ColorGreen);
  LogCaller(d, "      " + msg);
}

// The pages are built from the door's state, so the conference fields must be set before this is
// called.
void RebuildStatusLine(Door& d) {
  BuildStatusPages(d);
  DrawStatusLine(d);
}

}  // namespace

void JoinCommand(Door& d, std::string& rest) {
  const ColorStrings& c = d.Colors;
  if (d.Board.ConferenceCount == 0) {
    rest.clear();
    PrintSpaced(d, 1, 0,
                c.ColorRed + "No Conferences have been defined for this system!" + c.ColorGreen);
    return;
  }
  if (rest.empty()) {
    std::unique_ptr<File> list;
    if (OpenDisplayFile(d, &list, d.Board.DirFilesDir + "CNFN")) {
      Pager pager = Pager::NonStop();
      DisplayFile(d, list.get(), pager);
      d.Call.LineCount = 0;
    }
  }
  const std::string answer =
      PromptOrTake(d, rest, "Enter the Conference number to join (Enter=none)? ");
  if (answer.empty()) return;
  // Leading zeros count for nothing: 00002 is conference 2.
  int32_t n = 0;
  if (IsDigits(answer)) {
    const size_t first = answer.find_first_not_of('0');
    const std::string digits = first == std::string::npos ? "0" : answer.substr(first);
    n = digits.size() <= 5 ? std::stoi(digits) : 100000;
  }
  // The nine of PCBOARD.DAT's count, and on a later host the conferences
  // past them that it marked for this call (CNAMES must hold them too).
  const ExchangeRecord& x = d.Exchange;
  const bool past_nine = n > 9 && x.Layout == ExchangeLayout::kLater &&
                         (n < kHostJoinedConferences || HostAdmitsConference(x, n));
  if (!IsDigits(answer) || n < 1 || (n > 9 && !past_nine) ||
      (n <= 9 && n > d.Board.ConferenceCount)) {
    InvalidSelection(d, answer);
    return;
  }
  const std::string s = IntToStr(n, 0);
  const bool registered =
      past_nine ? HostAdmitsConference(x, n) : d.User.Registered.find(s) != std::string::npos;
  if (!registered) {
    const std::string msg = "You are not registered in conference " + s + "!";
    PrintSpaced(d, 1, 0, c.ColorRed + msg + c.ColorGreen);
    LogCaller(d, "      " + msg);
    return;
  }
  if (n == d.Exchange.CurrentConference) return;
  if (!LoadConference(d, n)) {
    InvalidSelection(d, s);
    return;
  }
  d.Exchange.CurrentConference = n;
  // The host's own marks already stand for a conference past the nine, and
  // the caller's record keeps one digit of the last.
  if (n <= 9) {
    d.Exchange.Joined[n] = -1;
    d.User.LastConference = s[0];
  }
  d.User.ConferenceFlag = d.Conf.ConfRegisteredFlag ? 'Y' : 'N';
  RebuildStatusLine(d);
  PrintSpaced(d, 1, 0, c.ColorWhite + d.Conf.ConfName + " Joined.");
  PrintSpaced(d, 1, 0, "Conference file directories are now active..." + c.ColorGreen);
  LogCaller(d, "      " + d.Conf.ConfName + " joined.");
}

void AbandonCommand(Door& d) {
  if (d.Exchange.CurrentConference == 0) return;
  const ColorStrings& c = d.Colors;
  // The name has to be shown and logged before LoadConference puts "Main Board" in its place.
  PrintSpaced(d, 1, 0, c.ColorWhite + d.Conf.ConfName + " Abandoned.");
  LogCaller(d, "      " + d.Conf.ConfName + " abandoned.");
  LoadConference(d, 0);
  PrintSpaced(d, 1, 0, "Main Board file directories are now active..." + c.ColorGreen);
  d.Exchange.CurrentConference = 0;
  d.User.LastConference = '0';
  d.User.ConferenceFlag = 'N';
  RebuildStatusLine(d);
}

}  // namespace pelko
