// The description an archive carries for itself: FILE_ID.DIZ (or, failing
// that, DESC.SDI) at the archive's root, as a board lists it beside the
// file. Free of the door, so the board maker and the door's uploads share it.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace pelko {

/// Lines of a description at most: the file's own DIR line and ten more.
constexpr size_t kDizMaxLines = 11;
/// Characters of a description line: what a DIR line's description holds.
constexpr size_t kDizWidth = 45;

/// The text of a FILE_ID.DIZ as DIR lines: up to kDizMaxLines lines of at
/// most kDizWidth characters, ending at a Ctrl-Z; CR LF, LF or CR end a
/// line, tabs become blanks, ANSI sequences and other control bytes are
/// dropped, bytes of code page 437 above 127 kept. Leading and trailing
/// blank lines and trailing blanks go. Empty when nothing is left.
std::vector<std::string> DizLines(const std::string& text);

/// The description of the archive in file (ZIP, LZH, 7z, ARC and whatever
/// else the archive readers know): DizLines of its FILE_ID.DIZ, else of
/// its DESC.SDI. Empty when it has neither, when they are encrypted or
/// damaged, or when the file is no archive. The file is read from its start.
std::vector<std::string> ReadFileIdDiz(File& file);

}  // namespace pelko
