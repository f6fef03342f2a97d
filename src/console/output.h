// Everything the caller sees: one character at a time to the modem and to
// the local screen, the line routines, the pause prompts and display files.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace pelko {

struct Door;

void PutChar(Door& d, char ch);
/// Every character, then one watchdog check. No line end.
void Print(Door& d, const std::string& text);
void PrintLine(Door& d, const std::string& text);
void BlankLines(Door& d, int n);
void PrintSpaced(Door& d, int before, int after, const std::string& text);
/// Lines between More prompts: one less than the caller's screen length
/// when it is known, else 23.
int PageLength(const Door& d);
/// A counted line: the More prompt every PageLength lines while pause
/// holds, then the Ctrl-K / Ctrl-X check.
void PrintPaged(Door& d, const std::string& text, bool& pause, bool& go_on);

enum class MoreAnswer { kContinue, kNonStop, kStop };
MoreAnswer MorePrompt(Door& d);
void PressReturn(Door& d);
bool AskYesNo(Door& d);

/// Opens name (its graphics variant name + "G" first when graphics are on
/// and the name has no '.') into *file. The door's reader is not touched.
bool OpenDisplayFile(Door& d, std::unique_ptr<File>* file, const std::string& name);
/// Shows the open display file through the door's reader.
void DisplayFile(Door& d, File* file, bool& pause);
/// H and ?: the help file, or the apology.
void ShowHelp(Door& d, std::string& rest);
/// As ShowHelp, from the named help file.
void ShowHelp(Door& d, std::string& rest, const std::string& help_file);
/// The caller's character set as PELKO_CHARSET sets it (utf8 or cp437);
/// an explicit setting, which what the terminal type suggests never
/// changes.
void ApplyCharsetSetting(Door& d);
/// What a telnet client told of the caller's terminal: its type, its rows
/// (0 when not sent) and its LANG (or LC_ALL / LC_CTYPE), when sent. The
/// rows set the page; a LANG or type naming UTF-8, or a type of today's
/// desktop terminals (xterm, screen, tmux, ...), makes the caller a UTF-8
/// one and a BBS client's type (ANSI, SyncTERM, ...) a code page 437 one,
/// unless PELKO_CHARSET or a drop file has fixed the character set.
void ApplyCallerTerminal(Door& d, const std::string& type, int rows, const std::string& lang = "");
/// Lets the modem's queue empty, for at most about a second.
void DrainOutput(Door& d);

}  // namespace pelko
