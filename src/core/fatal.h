// The one way out for an error the door cannot recover from.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// Runs the door's fatal report (set up with the console: "ERROR: " and the
/// message to caller and screen, the stand-by lines, the port closed without
/// hanging up), writes nothing back and ends the run with exit code 0.
[[noreturn]] void FatalStop(Door& d, const std::string& message);
/// Ends the run with code, through the door's programs seam.
[[noreturn]] void ExitDoor(Door& d, int code);

}  // namespace pelko
