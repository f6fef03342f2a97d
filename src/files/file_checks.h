// Checks on a file name a caller gives: its form, where it lies on the
// board, its file-security line, and the sysop's overwrite offer.
#pragma once

#include <string>
#include <vector>

namespace pelko {

struct Door;

/// DOS 8.3 form; wildcards and the empty name pass. A name holding a path
/// separator never passes.
bool ValidFileName(const std::string& name);
/// The 8.3 form alone, no character checked: the test for names read from
/// DIR lines, which are never opened.
bool ValidFileNameForm(const std::string& name);
/// A number as the caller may type it: an optional sign, then digits only.
bool IsDecimal(const std::string& s, long* value);
/// Where FindFile looks.
enum class FileArea {
  kUploads,    // the board's and the conference's upload directories
  kDownloads,  // the board's, then the conference's download paths
  kBoth,       // uploads first
};
/// *directory gets the directory with its trailing separator.
bool FindFile(Door& d, const std::string& name, FileArea where, std::string* directory);

/// The file-security list a name is checked against.
enum class SecurityList {
  kDownloads,  // FSEC, whose absence is fatal
  kUploads,    // UPSEC, which may be missing
};
bool CheckFileSecurity(Door& d, SecurityList which, const std::string& directory,
                       const std::string& name);
/// True when the old file was erased.
bool OfferOverwrite(Door& d, const std::string& path);

/// The member names an archive copy wants: rest (the type-ahead), else the
/// caller's answer to the copy prompt. Five at most, the rest staying in
/// rest; an invalid name is shown and does not count. False, the colour set
/// back, when the caller asked for nothing.
bool AskCopyPatterns(Door& d, std::string& rest, std::vector<std::string>* patterns);

}  // namespace pelko
