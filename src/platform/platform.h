// The bundle of operating-system seams a door run is given. main() fills it
// with the real implementations; tests fill it with doubles.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/line.h"
#include "platform/printer.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace pelko {

using LineOpener =
    std::function<std::unique_ptr<Line>(int port, const LineSettings& s, Error* err)>;

struct Platform {
  FileSystem* Files = nullptr;
  Clock* Time = nullptr;
  Programs* Progs = nullptr;
  Terminal* Term = nullptr;
  Printer* Prn = nullptr;
  /// Opens the caller's line for COM port n.
  LineOpener OpenLine;
};

}  // namespace pelko
