// What a run checks and records around the design's own start-up: where a
// fatal stop is told besides caller and screen, and whether the door will be
// able to write back what it read, before the caller is greeted.
#pragma once

#include <functional>
#include <string>

namespace pelko {

struct Door;

/// What a run needs from its process beyond the platform seams.
struct RunHost {
  /// Writes text to the door's standard error.
  std::function<void(const std::string&)> ErrorOut;
  /// The path of the program as it would be run (a bare name looked up on
  /// PATH), or empty when there is no executable of that name.
  std::function<std::string(const std::string&)> FindProgram;
};

/// Records every later fatal stop on the error stream (when no terminal
/// shows the screen) and in the caller log (once PCBOARD.DAT has named it
/// and it can be opened). A stop naming one of the host's files gets the
/// file's place on disk and the reason it cannot be opened.
void InstallFatalRecord(Door& d, const RunHost& host);
/// The usage text on the error stream, for a door started without a terminal.
void TellUsage(Door& d, const RunHost& host, const std::string& usage);
/// The COM port's stop: the design's text, then the endpoint, the reason
/// and the setting naming it.
std::string ComPortFault(Door& d, int port, const std::string& reason);
/// Stops the run, as a fatal stop, when the door could not write back at
/// the end of the call (PCBOARD.SYS, USERS or USERS.SYS, the caller log,
/// the upload directories) or could not run its protocol driver and the
/// programs the driver needs. Opens files for writing without changing
/// them; a directory is tried with a hidden file made and erased at once.
void CheckWriteBack(Door& d, const RunHost& host);

}  // namespace pelko
