// Binding a door run to its platform and to the console's own reports.
#include "console/door_setup.h"

#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "console/output.h"
#include "console/status_line.h"
#include "core/door.h"
#include "core/fatal.h"

namespace pelko {

namespace {

void ReportFatal(Door& d, const std::string& message, const std::string& detail) {
  LocalWrite(d.Screen, "\r\n");
  BlankLines(d, 2);
  Print(d, d.Colors.ColorRed + "ERROR: ");
  PrintLine(d, message);
  // Where and why, for the sysop: the board's paths are not the caller's.
  if (!detail.empty()) LocalWrite(d.Screen, detail + "\r\n");
  PrintLine(d, "Program execution aborted\r\nPlease stand by while I return you to PCBoard ...");
  BlankLines(d, 2);
  DrainOutput(d);
  if (!d.Exchange.LocalMode && d.Com.IsOpen) ComClose(d.Com, false);
  FinishConsole(d);
}

}  // namespace

void InitDoor(Door& d, const Platform& sys) {
  d.Sys = sys;
  d.Screen.Term = sys.Term;
  d.Screen.Time = sys.Time;
  d.Com.Time = sys.Time;
  d.Rdr.Fatal = [&d](const std::string& m) { FatalStop(d, m); };
  d.FatalReport = [&d](const std::string& m, const std::string& detail) {
    ReportFatal(d, m, detail);
  };
  d.StatusRedraw = [&d] { DrawStatusLine(d); };
}

void FinishConsole(Door& d) {
  LocalRefresh(d.Screen, true);
  if (d.Sys.Term != nullptr) d.Sys.Term->Finish(LocalImage(d.Screen));
}

}  // namespace pelko
