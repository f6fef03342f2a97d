// DIR file names, the DIR display, directory selections and the line reader
// the scans and the security lists share.
#include "files/dir_list.h"

#include <cstring>

#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/fatal.h"
#include "files/file_checks.h"
#include "services/open_retry.h"

namespace pelko {

// Maps directory numbers to DIR file paths, shows those files, turns a typed choice into numbers
// and reads text in large blocks. DirFileName and SelectDirectories both count the main board's
// directories first and the conference's after them, so they must change together. The line reader
// keeps its place in TextLines: OpenTextLines must set it up before ReadTextLine runs, and Fill
// overwrites the whole buffer.
bool FileExists(Door& d, const std::string& path) {
  return d.Sys.Files->FileExists(path);
}

namespace {

bool InConference(const Door& d) {
  return d.Exchange.CurrentConference != 0;
}

std::string MainDirList(Door& d) {
  const std::string base = d.Board.DirFilesDir + "DIR";
  if (d.Exchange.GraphicsOn && FileExists(d, base + "G")) return base + "G";
  return base;
}

// Tries the conference's lists, then the main board's: with letter P and graphics on, PDIRG, PDIR,
// DIRG, DIR. The last is returned unchecked, so the name may be of a file that is not there.
std::string DirList(Door& d) {
  if (InConference(d)) {
    const std::string base = d.Conf.ConfDirFilesDir + d.Conf.ConfLetter + "DIR";
    if (d.Exchange.GraphicsOn && FileExists(d, base + "G")) return base + "G";
    if (FileExists(d, base)) return base;
  }
  return MainDirList(d);
}

}  // namespace

// With 10 main directories and 3 in the conference, 11 to 13 are the conference's. The file keeps
// the running number, so 12 is GDIR12 for letter G. A number that fits nowhere leaves the name
// empty.
std::string DirFileName(Door& d, int n) {
  std::string name;
  const int count = d.Board.DirCount;
  if (n > 99) {
    name.clear();
  } else if (n == 0) {
    name = DirList(d);
  } else if (n < 0) {
    name = d.Board.DirFilesDir + "DIR" + IntToStr(n, 0);
  } else if (n <= count) {
    if (n == count && !d.Board.UploadsPrivate) {
      name = d.Board.PublicUploadDirDir + "DIR" + IntToStr(n, 0);
    } else {
      name = d.Board.DirFilesDir + "DIR" + IntToStr(n, 0);
    }
  } else if (InConference(d) && n - count <= d.Conf.ConfDirCount) {
    name = d.Conf.ConfDirFilesDir + d.Conf.ConfLetter + "DIR" + IntToStr(n, 0);
  }
  return Cut(name, 64);
}

void ShowDirFile(Door& d, int n, Pager& pager) {
  std::unique_ptr<File> f =
      OpenRetry(d, DirFileName(d, n), FileKind::kBytes, FileShare::kRead, FileOp::kRead);
  if (!f) {
    PrintSpaced(d, 1, 1,
                d.Colors.ColorRed + "Requested DIR listing is presently unavailable." +
                    d.Colors.ColorGreen);
    return;
  }
  DisplayFile(d, f.get(), pager);
}

std::string SelectDirectories(Door& d, std::string& selection) {
  const int total = d.Board.DirCount + (InConference(d) ? d.Conf.ConfDirCount : 0);
  if (selection.empty()) {
    selection =
        PromptOrTake(d, selection, "Files: (1 - " + IntToStr(total, 0) + "), (A)ll, (U)pload? ");
    if (selection.empty()) return "";
  }
  std::string result;
  // A and U clear the rest of the selection, so tokens after them are ignored: 3 A 5 never reaches
  // the 5.
  while (!selection.empty() && !d.Call.WatchdogTripped) {
    const std::string token = NextToken(selection, true);
    if (!token.empty() && token[0] == 'U') {
      selection.clear();
      if (d.Board.UploadsPrivate) {
        PrintLine(d, d.Colors.ColorRed + "Main board uploads are private!" + d.Colors.ColorGreen);
      } else {
        result = IntToStr(d.Board.DirCount, 0) + " ";
      }
      if (InConference(d) && d.Conf.ConfDirCount > 0) {
        if (d.Conf.ConfUploadsPrivate) {
          PrintLine(d, d.Colors.ColorRed + "Conference uploads are private!" + d.Colors.ColorGreen);
        } else {
          result += IntToStr(total, 0) + " ";
        }
      }
    } else if (!token.empty() && token[0] == 'A') {
      selection.clear();
      for (int i = 1; i <= total; ++i) result += IntToStr(i, 0) + " ";
    } else {
      long v = 0;
      // Only the upper end is checked: 0 and negative numbers pass, and DirFileName has names for
      // them. With a total of 10, 12 is dropped silently.
      if (IsDecimal(token, &v) && v <= total) result += IntToStr(static_cast<int32_t>(v), 0) + " ";
    }
  }
  return result;
}

bool OpenTextLines(Door& d, TextLines& t, const std::string& path) {
  t.F = OpenRetry(d, path, FileKind::kText, FileShare::kRead, FileOp::kRead);
  t.Name = path;
  t.Pos = t.End = 0;
  // A failed open counts as the end of the text, so ReadTextLine returns false without touching
  // the null F.
  t.AtEnd = !t.F;
  return t.F != nullptr;
}

namespace {

// The first CR, LF or Ctrl-Z in [p, stop), or stop. DIR files run to
// hundreds of thousands of lines, so the search uses memchr rather than a
// loop over every byte.
const char* LineEnd(const char* p, const char* stop) {
  const char* end = stop;
  if (const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p))) {
    end = static_cast<const char*>(cr);
  }
  // Each search stops at the nearest hit so far, so the last hit is the earliest: with a CR at 5
  // and an LF at 2, the LF wins.
  if (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
    end = static_cast<const char*>(lf);
  }
  if (const void* eof = std::memchr(p, 0x1A, static_cast<size_t>(end - p))) {
    end = static_cast<const char*>(eof);
  }
  return end;
}

