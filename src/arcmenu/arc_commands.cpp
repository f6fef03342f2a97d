// The submenu's archive choice and its V, R and E. Each opens the selected
// file once and finds its format once; the commands over its reader are in
// archive_commands.cpp, one set for every format.
#include "arcmenu/arc_commands.h"

#include <string>

#include "arcmenu/archive_commands.h"
#include "arcmenu/menu_texts.h"
#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "files/file_checks.h"
#include "services/caller_log.h"

namespace pelko {

// Both outputs are cleared first and filled only after the last check, so a refusal at any step
// leaves them empty rather than half set.
bool ArcSelect(Door& d, std::string& rest, std::string* name, std::string* dir) {
  name->clear();
  dir->clear();
  std::string n = PromptOrTake(d, rest, "Enter name of ARC file to process (Enter)=none? ");
  if (n.empty()) return false;
  // Any dot counts: "FILES" becomes "FILES.ARC", while ".." stays as typed and is left for the
  // search below to refuse.
  if (n.find('.') == std::string::npos) n += ".ARC";
  // Wildcards are refused separately because ValidFileName lets them through; ArchiveRead uses it
  // to accept patterns such as "READ.*".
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
  // This comes after the search because it needs the directory the file was found in.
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
  if (OpenSelectedArchive(d, arc.SelectedArcDir, arc.SelectedArc, &o)) {
    ArchiveView(d, o, arc.SelectedArc, rest);
    return;
  }
  // ArchiveView takes NS out of rest and writes the log line itself; this path must do both, or NS
  // would stay in rest for whatever reads it next.
  Pager pager;
  StripNonStop(rest, pager);
  SayNotAvailable(d, arc.SelectedArc, "viewing");
  LogViewed(d, arc.SelectedArc);
}

// The held CR and the column live in out between calls, so one member's bytes must all go through
// the same out.
void ArcPutByte(Door& d, ArcReadOutput& out, uint8_t b, Pager& pager) {
  PrintTextBlock(d, out, &b, 1, pager);
}

void ArcRead(Door& d, const SelectedArcFile& arc, std::string& rest) {
  OpenedArchive o;
  if (OpenSelectedArchive(d, arc.SelectedArcDir, arc.SelectedArc, &o)) {
    ArchiveRead(d, o, arc.SelectedArc, rest);
    return;
  }
  SayNotAvailable(d, arc.SelectedArc, "viewing");
  // No pattern has been asked for yet, so the log line shows empty parentheses.
  LogRead(d, "", arc.SelectedArc);
}

// Unlike viewing and reading, a failed copy leaves no line in the caller log.
bool ArcCopy(Door& d, const SelectedArcFile& arc, std::string& rest) {
  OpenedArchive o;
  if (!OpenSelectedArchive(d, arc.SelectedArcDir, arc.SelectedArc, &o)) {
    SayNotAvailable(d, arc.SelectedArc, "extract");
    return false;
  }
  return ArchiveCopy(d, o, arc.SelectedArc, rest);
}

}  // namespace pelko
