// Checks on the file names callers give: their form, where they lie on the
// board, the file-security lists, and the sysop's offer to overwrite.
#include "files/file_checks.h"

#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/fatal.h"
#include "files/dir_list.h"
#include "services/caller_log.h"

namespace pelko {

// Vets what a caller types about files before the board acts on it. A name is checked for form,
// FindFile walks the configured directories and hands back the first that holds it, and
// CheckFileSecurity compares a directory with its rules by plain equality, so directories must
// carry their trailing separator. The first matching rule decides, by security level and then by
// password. The Door passed along supplies paths, caller level and console, and the functions that
// prompt also use its call state or input text.
bool IsDecimal(const std::string& s, long* value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Past seven digits the rest are checked but not added, so v cannot overflow: 12345678 gives
    // 1234567.
    if (v < 1000000) v = v * 10 + (s[i] - '0');
  }
  if (value != nullptr) *value = negative ? -v : v;
  return true;
}

bool ValidFileNameForm(const std::string& name) {
  const std::string n = Trim(name);
  const size_t dot = n.find('.');
  if (dot == std::string::npos) return n.size() <= 8;
  // Only the first dot splits the name, and its index is the base length: EIGHTCHR.ZIP has dot 8,
  // so 9 <= 9 and 12 - 8 - 1 = 3 both pass. A.B.C passes too, with "B.C" as its three-character
  // extension.
  return dot + 1 <= 9 && n.size() - dot - 1 <= 3;
}

bool ValidFileName(const std::string& name) {
  // On this system '/' separates directories as much as '\' does: a name
  // holding either could leave the board's directories.
  if (name.find_first_of("\\/") != std::string::npos) return false;
  return ValidFileNameForm(name);
}

namespace {

bool EndsWithSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

// Tries name in every directory of list. Empty entries are skipped: they
// would name the root directory, which is no part of the board.
bool SearchList(Door& d, std::string list, const std::string& name, std::string* directory) {
  // Ends because NextToken takes each entry off list, which is a copy, so the door's own path
  // settings stay whole.
  while (!list.empty()) {
    std::string entry = NextToken(list, true);
    if (entry.empty()) continue;
    if (!EndsWithSeparator(entry)) entry += '\\';
    if (FileExists(d, entry + name)) {
      *directory = entry;
      return true;
    }
  }
  return false;
}

}  // namespace

bool FindFile(Door& d, const std::string& name, FileArea where, std::string* directory) {
  // Cleared first so that a failed search leaves an empty string, not the caller's old value.
  directory->clear();
  // A wildcard names no single file, and a separator would carry the search out of the listed
  // directories.
  if (name.find_first_of("*?\\/") != std::string::npos) return false;
  if (where == FileArea::kUploads || where == FileArea::kBoth) {
    // Joined with ';' the two directories walk as one list, the board's first; a blank one is just
    // an empty entry.
    if (SearchList(d, d.Board.UploadDir + ";" + d.Conf.ConfUploadDir, name, directory)) {
      return true;
    }
  }
  if (where == FileArea::kDownloads || where == FileArea::kBoth) {
    if (SearchList(d, d.Board.DownloadPaths, name, directory)) return true;
    if (SearchList(d, d.Conf.ConfDownloadPaths, name, directory)) return true;
  }
  return false;
}

namespace {

// One rule of a list. An empty Directory applies everywhere, and an empty Password leaves the
// decision to Level alone.
struct SecurityLine {
  std::string Directory;
  std::string Pattern;
  int16_t Level = 0;
  std::string Password;
};

// Each NextToken call takes the next field off line, so the order of these statements is the
// column order of the list and must not change.
SecurityLine ParseSecurityLine(std::string line) {
  SecurityLine s;
  s.Directory = Cut(NextToken(line, true), 64);
  // An empty directory stays empty: with a separator added it would stop meaning every directory.
  if (!s.Directory.empty() && !EndsWithSeparator(s.Directory)) s.Directory += '\\';
  s.Pattern = Cut(NextToken(line, true), 64);
  s.Level = TextToInt16(NextToken(line, true));
  s.Password = NextToken(line, true);
  return s;
}

}  // namespace

