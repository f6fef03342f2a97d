// The one way out for an error the door cannot recover from.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// "ERROR: " and the message to caller and screen, the stand-by lines, the
/// port closed without hanging up, nothing written back, exit code 0.
[[noreturn]] void FatalStop(Door& d, const std::string& message);
/// Hands the terminal back with the last screen left readable on it.
void FinishConsole(Door& d);

}  // namespace pelko
