// The door's own caller file, for a BBS that keeps no PCBoard USERS file:
// PCBoard's 256-byte USERS records, and beside them a hashed index of the
// names, kept in step, so that finding a caller reads a slot or two of the
// index and one record whatever the file's size. Both are changed only
// under an exclusive lock on the record file, so nodes may share them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"

namespace pelko {

/// The index file's name for a caller file: its name with ".IDX" for the
/// extension.
std::string CallerIndexPath(const std::string& users_path);

/// The record number (from 1) of name in users_path, compared without
/// regard to case or trailing blanks; a first caller gets a new record
/// (name upper-cased, the other texts blank, the numbers 0) and *added is
/// set. An index that is missing or out of step with the records is built
/// again from them. 0, with *err, when a file cannot be opened or written,
/// or its lock cannot be had. lock takes the record file's exclusive lock
/// (false with *err set); by default one try, the door's own waits with a
/// deadline and an ear for the caller's going.
using CallerFileLock = std::function<bool(File& users, Error* err)>;
int32_t FindOrAddCaller(FileSystem& fs, const std::string& users_path, const std::string& name,
                        bool* added, Error* err, const CallerFileLock& lock = {});

}  // namespace pelko