bool CheckFileSecurity(Door& d, SecurityList which, const std::string& directory,
                       const std::string& name) {
  const std::string path =
      d.Board.MainDir + (which == SecurityList::kDownloads ? d.Board.FsecName : "UPSEC");
  TextLines list;
  if (!OpenTextLines(d, list, path)) {
    if (which == SecurityList::kDownloads) FatalStop(d, "Could not access file (fsec)");
    return true;
  }
  bool matched = false;
  SecurityLine rule;
  std::string line;
  while (ReadTextLine(d, list, line)) {
    SecurityLine s = ParseSecurityLine(line);
    // The first match ends the reading, so a narrow rule works only when it stands above a broader
    // one.
    if ((s.Directory.empty() || s.Directory == directory) && MatchFileName(name, s.Pattern)) {
      rule = s;
      matched = true;
      break;
    }
  }
  // The list is let go before the password prompt, which may wait on the caller; rule is a copy
  // and outlives it.
  list.F.reset();

  // A name that no rule matches is allowed.
  bool allowed = true;
  const ColorStrings& c = d.Colors;
  if (matched) {
    // The level comes first: under a rule of 50, a caller at 49 is refused with no chance to give
    // the password.
    if (d.User.Security < rule.Level) {
      allowed = false;
    } else if (rule.Password.empty()) {
      allowed = true;
    } else if (Trim(d.Exchange.Password) == Trim(rule.Password)) {
      allowed = true;
    } else {
      PrintLine(d, c.ColorRed + "(" + c.ColorWhite + name + c.ColorRed +
                       ") is a secured file specification!");
      Print(d, "Enter password for access (dots will echo)? " + c.ColorGreen);
      const std::string answer = InputLine(d, {.MaxLength = 12, .MaskEcho = true});
      if (answer != rule.Password) {
        allowed = false;
        PrintSpaced(d, 0, 0, c.ColorRed + "Wrong password entered!" + c.ColorGreen);
      }
    }
  }
  // A refusal requires a match, so rule.Pattern is always filled in here.
  if (which == SecurityList::kUploads && !allowed) {
    LogCaller(d, "      Uploads Not Accepted on File Format (" + rule.Pattern + ")");
  }
  return allowed;
}

bool OfferOverwrite(Door& d, const std::string& path) {
  if (d.User.Security < 100) return false;
  const ColorStrings& c = d.Colors;
  PrintSpaced(
      d, 1, 0,
      c.ColorCyan + "(" + c.ColorWhite + path + c.ColorCyan + ") already exists on this system!");
  Print(d, c.ColorYellow + "Overwrite this file ");
  if (!AskYesNo(d)) {
    PrintLine(d, "");
    return false;
  }
  // A yes counts only if none of these flags is up, so a call that ended at the prompt erases
  // nothing.
  if (d.Call.WatchdogTripped || d.Call.LoggedOff || d.Call.ChatRequested || d.Call.ShellRequested) {
    return false;
  }
  Error err;
  if (!d.Sys.Files->Erase(path, &err)) {
    PrintSpaced(d, 1, 0,
                c.ColorRed + "ERROR: Could not erase (" + c.ColorWhite + path + c.ColorRed + ")!");
    PrintLine(d, c.ColorRed + "DOS returned error code " + c.ColorWhite + IntToStr(err.Dos, 0) +
                     c.ColorGreen);
    return false;
  }
  PrintSpaced(d, 0, 1,
              c.ColorCyan + "(" + c.ColorWhite + path + c.ColorCyan + ") successfuly erased." +
                  c.ColorGreen);
  return true;
}

bool AskCopyPatterns(Door& d, std::string& rest, std::vector<std::string>* patterns) {
  constexpr int kMaxCopyPatterns = 5;
  rest = Trim(rest);
  if (rest.empty()) {
    rest = PromptOrTake(
        d, rest,
        "Filename(s) to copy (max=" + IntToStr(kMaxCopyPatterns, 0) + ", wildcards are ok)? ");
  }
  if (rest.empty()) {
    Print(d, d.Colors.ColorGreen);
    return false;
  }
  // The limit counts what patterns already held on entry, so pass an empty vector to get the full
  // five.
  while (!rest.empty() && static_cast<int>(patterns->size()) < kMaxCopyPatterns) {
    std::string token = NextToken(rest, true);
    if (token.empty()) continue;
    if (ValidFileName(token)) {
      patterns->push_back(token);
    } else {
      PrintSpaced(d, 1, 0,
                  d.Colors.ColorRed + "(" + Trim(token) + ")" + " is an invalid filename!" +
                      d.Colors.ColorGreen);
    }
  }
  // True says only that something was asked for; patterns may still be empty if each name was
  // invalid.
  return true;
}

}  // namespace pelko
