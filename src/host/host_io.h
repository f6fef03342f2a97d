// Whole-record reads and writes of PCBoard's binary files, with the fatal
// stop the run-time I/O check gives when one fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace pelko {

struct Door;

/// The error number a read that ends before the whole record reports, as the
/// run time's "disk read error" did.
constexpr int kShortReadError = 100;

/// Ends the door with "Could not <what> file (<path>), error <err>: <reason>",
/// the path as the disk has it.
[[noreturn]] void HostIoStop(Door& d, const std::string& what, const std::string& path, int err);
/// Ends the door with "Could not access file (<path>): <reason>".
[[noreturn]] void HostAccessStop(Door& d, const std::string& path, int err);

/// Reads exactly n bytes from the current position; anything less stops the door.
void ReadWhole(Door& d, File& f, const std::string& path, uint8_t* buf, size_t n);
/// Writes exactly n bytes at the current position; a failure stops the door.
void WriteWhole(Door& d, File& f, const std::string& path, const uint8_t* buf, size_t n);

}  // namespace pelko
