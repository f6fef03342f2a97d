// The caller log. PCBoard and the other nodes append to the same file, so
// every line is one open-append-close through the shared text device; a
// line that cannot be written ends the door, since a board that loses its
// log loses its record of who did what.
#include "services/caller_log.h"

#include "common/text.h"
#include "core/door.h"
#include "core/fatal.h"
#include "services/open_retry.h"
#include "services/shared_text.h"

namespace pelko {

namespace {

constexpr size_t kLineWidth = 62;

// "<path>: <reason>", the path as the disk has it.
std::string Detail(Door& d, const std::string& path, const Error& err) {
  return FileFault(d, path, DosErrorText(err.Dos));
}

}  // namespace

std::string CallerLogPath(const Door& d) {
  std::string path = Cut(d.Board.CallerLogDir + d.Board.CallerLogName, 64);
  if (d.Board.Network) path = Cut(path + d.Board.NodeNumber, 64);
  return path;
}

int PrinterSend(Door& d, const std::string& text) {
  if (text.empty()) return 0;
  if (!d.Sys.Prn) return 0x08;
  return d.Sys.Prn->Print(d.Board.PrinterPort, text + "\r\n");
}

void LogCaller(Door& d, const std::string& text) {
  std::string line = Cut(text, kLineWidth);
  std::string path = CallerLogPath(d);

  SharedTextFile f;
  AssignShared(f, path);
  Error err;
  const bool opened = OpenShared(d, f, FileShare::kWrite, FileOp::kAppend, &err);
  if (!opened && err.Dos == kDosLockViolation && d.Call.WatchdogTripped) {
    // The caller has gone while another program held the log: this line
    // is lost, so that the call's write-back is not.
    return;
  }
  if (!opened) FatalStop(d, "Could not access file " + path, Detail(d, path, err));
  line += RepeatChar(' ', static_cast<int>(kLineWidth - line.size()));
  if (!SharedWriteLine(f, line, &err)) {
    Error close_err;
    CloseShared(f, &close_err);
    FatalStop(d, "Error writing to " + path, Detail(d, path, err));
  }
  if (!CloseShared(f, &err)) FatalStop(d, "Error closing " + path, Detail(d, path, err));

  if (d.Exchange.PrinterOn) {
    int status = PrinterSend(d, line);
    if (status != 0) {
      // Switched off first, so the error line below goes to the file only.
      d.Exchange.PrinterOn = false;
      if (d.StatusRedraw) d.StatusRedraw();
      LogCaller(d, "      PRINTER ERROR ON PORT " + IntToStr(d.Board.PrinterPort - 1, 0) +
                       ".  STATUS WAS " + HexWord(static_cast<uint16_t>(status)) + " HEX.");
    }
  }
}

}  // namespace pelko
