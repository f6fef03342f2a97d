// The submenu's V, R and E. Each opens the selected file once and finds its
// format once; an ARC is read through the door's one block reader, its
// member reader and decoders reaching the door only through the ArcIo built
// here, and any other format goes to its reader (archive_commands.h).
#include "arcmenu/arc_commands.h"

#include <memory>
#include <vector>

#include "archive/arc_copy.h"
#include "archive/arc_decode.h"
#include "archive/arc_view.h"
#include "arcmenu/archive_commands.h"
#include "arcmenu/menu_texts.h"
#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "files/file_checks.h"
#include "services/caller_log.h"
#include "services/open_retry.h"

namespace pelko {

namespace {

// The door's reader lent to the archive for as long as this lives; it is
// left bound to nothing before the archive is closed.
class LentReader {
 public:
  LentReader(Door& d, File* f, const std::string& name) : d_(d) { ReaderStart(d.Rdr, f, name); }
  ~LentReader() {
    d_.Rdr.ReaderFile = nullptr;
    d_.Rdr.ReaderAtEnd = true;
  }
  LentReader(const LentReader&) = delete;
  LentReader& operator=(const LentReader&) = delete;

 private:
  Door& d_;
};

}  // namespace

ArcIo MakeArcIo(Door& d, const std::string& selected_arc) {
  ArcIo io;
  io.Rdr = &d.Rdr;
  io.PrintPaged = [&d](const std::string& text, bool& pause, bool& goOn) {
    PrintPaged(d, text, pause, goOn);
  };
  io.WatchdogTripped = [&d] {
    CheckWatchdogs(d);
    return d.Call.WatchdogTripped;
  };
  io.Interrupted = [&d] {
    CheckWatchdogs(d);
    return CheckAbortKey(d) || d.Call.WatchdogTripped;
  };
  io.Print = [&d](const std::string& text) { Print(d, text); };
  io.PrintLine = [&d](const std::string& text) { PrintLine(d, text); };
  io.SelectedArc = selected_arc;
  io.ColorWhite = d.Colors.ColorWhite;
  io.ColorCyan = d.Colors.ColorCyan;
  io.ColorGreen = d.Colors.ColorGreen;
  return io;
}

bool ArcSelect(Door& d, std::string& rest, std::string* name, std::string* dir) {
  name->clear();
  dir->clear();
  std::string n = PromptOrTake(d, rest, "Enter name of ARC file to process (Enter)=none? ");
  if (n.empty()) return false;
  if (n.find('.') == std::string::npos) n += ".ARC";
  if (n.find_first_of("*?\\") != std::string::npos || !ValidFileName(n)) {
    SayInvalidName(d, n);
    LogCaller(d, "      (" + n + ")" + " is an invalid filename!");
    return false;
  }
  PrintSpaced(
      d, 1, 0,
      d.Colors.ColorCyan + "Verifying ARC file name.  Please wait ..." + d.Colors.ColorGreen);
  std::string where;
  if (!FindFile(d, n, FileArea::kDownloads, &where)) {
    PrintSpaced(d, 1, 1, Red(d, "I'm sorry, but I could not find (" + n + ") on this system."));
    LogCaller(d, "      (" + n + ") not found on disk!");
    return false;
  }
  if (!CheckFileSecurity(d, SecurityList::kDownloads, where, n)) {
    PrintSpaced(
        d, 1, 1,
        Red(d, "Insufficient Security for " + std::string("Arc functions on (") + n + ")!"));
    LogCaller(
        d, "      " + std::string("Insufficient Security for ") + "ARC functions on (" + n + ")");
    return false;
  }
  *name = n;
  *dir = where;
  return true;
}

void ArcView(Door& d, const SelectedArcFile& arc, std::string& rest) {
  OpenedArchive o;
  const bool opened = OpenSelectedArchive(d, arc.SelectedArcDir, arc.SelectedArc, &o);
  if (opened && o.A.Reader) {
    ArchiveView(d, o, arc.SelectedArc, rest);
    return;
  }
  bool goOn = true;
  bool pause = true;
  StripNonStop(rest, pause);
  if (!opened) {
    SayNotAvailable(d, arc.SelectedArc, "viewing");
  } else {
    LentReader lent(d, o.F.get(), arc.SelectedArc);
    if (d.Rdr.ReaderAtEnd) {
      SayEmpty(d, arc.SelectedArc);
    } else {
      d.Call.LineCount = 0;
      auto st = std::make_unique<ArcState>();
      ArcIo io = MakeArcIo(d, arc.SelectedArc);
      ArcViewList(*st, io, pause, goOn);
    }
  }
  LogViewed(d, arc.SelectedArc);
}

void ArcPutByte(Door& d, ArcReadOutput& out, uint8_t b, bool& pause, bool& goOn) {
  if (b == 0x1A || b == 0x0C) {
    // End-of-file marks and form feeds would only upset the caller's
    // screen; they are dropped, but still count towards the next check.
  } else if (out.PendingCr) {
    out.PendingCr = false;
    if (b == '\n') {
      PrintPaged(d, "", pause, goOn);
      out.LineColumn = 0;
      out.MidLine = false;
      return;
    }
    Print(d, std::string("\r") + static_cast<char>(b));
    ++out.LineColumn;  // the carriage return went out too
    out.MidLine = true;
  } else if (b == '\r') {
    out.PendingCr = true;
    return;
  } else {
    PutChar(d, static_cast<char>(b));
    out.MidLine = b != '\n';
  }
  // Between paged line ends (which look for an abort themselves), every 255
  // bytes the caller may stop the member and the watchdogs run: a fast
  // line never waits for its queue, and text with bare line feeds, or none,
  // would otherwise go on past the time limit and a dropped carrier.
  if (++out.LineColumn >= 255) {
    out.LineColumn = 0;
    CheckWatchdogs(d);
    if (CheckAbortKey(d)) goOn = false;
  }
}

namespace {

// The members of the ARC open in the door's reader that match pattern, each
// decoded on the screen.
void ArcReadMembers(Door& d, const SelectedArcFile& arc, const std::string& pattern,
                    std::string& rest) {
  bool goOn = true;
  bool pause = true;
  StripNonStop(rest, pause);
  d.Call.LineCount = 0;
  auto st = std::make_unique<ArcState>();
  ArcIo io = MakeArcIo(d, arc.SelectedArc);
  ArcReadOutput out;
  // A message about the member starts a line of its own, whatever the
  // member's text left on the caller's line.
  io.PrintPaged = [&d, &out](const std::string& text, bool& more, bool& go) {
    if (out.MidLine || out.PendingCr) {
      out.MidLine = out.PendingCr = false;
      PrintPaged(d, "", more, go);
    }
    PrintPaged(d, text, more, go);
  };
  st->Out.Write = [&d, &out](const uint8_t* p, size_t n, bool& more, bool& go) {
    for (size_t i = 0; i < n && go && !d.Call.WatchdogTripped; ++i) {
      ArcPutByte(d, out, p[i], more, go);
    }
  };
  while (goOn && !d.Rdr.ReaderAtEnd && !io.WatchdogTripped()) {
    if (!ArcReadHeader(*st, io, st->Header, pause, goOn)) continue;
    const std::string member = ArcMemberName(st->Header);
    if (!MatchFileName(pattern, member)) {
      ArcSkipMember(io, st->Header);
      continue;
    }
    SayExtracting(d, member, pause, goOn);
    out = ArcReadOutput{};
    // The decoder leaves the reader after the member's packed bytes, at
    // the next header.
    ArcDecodeMember(*st, io, pause, goOn);
  }
  Print(d, d.Colors.ColorGreen);
}

}  // namespace

void ArcRead(Door& d, const SelectedArcFile& arc, std::string& rest) {
  OpenedArchive o;
  const bool opened = OpenSelectedArchive(d, arc.SelectedArcDir, arc.SelectedArc, &o);
  if (opened && o.A.Reader) {
    ArcReadOutput out;
    const ArchiveTextSink sink{[&out] { out = ArcReadOutput{}; },
                               [&d, &out](const uint8_t* p, size_t n, bool& pause, bool& goOn) {
                                 for (size_t i = 0; i < n && goOn && !d.Call.WatchdogTripped; ++i) {
                                   ArcPutByte(d, out, p[i], pause, goOn);
                                 }
                               }};
    ArchiveRead(d, o, arc.SelectedArc, rest, sink);
    return;
  }
  std::string pattern;
  if (!opened) {
    SayNotAvailable(d, arc.SelectedArc, "viewing");
  } else {
    pattern = AskReadPattern(d, rest);
    if (!pattern.empty() && !ValidFileName(pattern)) {
      SayInvalidName(d, Trim(pattern));
    } else if (!pattern.empty()) {
      LentReader lent(d, o.F.get(), arc.SelectedArc);
      if (d.Rdr.ReaderAtEnd) {
        SayEmpty(d, arc.SelectedArc);
      } else {
        ArcReadMembers(d, arc, pattern, rest);
      }
    }
  }
  LogRead(d, pattern, arc.SelectedArc);
}

bool ArcCopy(Door& d, const SelectedArcFile& arc, std::string& rest) {
  OpenedArchive o;
  if (!OpenSelectedArchive(d, arc.SelectedArcDir, arc.SelectedArc, &o)) {
    SayNotAvailable(d, arc.SelectedArc, "extract");
    return false;
  }
  if (o.A.Reader) return ArchiveCopy(d, o, arc.SelectedArc, rest);
  const std::string temp_name = d.Config.TempArcName;
  // Nothing asked for: the temporary ARC of an earlier copy stays as it was.
  std::vector<std::string> patterns;
  if (!AskCopyPatterns(d, rest, &patterns)) return false;
  int err = 0;
  std::unique_ptr<File> temp =
      OpenRetry(d, temp_name, FileKind::kBytes, FileShare::kWrite, FileOp::kWrite, &err);
  if (!temp) {
    SayCouldNotCreate(d, temp_name);
    return false;
  }
  ArcIo io = MakeArcIo(d, arc.SelectedArc);
  int copied = 0;
  {
    LentReader lent(d, o.F.get(), arc.SelectedArc);
    if (d.Rdr.ReaderAtEnd) {
      SayEmpty(d, arc.SelectedArc);
    } else {
      bool goOn = true;
      bool pause = false;
      SayCreating(d, temp_name);
      auto st = std::make_unique<ArcState>();
      auto wanted = [&patterns](const std::string& member) {
        for (const std::string& p : patterns) {
          if (MatchFileName(p, member)) return true;
        }
        return false;
      };
      copied = ArcCopyMembers(*st, io, *temp, temp_name, wanted, pause, goOn);
    }
    Print(d, d.Colors.ColorGreen);
  }
  o.F.reset();
  if (!ArcFinishTempArc(io, *d.Sys.Files, std::move(temp), temp_name, copied)) return false;
  LogCreated(d, temp_name, arc.SelectedArc);
  return true;
}

}  // namespace pelko
