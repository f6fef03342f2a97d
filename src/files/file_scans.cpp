// Locate, new-files and text scans over the selected DIR files.
#include "files/file_scans.h"

#include "common/text.h"
#include "console/date_time.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "files/dir_line.h"
#include "files/dir_list.h"
#include "files/file_checks.h"
#include "services/caller_log.h"

namespace pelko {

namespace {

// a..z to A..Z, every other byte as it is.
struct FoldTable {
  unsigned char To[256];
  FoldTable() {
    for (int c = 0; c < 256; ++c)
      To[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
};
// Shared by BuildSkipTable and FindText, which must fold alike or the shifts would not fit the
// text compared.
const FoldTable kFold;
inline unsigned char Fold(unsigned char c) {
  return kFold.To[c];
}

// True when the caller can reach no DIR file at all (and says so).
bool NoDirectories(Door& d) {
  if (d.Board.DirCount != 0) return false;
  if (d.Exchange.CurrentConference != 0 && d.Conf.ConfDirCount != 0) return false;
  const std::string msg = "Sorry, but this board has no file directories!";
  PrintSpaced(d, 1, 0, d.Colors.ColorRed + msg + d.Colors.ColorGreen);
  LogCaller(d, "      " + msg);
  return true;
}

}  // namespace

// Builds the shifts FindText moves by: for each character, how far its last place before the
// pattern's end lies from that end. For MODEM, length 5, E gives 1, D 2, O 3, M 4 and any other
// character 5. The pattern is taken as it is, so its letters must be upper case to match.
void BuildSkipTable(const std::string& pattern, SkipTable& table) {
  const int m = static_cast<int>(pattern.size());
  table.Entry.fill(m);
  // The last character is left out of the loop, so no shift is 0. A later k overwrites an earlier
  // one and keeps the shorter shift, since the longer one could jump over a match.
  for (int k = 0; k + 1 < m; ++k) table.Entry[static_cast<unsigned char>(pattern[k])] = m - 1 - k;
  const int last = m > 0 ? static_cast<unsigned char>(pattern[m - 1]) : -1;
  for (int c = 0; c < 256; ++c) {
    const unsigned char f = Fold(static_cast<unsigned char>(c));
    table.Raw[c] = f == last ? 0 : static_cast<uint16_t>(table.Entry[f]);
  }
}

// Slides the pattern along the text, looking first at the character under its last one; table must
// be built from the same pattern. For MODEM in "a modem here", at starts at 4, the d, and shifts
// by 2 to 6, the second m; the four characters before it agree, so the result is 6 - 5 + 2 = 3.
int FindText(const char* text, size_t length, const SkipTable& table, const std::string& pattern) {
  const size_t m = pattern.size();
  if (m == 0) return 0;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  // The step for when the last character matched but an earlier one did not. It is at least 1, so
  // the loop moves on.
  const size_t on_last = static_cast<size_t>(table.Entry[p[m - 1]]);
  size_t at = m - 1;  // 0-based text index aligned with the pattern's last character
  while (at < length) {
    // Shift while the folded text character differs from the last one.
    const size_t shift = table.Raw[t[at]];
    if (shift != 0) {
      at += shift;
      continue;
    }
    // The last character is known to match, so comparing starts one before it. at is never below m
    // - 1, which keeps at - k inside the text.
    size_t k = 1;
    while (k < m && Fold(t[at - k]) == p[m - 1 - k]) ++k;
    if (k == m) return static_cast<int>(at - m + 2);
    at += on_last;
  }
  return 0;
}

std::string DateKey(const std::string& yymmdd) {
  // A blank date has no digits and becomes 19 plus blanks, which sorts before any key made of
  // digits, so a caller without a last scan gets all dated lines.
  const bool digits = yymmdd.size() >= 2 && yymmdd[0] >= '0' && yymmdd[0] <= '9' &&
                      yymmdd[1] >= '0' && yymmdd[1] <= '9';
  // Two-digit years: 80..99 are this board's past century, 00..79 the current one.
  if (digits && yymmdd[0] < '8') return "20" + yymmdd;
  return "19" + yymmdd;
}

namespace {

// What one scan looks for, prepared once before the DIR files are read.
struct ScanMatch {
  ScanBy Kind = ScanBy::kName;
  std::string Pattern;
  SkipTable Table{};
  std::string Base, Ext;  // the name pattern split at its dot
  std::string Since;      // the date as yyyymmdd
  std::string Name;       // work space for the name field of each line

  ScanMatch(ScanBy kind, const std::string& search) : Kind(kind), Pattern(search) {
    if (kind == ScanBy::kText) BuildSkipTable(Pattern, Table);
    if (kind == ScanBy::kName) {
      Pattern = Trim(Pattern);
      const std::string cut = Cut(Pattern, 64);
      const size_t dot = cut.find('.');
      Base = cut.substr(0, dot);
      if (dot != std::string::npos) Ext = cut.substr(dot + 1);
    }
    if (kind == ScanBy::kDate) Since = DateKey(search);
  }

  // The name field and the blank after it, trimmed, split and matched
  // against the pattern's parts split once before the loop: the same test
  // as MatchFileName, without its work repeated on every line.
  bool NameMatches(const std::string& line) {
    const size_t field = kDirNameWidth + 1;
    const size_t n = line.size() < field ? line.size() : field;
    size_t b = 0, e = n;
    while (b < n && line[b] == ' ') ++b;
    while (e > b && line[e - 1] == ' ') --e;
    Name.assign(line, b, e - b);
    if (!ValidFileNameForm(Name)) return false;
    const size_t dot = Name.find('.');
    if (dot == std::string::npos) return MatchPart(Name, Base) && MatchPart("", Ext);
    return MatchPart(Name.substr(0, dot), Base) && MatchPart(Name.substr(dot + 1), Ext);
  }

