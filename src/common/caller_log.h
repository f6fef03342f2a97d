// The caller log: one 62-character line per event, echoed to the printer
// while the sysop has it on.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// Appends one line, padded or cut to 62 characters, plus CR LF.
void LogCaller(Door& d, const std::string& text);

}  // namespace pelko
