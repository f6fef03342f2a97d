// The ARC commands. Each opens the selected archive through the door's one
// block reader, works through its members and closes it again; the member
// reader and the decoders reach the door only through the ArcIo built here.
#include "arcmenu/arc_commands.h"

#include <memory>
#include <vector>

#include "archive/arc_copy.h"
#include "archive/arc_decode.h"
#include "archive/arc_view.h"
#include "arcmenu/archive_commands.h"
#include "common/caller_log.h"
#include "common/open_retry.h"
#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "files/file_checks.h"

namespace pelko {

namespace {

std::string Red(Door& d, const std::string& text) {
  return d.Colors.ColorRed + text + d.Colors.ColorGreen;
}

std::unique_ptr<File> OpenArchive(Door& d, const SelectedArcFile& arc) {
  return OpenRetry(d, arc.SelectedArcDir + arc.SelectedArc, FileKind::kBytes, FileShare::kRead,
                   FileOp::kRead);
}

// Leaves the door's reader bound to nothing before the archive is closed.
void ReleaseReader(Door& d) {
  d.Rdr.ReaderFile = nullptr;
  d.Rdr.ReaderAtEnd = true;
}

void SayEmpty(Door& d, const SelectedArcFile& arc) {
  PrintSpaced(d, 1, 1, Red(d, "Sorry, but (" + arc.SelectedArc + ") is empty!"));
}

void SayInvalidPattern(Door& d, const std::string& pattern) {
  PrintSpaced(d, 1, 0, Red(d, "(" + Trim(pattern) + ")" + " is an invalid filename!"));
}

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
    PrintSpaced(d, 1, 0, Red(d, "(" + n + ")" + " is an invalid filename!"));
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
  if (ArchiveView(d, arc.SelectedArcDir, arc.SelectedArc, rest)) return;
  bool goOn = true;
  bool pause = true;
  StripNonStop(rest, pause);
  std::unique_ptr<File> file = OpenArchive(d, arc);
  if (!file) {
    PrintSpaced(d, 1, 1,
                Red(d, "Sorry, but (" + arc.SelectedArc + ") is not available for viewing"));
  } else {
    ReaderStart(d.Rdr, file.get(), arc.SelectedArc);
    if (d.Rdr.ReaderAtEnd) {
      SayEmpty(d, arc);
    } else {
      d.Call.LineCount = 0;
      auto st = std::make_unique<ArcState>();
      ArcIo io = MakeArcIo(d, arc.SelectedArc);
      ArcViewList(*st, io, pause, goOn);
    }
    ReleaseReader(d);
  }
  LogCaller(d, "      ARC view executed on file (" + arc.SelectedArc + ").");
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

void ArcRead(Door& d, const SelectedArcFile& arc, std::string& rest) {
  {
    ArcReadOutput out;
    const ArchiveTextSink sink{[&out] { out = ArcReadOutput{}; },
                               [&d, &out](const uint8_t* p, size_t n, bool& pause, bool& goOn) {
                                 for (size_t i = 0; i < n && goOn && !d.Call.WatchdogTripped; ++i) {
                                   ArcPutByte(d, out, p[i], pause, goOn);
                                 }
                               }};
    if (ArchiveRead(d, arc.SelectedArcDir, arc.SelectedArc, rest, sink)) return;
  }
  std::string pattern;
  std::unique_ptr<File> file = OpenArchive(d, arc);
  if (!file) {
    PrintSpaced(d, 1, 1,
                Red(d, "Sorry, but (" + arc.SelectedArc + ") is not available for viewing"));
  } else {
    pattern = PromptOrTake(d, rest, "Filename to read (wildcards are ok)? ");
    if (!pattern.empty() && !ValidFileName(pattern)) {
      SayInvalidPattern(d, pattern);
    } else if (!pattern.empty()) {
      ReaderStart(d.Rdr, file.get(), arc.SelectedArc);
      if (d.Rdr.ReaderAtEnd) {
        SayEmpty(d, arc);
      } else {
        bool goOn = true;
        bool pause = true;
        StripNonStop(rest, pause);
        d.Call.LineCount = 0;
        auto st = std::make_unique<ArcState>();
        ArcIo io = MakeArcIo(d, arc.SelectedArc);
        ArcReadOutput out;
        // A message about the member starts a line of its own, whatever
        // the member's text left on the caller's line.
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
        const ColorStrings& c = d.Colors;
        while (goOn && !d.Rdr.ReaderAtEnd && !io.WatchdogTripped()) {
          if (!ArcReadHeader(*st, io, st->Header, pause, goOn)) continue;
          const std::string member = ArcMemberName(st->Header);
          if (!MatchFileName(pattern, member)) {
            ArcSkipMember(io, st->Header);
            continue;
          }
          PrintPaged(d, c.ColorWhite, pause, goOn);
          PrintPaged(d, "Extracting file " + member, pause, goOn);
          PrintPaged(d, c.ColorGreen, pause, goOn);
          out = ArcReadOutput{};
          // The decoder leaves the reader after the member's packed bytes,
          // at the next header.
          ArcDecodeMember(*st, io, pause, goOn);
        }
        Print(d, c.ColorGreen);
      }
      ReleaseReader(d);
    }
  }
  LogCaller(d, "      ARC read on file (" + pattern + ") in (" + arc.SelectedArc + ").");
}

bool ArcCopy(Door& d, const SelectedArcFile& arc, std::string& rest) {
  bool made_zip = false;
  if (ArchiveCopy(d, arc.SelectedArcDir, arc.SelectedArc, rest, &made_zip)) return made_zip;
  const ColorStrings& c = d.Colors;
  const std::string temp_name = d.Config.TempArcName;
  std::unique_ptr<File> file = OpenArchive(d, arc);
  if (!file) {
    PrintSpaced(d, 1, 1,
                Red(d, "Sorry, but (" + arc.SelectedArc + ") is not available for extract"));
    return false;
  }
  // Nothing asked for: the temporary ARC of an earlier copy stays as it was.
  std::vector<std::string> patterns;
  if (!AskCopyPatterns(d, rest, &patterns)) return false;
  int err = 0;
  std::unique_ptr<File> temp =
      OpenRetry(d, temp_name, FileKind::kBytes, FileShare::kWrite, FileOp::kWrite, &err);
  if (!temp) {
    PrintSpaced(d, 1, 1, Red(d, "Error: Could not create " + temp_name));
    return false;
  }
  ArcIo io = MakeArcIo(d, arc.SelectedArc);
  ReaderStart(d.Rdr, file.get(), arc.SelectedArc);
  int copied = 0;
  if (d.Rdr.ReaderAtEnd) {
    SayEmpty(d, arc);
  } else {
    bool goOn = true;
    bool pause = false;
    PrintSpaced(d, 1, 1,
                c.ColorWhite + "Creating " + FileNamePart(temp_name) + "..." + c.ColorGreen);
    auto st = std::make_unique<ArcState>();
    auto wanted = [&patterns](const std::string& member) {
      for (const std::string& p : patterns) {
        if (MatchFileName(p, member)) return true;
      }
      return false;
    };
    copied = ArcCopyMembers(*st, io, *temp, temp_name, wanted, pause, goOn);
  }
  Print(d, c.ColorGreen);
  ReleaseReader(d);
  file.reset();
  if (!ArcFinishTempArc(io, *d.Sys.Files, std::move(temp), temp_name, copied)) return false;
  LogCaller(
      d, "      " + FileNamePart(temp_name) + " created from files in (" + arc.SelectedArc + ")");
  return true;
}

}  // namespace pelko