  // mm-dd-yy, turned into yymmdd; a year cut off the line's end reads as
  // blanks.
  bool DateMatches(const std::string& line) const {
    const size_t at = kDirDateColumn;
    if (line.size() < at + 6 || line[at + 2] != '-' || line[at + 5] != '-') return false;
    char date[6] = {line.size() > at + 6 ? line[at + 6] : ' ',
                    line.size() > at + 7 ? line[at + 7] : ' ',
                    line[at],
                    line[at + 1],
                    line[at + 3],
                    line[at + 4]};
    return DateKey(std::string(date, 6)) >= Since;
  }

  bool Matches(const std::string& line) {
    switch (Kind) {
      case ScanBy::kName:
        return NameMatches(line);
      case ScanBy::kDate:
        return DateMatches(line);
      case ScanBy::kText:
        return FindText(line.data(), line.size(), Table, Pattern) > 0;
    }
    return false;
  }
};

}  // namespace

void DirectoryScan(Door& d, ScanBy kind, const std::string& search, std::string& selection) {
  Pager pager;
  StripNonStop(selection, pager);
  selection = SelectDirectories(d, selection);
  if (selection.empty()) return;

  ScanMatch match(kind, search);
  LogCaller(d, "      Directory scan for (" + match.Pattern + ")");

  const ColorStrings& c = d.Colors;
  d.Call.LineCount = 0;
  PrintPaged(d, "", pager);
  PrintPaged(d, c.ColorCyan + "^S suspends, ^K aborts ..." + c.ColorGreen, pager);
  PrintPaged(d, "", pager);

  std::string line;
  while (!selection.empty() && pager.GoOn && !d.Call.WatchdogTripped) {
    const std::string token = NextToken(selection, true);
    long n = 0;
    if (!IsDecimal(token, &n)) n = 0;
    const std::string path = DirFileName(d, static_cast<int>(n));
    if (path.empty()) continue;
    TextLines dir;
    if (!OpenTextLines(d, dir, path)) {
      PrintPaged(d, c.ColorRed + "DIR " + token + " is presently unavailable." + c.ColorGreen,
                 pager);
      continue;
    }
    PrintPaged(d, c.ColorCyan + "Scanning directory " + token + c.ColorGreen, pager);
    while (pager.GoOn && !d.Call.WatchdogTripped && ReadTextLine(d, dir, line)) {
      if (match.Matches(line)) PrintPaged(d, line, pager);
    }
  }
}

void LocateCommand(Door& d, std::string& rest) {
  if (NoDirectories(d)) return;
  const std::string name =
      PromptOrTake(d, rest, "Search Filename (wildcards are ok) (Enter)=none? ");
  if (name.empty()) return;
  if (!ValidFileName(name)) {
    const ColorStrings& c = d.Colors;
    PrintSpaced(d, 1, 0,
                c.ColorRed + "(" + c.ColorWhite + Trim(name) + c.ColorRed + ")" +
                    " is an invalid filename!");
    return;
  }
  // The name is gone from rest by now; what is left picks the directories.
  DirectoryScan(d, ScanBy::kName, name, rest);
}

namespace {

// mmddyy typed by the caller, each pair a number; gives yymmdd.
bool ParseTypedDate(const std::string& answer, std::string* yymmdd) {
  // A refused answer leaves *yymmdd alone, so NewFilesCommand asks again with the same default.
  if (answer.size() < 6) return false;
  const std::string month = answer.substr(0, 2), day = answer.substr(2, 2),
                    year = answer.substr(4, 2);
  if (!IsDecimal(month, nullptr) || !IsDecimal(day, nullptr) || !IsDecimal(year, nullptr)) {
    return false;
  }
  *yymmdd = year + month + day;
  return true;
}

}  // namespace

void NewFilesCommand(Door& d, std::string& rest) {
  if (NoDirectories(d)) return;
  std::string date = d.User.LastScanDate;
  bool ask = true;
  if (!rest.empty()) {
    const std::string token = NextToken(rest, true);
    if (token == "S") {
      ask = false;
    } else {
      rest = token + " " + rest;
    }
  }
  while (ask && !d.Call.WatchdogTripped) {
    std::string shown = date;
    shown.resize(6, ' ');
    PrintLine(d, "");
    Print(d, d.Colors.ColorYellow + "Date as (mmddyy) to search from (Enter)=" +
                 shown.substr(2, 4) + shown.substr(0, 2) + "? " + d.Colors.ColorGreen);
    const std::string answer = InputLine(d, {.MaxLength = 6});
    if (d.Call.LoggedOff || d.Call.WatchdogTripped || d.Call.ChatRequested ||
        d.Call.ShellRequested) {
      return;
    }
    if (answer.empty() || ParseTypedDate(answer, &date)) break;
  }
  if (d.Call.WatchdogTripped) return;
  const std::string today = DateText(d);
  d.Call.NewScanDate = today.substr(6, 2) + today.substr(0, 2) + today.substr(3, 2);
  DirectoryScan(d, ScanBy::kDate, date, rest);
}

void ZippyCommand(Door& d, std::string& rest) {
  if (NoDirectories(d)) return;
  const std::string text = PromptOrTake(d, rest, "Enter the text to scan for (Enter)=none? ");
  if (text.empty()) return;
  DirectoryScan(d, ScanBy::kText, text, rest);
}

}  // namespace pelko
