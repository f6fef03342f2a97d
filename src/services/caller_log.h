// The caller log: one 62-character line per event, echoed to the printer
// while the sysop has it on.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// Appends one line, padded or cut to 62 characters, plus CR LF.
void LogCaller(Door& d, const std::string& text);

/// The caller log's path: CallerLogDir + CallerLogName, plus the node number
/// on a network board (cut to 64 characters after each join).
std::string CallerLogPath(const Door& d);

/// Sends text and CR LF (nothing for an empty text) to the board's printer;
/// 0, or the status bits that stopped it.
int PrinterSend(Door& d, const std::string& text);

}  // namespace pelko
