// The File & ARC submenu: file directories by number, the directory list,
// downloads, and the ARC commands on a selected archive.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// Runs until the caller gives an empty answer (or is logged off, the sysop
/// asks for chat or a shell, or a watchdog trips). rest is the type-ahead
/// the main menu hands over.
void FileArcMenu(Door& d, std::string& rest);
/// The submenu's box, eleven lines in code page 437 line drawing.
void DrawFileArcBox(Door& d);

}  // namespace pelko
