// Opening the door's files: up to ten attempts in a row, because other
// PCBoard nodes may hold the same file for a moment.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace pelko {

struct Door;

constexpr int kShareRead = 0x40;
constexpr int kShareWrite = 0x42;

/// kind: B C F (bytes), S (128-byte records), U (256-byte records), T (text).
/// op: R (existing file; read only with kShareRead, read and write in place
/// with kShareWrite), W (create or truncate), A (append; kind T only).
/// Returns nullptr after the tenth failed attempt (*err holds the DOS error).
std::unique_ptr<File> OpenRetry(Door& d, const std::string& path, char kind, int share, char op,
                                int* err = nullptr);

}  // namespace pelko
