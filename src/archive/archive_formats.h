// The readers behind OpenArchiveReader, one per library.
#pragma once

#include <memory>

#include "archive/archive_reader.h"

namespace pelko {

std::unique_ptr<ArchiveReader> OpenZipReader(File& file);
std::unique_ptr<ArchiveReader> OpenLzhReader(File& file);
std::unique_ptr<ArchiveReader> OpenLibarchiveReader(File& file);

/// True (with *why) when a member has given more bytes than it may: past
/// its recorded length, or past what its packed size can honestly hold.
bool GrewTooFar(const ArchiveMember& m, int64_t produced, Error* why);

}  // namespace pelko
