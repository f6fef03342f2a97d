// The text-file device for every text file shared with other programs (the
// caller log, DIR files, security lists, the transfer record, the
// configuration file, DSZLOG): opened through OpenRetry with an explicit
// share mode, appends that follow the text and not a stale Ctrl-Z, and a
// buffer that reaches the disk only when full or at the close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "services/open_retry.h"

namespace pelko {

struct Door;

enum class SharedState { kClosed, kReading, kWriting };

constexpr uint16_t kSharedBufferSize = 128;
constexpr uint16_t kSharedBufferMax = 2048;

struct SharedTextFile {
  std::unique_ptr<File> Handle;  // null while closed
  SharedState State = SharedState::kClosed;
  uint8_t Buffer[kSharedBufferMax] = {};
  uint16_t BufferSize = kSharedBufferSize;
  uint16_t BufferPos = 0;    // reading: next byte; writing: bytes waiting
  uint16_t BufferEnd = 0;    // reading: valid bytes
  bool AtEnd = false;        // reading: end of data (physical end or Ctrl-Z)
  bool Locked = false;       // an append holds the file's lock until the close
  int64_t AppendStart = -1;  // an append: the file's size before it
  int WriteError = 0;        // an append that failed: cut back, nothing more goes out
  std::string Name;
};

/// Binds f to a path, whole: the system sets the limit. Opens nothing.
void AssignShared(SharedTextFile& f, const std::string& name);
/// A larger buffer (up to 2048 bytes) for long scans; before opening.
void SetSharedBuffer(SharedTextFile& f, uint16_t size);
/// Opens through OpenRetry as a text file: read, create or truncate, or
/// append (a missing file is created). Returns false with *err set.
bool OpenShared(Door& d, SharedTextFile& f, FileShare share, FileOp op, Error* err);
/// True at the end of the data: the physical end or a Ctrl-Z.
bool SharedEof(SharedTextFile& f);
/// Reads one line (CR LF, bare LF or bare CR ends it); at most 255
/// characters are kept, the rest of a longer line is skipped. Returns false
/// with *err set; at the end, true and an empty line.
bool SharedReadLine(SharedTextFile& f, std::string& line, Error* err);
/// Writes text (buffered). Returns false with *err set. An append is whole
/// or nothing: once a write of it fails, the file is cut back to where the
/// append began (under its lock) and every later write and the close
/// report the error.
bool SharedWrite(SharedTextFile& f, const std::string& text, Error* err);
/// Writes text and CR LF.
bool SharedWriteLine(SharedTextFile& f, const std::string& text, Error* err);
/// Writes what is buffered and closes. Returns false with *err set.
bool CloseShared(SharedTextFile& f, Error* err);

}  // namespace pelko
