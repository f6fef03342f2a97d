// The sysop's shell: the door steps aside while the sysop works at the
// system's command prompt, and the caller waits on line.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// Runs the command interpreter on the console, then greets the caller
/// again and gives back the time it took. Clears ShellRequested.
void DosShell(Door& d);

/// The program the shell key runs: COMSPEC as the sysop set it, the
/// system shell ($SHELL, else /bin/sh) when it names COMMAND.COM.
std::string ShellProgram(Door& d);

/// Gives the seconds since the time of day start back to the caller: more
/// time allowed, and credit that logoff does not charge.
void GiveBackTime(Door& d, double start);

}  // namespace pelko
