// DOOR32.SYS and DOOR.SYS, the drop files BBS packages that write none of
// PCBoard's files start a door with: their lines as read, the call they
// describe, and DOOR.SYS written back with the call's results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/drop_setup.h"
#include "platform/error.h"

namespace pelko {

/// Parses a DOOR32.SYS or DOOR.SYS text into *call; false with *err naming
/// the line ("line 8: ...") when a line is missing or malformed.
bool ParseDoor32Sys(const std::string& text, DropCall* call, Error* err);
bool ParseDoorSys(const std::string& text, DropCall* call, Error* err);

/// What a door hands back through DOOR.SYS at the end of a call.
struct DropResults {
  int32_t Security = 0;
  int32_t SecondsLeft = 0;
  int32_t Uploads = 0;
  int32_t Downloads = 0;
  int64_t KilobytesToday = 0;
};

/// The DOOR.SYS text with the security (15), seconds and minutes left (18,
/// 19), uploads (28), downloads (29) and kilobytes today (30) of r; a line
/// whose value did not change, and every other line, kept byte for byte.
std::string DoorSysWithResults(const DropCall& call, const DropResults& r);

}  // namespace pelko
