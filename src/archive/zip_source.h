// libzip sources on the door's files: the archive is read through its File,
// and the temporary ZIP is written through the FileSystem, so libzip never
// opens a path of its own.
#pragma once

#include <zip.h>

#include <string>

#include "platform/file_system.h"

namespace pelko {

/// A read-only, seekable source over an open file that outlives it, from
/// base on (a ZIP behind a prefix whose offsets count from its own start).
zip_source_t* ZipReadSource(File& file, zip_error_t* error, int64_t base = 0);

/// A source that writes a new archive at path when libzip commits it, and
/// erases what it wrote when libzip rolls back (a failed or cancelled close).
zip_source_t* ZipWriteSource(FileSystem& fs, const std::string& path, zip_error_t* error);

}  // namespace pelko
