// Start of a door run: PCBoard's files, the port, the call state, the greeting.
#pragma once

#include "call/startup_checks.h"

namespace pelko {

struct Door;

/// The usage text on the local screen only, then exit code 0.
[[noreturn]] void ShowUsage(Door& d);
void StartUp(Door& d);
void Welcome(Door& d);
/// The whole run after the platform is set up: arguments, configuration,
/// start-up, greeting, menu, logoff and write-back. Returns the exit code.
int RunDoor(Door& d);
/// As RunDoor, with the process's error stream and program lookup: every
/// fatal stop is recorded there and in the caller log, and the door checks
/// that it can write back before the caller is greeted.
int RunDoor(Door& d, const RunHost& host);

}  // namespace pelko
