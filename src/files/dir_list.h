// The board's DIR files: which file a directory number names, showing one,
// turning a caller's selection into directory numbers, and reading DIR and
// list files line by line.
#pragma once

#include <memory>
#include <string>

#include "common/pager.h"
#include "platform/file_system.h"

namespace pelko {

struct Door;

/// A regular, non-hidden file exists at path.
bool FileExists(Door& d, const std::string& path);
/// The DIR file of directory n (0: the DIR list), or "" when there is none.
std::string DirFileName(Door& d, int n);
/// Shows DIR file n, or says it is unavailable.
void ShowDirFile(Door& d, int n, Pager& pager);
/// Directory numbers, each followed by one blank, from a selection such as
/// "1 3", "A" or "U"; asks for one when selection is empty.
std::string SelectDirectories(Door& d, std::string& selection);

/// A text file read line by line as PCBoard's readers do: a line ends at
/// CR LF, a lone CR or a lone LF; only its first 255 characters are kept;
/// a Ctrl-Z ends the text.
struct TextLines {
  std::unique_ptr<File> F;
  std::string Name;
  char Buf[32768];  // a long scan reads large blocks, not a system call per 2 KB
  int Pos = 0;
  int End = 0;
  bool AtEnd = false;
};
/// Opens path for reading (kind T, deny none). False when it cannot be opened.
bool OpenTextLines(Door& d, TextLines& t, const std::string& path);
/// The next line; false at the end of the text. A read error is fatal.
bool ReadTextLine(Door& d, TextLines& t, std::string& line);

}  // namespace pelko
