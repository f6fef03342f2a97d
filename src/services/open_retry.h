// Opening the door's files: up to ten attempts in a row, because other
// PCBoard nodes may hold the same file for a moment.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace pelko {

struct Door;

/// What a file holds. Only a text file is ever opened for appending.
enum class FileKind {
  kBytes,       // PCBOARD.DAT, CNAMES, FSEC, the DIR files, display files, archives
  kRecords128,  // PCBOARD.SYS
  kRecords256,  // USERS
  kText,        // line files read and written through the shared text device
};

/// The DOS sharing mode of an open: others may read and write; the door
/// itself reads only, or reads and writes.
enum class FileShare {
  kRead = 0x40,
  kWrite = 0x42,
};

enum class FileOp {
  kRead,    // an existing file; read only with FileShare::kRead, read and
            // write in place with FileShare::kWrite
  kWrite,   // create or truncate
  kAppend,  // append, creating a missing file; FileKind::kText only
};

/// An append comes back positioned after the text and holding the file's
/// lock; the caller unlocks it once its lines are written.
/// Returns nullptr after the tenth failed attempt (*err holds the DOS error).
std::unique_ptr<File> OpenRetry(Door& d, const std::string& path, FileKind kind, FileShare share,
                                FileOp op, int* err = nullptr);

}  // namespace pelko
