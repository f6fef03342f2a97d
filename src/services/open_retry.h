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

/// An append comes back positioned after the text and holding the lock on
/// the file's end (from the old end on; see LockWait); the caller unlocks it
/// once its lines are written.
/// Returns nullptr after the tenth failed attempt, or when the append's lock
/// could not be had (*err holds the DOS error; kDosLockViolation for a lock).
std::unique_ptr<File> OpenRetry(Door& d, const std::string& path, FileKind kind, FileShare share,
                                FileOp op, Error* err = nullptr);

/// How long the door waits for a lock another program holds.
constexpr int kLockWaitSeconds = 60;
/// How long it still waits once the caller has gone (or the BBS said to
/// end): enough for another node's moment, never a lock that stays.
constexpr int kLockWaitGoneMs = 300;

/// Locks bytes [start, start + len) of f, the door's file path (len 0: to
/// the end and beyond),
/// retrying while another program's lock is in the way. Meanwhile the
/// watchdogs run and the sysop's status line says what the door waits for.
/// Returns false with *err set: Dos is kDosLockViolation when the wait
/// ended first (kLockWaitSeconds, or the watchdogs tripped: WatchdogTripped
/// is then set), else the DOS error.
bool LockWait(Door& d, File& f, const std::string& path, int64_t start, int64_t len, bool exclusive,
              Error* err);

}  // namespace pelko
