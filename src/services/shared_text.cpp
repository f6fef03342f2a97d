// The shared text-file device. Other nodes, PCBoard and DSZ may have the
// same file open, so nothing is held longer than one open-use-close, an
// append keeps the file's lock from its open to its close (lines of several
// nodes never interleave), and reading accepts the line ends found in the
// wild.
#include "services/shared_text.h"

#include <cstring>

#include "services/open_retry.h"

namespace pelko {

namespace {

constexpr uint8_t kCtrlZ = 26;
constexpr size_t kMaxLine = 255;

// The run-time error numbers of a text file used the wrong way.
constexpr int kNotOpen = 103;
constexpr int kNotForInput = 104;
constexpr int kNotForOutput = 105;

int Fill(SharedTextFile& f) {
  Error err;
  long got = f.Handle->Read(f.Buffer, f.BufferSize, &err);
  f.BufferPos = 0;
  if (got < 0) {
    f.BufferEnd = 0;
    return err.Dos;
  }
  f.BufferEnd = static_cast<uint16_t>(got);
  if (got == 0) f.AtEnd = true;
  return 0;
}

int Drain(SharedTextFile& f) {
  if (f.WriteError != 0) return f.WriteError;
  Error err;
  uint16_t n = f.BufferPos;
  f.BufferPos = 0;
  f.BufferEnd = 0;
  if (n == 0) return 0;
  if (f.Handle->Write(f.Buffer, n, &err)) return 0;
  if (err.Dos == 0) err = DosError(29);  // DOS "write fault"
  if (f.AppendStart >= 0) {
    // Part of the text may be on the disk: cut it off, so the next line
    // anyone appends starts where this one would have.
    Error cut_err;
    if (f.Handle->Seek(f.AppendStart, &cut_err)) f.Handle->Truncate(&cut_err);
    f.WriteError = err.Dos;
  }
  return err.Dos;
}

// The next byte without taking it; false at the end of the data.
bool Peek(SharedTextFile& f, uint8_t& c, int& err) {
  err = 0;
  if (f.AtEnd) return false;
  if (f.BufferPos >= f.BufferEnd) {
    err = Fill(f);
    if (err != 0 || f.AtEnd) return false;
  }
  c = f.Buffer[f.BufferPos];
  if (c == kCtrlZ) {
    f.AtEnd = true;
    return false;
  }
  return true;
}

// The public calls' result: true for 0, else false with *err set.
bool Done(int dos, Error* err) {
  if (dos == 0) return true;
  *err = DosError(dos);
  return false;
}

}  // namespace

void AssignShared(SharedTextFile& f, const std::string& name) {
  f.Handle.reset();
  f.State = SharedState::kClosed;
  f.BufferSize = kSharedBufferSize;
  f.BufferPos = 0;
  f.BufferEnd = 0;
  f.AtEnd = false;
  f.Locked = false;
  f.AppendStart = -1;
  f.WriteError = 0;
  f.Name = name;
}

void SetSharedBuffer(SharedTextFile& f, uint16_t size) {
  if (f.State != SharedState::kClosed) return;
  if (size < 1) size = 1;
  f.BufferSize = size > kSharedBufferMax ? kSharedBufferMax : size;
}

bool OpenShared(Door& d, SharedTextFile& f, FileShare share, FileOp op, Error* err) {
  if (f.State != SharedState::kClosed) {
    Error close_err;
    CloseShared(f, &close_err);
  }
  std::unique_ptr<File> file = OpenRetry(d, f.Name, FileKind::kText, share, op, err);
  if (!file) {
    if (err->Dos == 0) *err = DosError(2);
    return false;
  }
  f.Handle = std::move(file);
  f.BufferPos = 0;
  f.BufferEnd = 0;
  f.AtEnd = false;
  f.AppendStart = -1;
  f.WriteError = 0;
  if (op == FileOp::kRead) {
    f.State = SharedState::kReading;
  } else {
    f.State = SharedState::kWriting;
    f.Locked = op == FileOp::kAppend;  // OpenRetry hands an append over locked
    if (f.Locked) f.AppendStart = f.Handle->Size();
  }
  return true;
}

bool SharedEof(SharedTextFile& f) {
  if (f.State != SharedState::kReading) return true;
  uint8_t c = 0;
  int err = 0;
  return !Peek(f, c, err);
}

bool SharedReadLine(SharedTextFile& f, std::string& line, Error* err) {
  line.clear();
  if (f.State == SharedState::kClosed) return Done(kNotOpen, err);
  if (f.State != SharedState::kReading) return Done(kNotForInput, err);
  uint8_t c = 0;
  int dos = 0;
  while (Peek(f, c, dos)) {
    ++f.BufferPos;
    if (c == '\r') {
      if (Peek(f, c, dos) && c == '\n') ++f.BufferPos;
      return Done(dos, err);
    }
    if (c == '\n') return true;
    if (line.size() < kMaxLine) line += static_cast<char>(c);
  }
  return Done(dos, err);
}

bool SharedWrite(SharedTextFile& f, const std::string& text, Error* err) {
  if (f.State == SharedState::kClosed) return Done(kNotOpen, err);
  if (f.State != SharedState::kWriting) return Done(kNotForOutput, err);
  if (f.WriteError != 0) return Done(f.WriteError, err);
  for (char ch : text) {
    f.Buffer[f.BufferPos++] = static_cast<uint8_t>(ch);
    if (f.BufferPos >= f.BufferSize && !Done(Drain(f), err)) return false;
  }
  return true;
}

bool SharedWriteLine(SharedTextFile& f, const std::string& text, Error* err) {
  return SharedWrite(f, text, err) && SharedWrite(f, "\r\n", err);
}

bool CloseShared(SharedTextFile& f, Error* err) {
  if (f.State == SharedState::kClosed) return Done(kNotOpen, err);
  const int dos = f.State == SharedState::kWriting ? Drain(f) : 0;
  if (f.Locked) f.Handle->Unlock();
  f.Locked = false;
  f.AppendStart = -1;
  f.WriteError = 0;
  f.Handle.reset();
  f.State = SharedState::kClosed;
  f.BufferPos = 0;
  f.BufferEnd = 0;
  f.AtEnd = false;
  return Done(dos, err);
}

}  // namespace pelko
