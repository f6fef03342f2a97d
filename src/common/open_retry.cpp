// Opening the door's files with retries. Other nodes of the board, PCBoard
// itself and DSZ may hold the same file for a moment, so a failed open is
// tried again at once, ten times in all.
#include "common/open_retry.h"

#include "core/door.h"

namespace pelko {

namespace {

constexpr int kAttempts = 10;
constexpr uint8_t kEndOfFile = 26;  // Ctrl-Z

// Cuts an existing text file at the last Ctrl-Z of its final 128 bytes, so
// that appended lines follow the text and not a stale end mark. Returns 0 or
// the DOS error.
int PositionForAppend(File& f) {
  int err = 0;
  int64_t size = f.Size();
  int64_t base = size - 128;
  if (base < 0) base = 0;
  if (!f.Seek(base, &err)) return err;
  uint8_t block[128];
  long got = f.Read(block, sizeof block, &err);
  if (got < 0) return err;
  for (long i = got - 1; i >= 0; --i) {
    if (block[i] == kEndOfFile) {
      if (!f.Seek(base + i, &err)) return err;
      if (!f.Truncate(&err)) return err;
      break;
    }
  }
  return 0;
}

std::unique_ptr<File> OpenOnce(FileSystem& fs, const std::string& path, FileShare share, FileOp op,
                               int* err) {
  switch (op) {
    case FileOp::kRead:
      return fs.Open(path, share == FileShare::kWrite ? OpenOp::kReadWrite : OpenOp::kRead, err);
    case FileOp::kWrite:
      return fs.Open(path, OpenOp::kCreate, err);
    case FileOp::kAppend: {
      // A text file opened for appending is created when it is missing.
      std::unique_ptr<File> f = fs.Open(path, OpenOp::kAppendCreate, err);
      if (!f) return nullptr;
      f->Lock();
      int e = PositionForAppend(*f);
      f->Unlock();
      if (e != 0) {
        *err = e;
        return nullptr;
      }
      return f;
    }
  }
  *err = 1;  // DOS "invalid function"
  return nullptr;
}

}  // namespace

std::unique_ptr<File> OpenRetry(Door& d, const std::string& path, FileKind kind, FileShare share,
                                FileOp op, int* err) {
  int local = 0;
  if (!err) err = &local;
  *err = 0;
  if ((op == FileOp::kAppend && kind != FileKind::kText) || !d.Sys.Files) {
    *err = 1;
    return nullptr;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::unique_ptr<File> f = OpenOnce(*d.Sys.Files, path, share, op, err);
    if (f) {
      *err = 0;
      return f;
    }
  }
  return nullptr;
}

}  // namespace pelko
