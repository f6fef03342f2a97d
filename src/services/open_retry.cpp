// Opening the door's files with retries. Other nodes of the board, PCBoard
// itself and DSZ may hold the same file for a moment, so a failed open is
// tried again at once, ten times in all.
#include "services/open_retry.h"

#include <algorithm>

#include "comm/local_screen.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "platform/clock.h"

namespace pelko {

namespace {

constexpr int kAttempts = 10;
constexpr int kLockPollMs = 50;
constexpr uint8_t kEndOfFile = 26;  // Ctrl-Z

// Cuts the run of Ctrl-Z marks at the very end of an existing text file,
// so that appended lines follow the text and not a stale end mark. Only the
// marks at the end go: a mark with text after it (another program closed
// the file with one and a node appended since) stays, so no line anyone
// wrote is ever lost. Returns 0 or the DOS error.
int PositionForAppend(File& f) {
  Error err;
  const int64_t size = f.Size();
  int64_t cut = size;
  uint8_t block[128];
  while (cut > 0) {
    const int64_t base = cut > 128 ? cut - 128 : 0;
    if (!f.Seek(base, &err)) return err.Dos;
    const long got = f.Read(block, static_cast<size_t>(cut - base), &err);
    if (got < 0) return err.Dos;
    long i = got;
    while (i > 0 && block[i - 1] == kEndOfFile) --i;
    if (i > 0 || got == 0) {
      cut = base + i;
      break;
    }
    cut = base;  // a block of marks only: look further back
  }
  if (cut == size) return 0;
  if (!f.Seek(cut, &err)) return err.Dos;
  return f.Truncate(&err) ? 0 : err.Dos;
}

// The sysop's notice while a lock holds the door up, over the status line
// (redrawn once the wait is over).
void ShowWaiting(Door& d, const std::string& path) {
  LocalScreen& s = d.Screen;
  const int x = s.CursorX, y = s.CursorY;
  LocalSetWindow(s, 1, 1, 80, 25);
  LocalGotoXY(s, 1, 25);
  LocalTextBackground(s, 15);
  LocalTextColor(s, 0);
  std::string text = " Waiting for a lock held by another program: " + path;
  text.resize(79, ' ');
  LocalWrite(s, text);
  LocalApplyAnsiColors(s);
  LocalSetWindow(s, 1, 1, 80, 23);
  LocalGotoXY(s, x, y);
  LocalRefresh(s, true);
}

std::unique_ptr<File> OpenOnce(Door& d, const std::string& path, FileShare share, FileOp op,
                               Error* err) {
  FileSystem& fs = *d.Sys.Files;
  switch (op) {
    case FileOp::kRead:
      return fs.Open(path, share == FileShare::kWrite ? OpenOp::kReadWrite : OpenOp::kRead, err);
    case FileOp::kWrite:
      return fs.Open(path, OpenOp::kCreate, err);
    case FileOp::kAppend: {
      // A text file opened for appending is created when it is missing.
      std::unique_ptr<File> f = fs.Open(path, OpenOp::kAppendCreate, err);
      if (!f) return nullptr;
      // The lock is held from the positioning to the close (the caller
      // unlocks), so no other node appends a mark between the two. It
      // covers the file from its end on: every other appender's lock
      // reaches to the end too, so the two always meet.
      if (!LockWait(d, *f, path, std::max<int64_t>(f->Size(), 0), 0, true, err)) return nullptr;
      const int e = PositionForAppend(*f);
      if (e != 0) {
        f->Unlock();
        *err = DosError(e);
        return nullptr;
      }
      return f;
    }
  }
  *err = DosError(1);  // DOS "invalid function"
  return nullptr;
}

}  // namespace

std::unique_ptr<File> OpenRetry(Door& d, const std::string& path, FileKind kind, FileShare share,
                                FileOp op, Error* err) {
  Error local;
  if (!err) err = &local;
  *err = Error{};
  if ((op == FileOp::kAppend && kind != FileKind::kText) || !d.Sys.Files) {
    *err = DosError(1);
    return nullptr;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::unique_ptr<File> f = OpenOnce(d, path, share, op, err);
    if (f) {
      *err = Error{};
      return f;
    }
    if (err->Dos == kDosLockViolation) return nullptr;  // the wait has had its time
  }
  return nullptr;
}

bool LockWait(Door& d, File& f, const std::string& path, int64_t start, int64_t len, bool exclusive,
              Error* err) {
  bool locked = f.TryLock(start, len, exclusive, err);
  if (locked || err->Dos != kDosLockViolation) return locked;
  static const std::unique_ptr<Clock> system_clock = MakeSystemClock();
  Clock& clock = d.Sys.Time ? *d.Sys.Time : *system_clock;
  int64_t deadline = clock.MonotonicMs() + int64_t{kLockWaitSeconds} * 1000;
  bool gone = false;
  ShowWaiting(d, d.Sys.Files ? d.Sys.Files->Resolve(path) : path);
  for (;;) {
    CheckWatchdogs(d);
    const int64_t now = clock.MonotonicMs();
    if (d.Call.WatchdogTripped && !gone) {
      gone = true;
      deadline = std::min(deadline, now + kLockWaitGoneMs);
    }
    if (now >= deadline) break;
    clock.SleepMs(kLockPollMs);
    locked = f.TryLock(start, len, exclusive, err);
    if (locked || err->Dos != kDosLockViolation) break;
  }
  if (d.StatusRedraw) d.StatusRedraw();
  return locked;
}

}  // namespace pelko
