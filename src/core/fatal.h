// The one way out for an error the door cannot recover from.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace pelko {

struct Door;

/// Runs the door's fatal report (set up with the console: "ERROR: " and the
/// message to caller and screen, the stand-by lines, the port closed without
/// hanging up), then its record (the console's error stream when no terminal
/// shows the screen, and the caller log), writes nothing back and ends the
/// run with exit code 0. detail, when given, goes to the record only: the
/// file as found on disk, the system's reason, the setting to check.
[[noreturn]] void FatalStop(Door& d, const std::string& message);
[[noreturn]] void FatalStop(Door& d, const std::string& message, const std::string& detail);
/// Ends the run with code, through the door's programs seam.
[[noreturn]] void ExitDoor(Door& d, int code);

/// "<path as resolved on disk>: <reason>", and for a path on a DOS drive the
/// drive's setting: "(PELKO_DRIVE_C=/srv/board)" or "(PELKO_DRIVE_C is not
/// set)".
std::string FileFault(Door& d, const std::string& path, const std::string& reason);
/// As FileFault, with the reason the file cannot be opened to read now.
std::string OpenFault(Door& d, const std::string& path);

}  // namespace pelko
