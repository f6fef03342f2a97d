// Copying chosen members, still packed, into the temporary ARC.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/arc_reader.h"
#include "platform/file_system.h"

namespace pelko {

/// Copies every member of the archive open in io.Rdr that `wanted` accepts
/// (by member name), byte for byte as stored, into `temp`, announcing each
/// with PrintLine; skips the others. A member whose packed bytes are not all
/// in the file ends the copy with the length error and is left out, as is
/// one cut off by io.Interrupted. A failed write is a fatal stop. Returns
/// the number of members copied whole.
int ArcCopyMembers(ArcState& st, ArcIo& io, File& temp, const std::string& tempName,
                   const std::function<bool(const std::string& member)>& wanted, Pager& pager);

/// Ends the temporary ARC: with members copied, writes the end mark, closes
/// it and returns true; with none, closes and erases it and returns false.
bool ArcFinishTempArc(ArcIo& io, FileSystem& fs, std::unique_ptr<File> temp,
                      const std::string& tempName, int copied);
/// The same, with `fatal` the stop for an end mark that cannot be written.
bool FinishTempArc(FileSystem& fs, std::unique_ptr<File> temp, const std::string& tempName,
                   int copied, const std::function<void(const std::string& message)>& fatal);

}  // namespace pelko