// Refills the buffer; false once the text has ended.
bool Fill(Door& d, TextLines& t) {
  if (t.AtEnd) return false;
  Error err;
  long got = t.F->Read(t.Buf, sizeof t.Buf, &err);
  if (got < 0)
    FatalStop(d, "Could not read file (" + t.Name + "), error " + std::to_string(err.Dos));
  t.Pos = 0;
  t.End = static_cast<int>(got);
  if (got == 0) {
    t.AtEnd = true;
    return false;
  }
  return true;
}

}  // namespace

bool ReadTextLine(Door& d, TextLines& t, std::string& line) {
  line.clear();
  bool any = false;  // a byte of this line has been taken
  for (;;) {
    // An unfinished last line still counts, but a text that closes with a line end gives no extra
    // empty line.
    if (t.Pos >= t.End && !Fill(d, t)) return any;
    const char* start = t.Buf + t.Pos;
    const char* stop = t.Buf + t.End;
    const char* p = LineEnd(start, stop);
    if (p > start) {
      any = true;
      const size_t room = kMaxText - line.size();
      const size_t take = static_cast<size_t>(p - start);
      line.append(start, take < room ? take : room);
    }
    t.Pos = static_cast<int>(p - t.Buf);
    if (p == stop) continue;
    if (*p == 0x1A) {
      // Emptying the buffer as well keeps the bytes after the Ctrl-Z from being read by the next
      // call.
      t.AtEnd = true;
      t.Pos = t.End;
      return any;
    }
    ++t.Pos;
    if (*p == '\r') {
      // The CR may be the block's last byte, so the next block is fetched to look for its LF. The
      // line's text is already copied out, so overwriting the buffer loses nothing.
      if (t.Pos >= t.End) Fill(d, t);
      if (t.Pos < t.End && t.Buf[t.Pos] == '\n') ++t.Pos;
    }
    return true;
  }
}

}  // namespace pelko
