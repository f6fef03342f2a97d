// The fatal stop: tell caller and sysop, hand the line back untouched.
#include "call/fatal.h"

#include <cstdlib>

#include "call/door.h"
#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "console/output.h"

namespace pelko {

void FatalStop(Door& d, const std::string& message) {
  LocalWrite(d.Screen, "\r\n");
  BlankLines(d, 2);
  Print(d, d.Colors.ColorRed + "ERROR: ");
  PrintLine(d, message);
  PrintLine(d, "Program execution aborted\r\nPlease stand by while I return you to PCBoard ...");
  BlankLines(d, 2);
  DrainOutput(d);
  if (!d.Exchange.LocalMode && d.Com.IsOpen) ComClose(d.Com, false);
  FinishConsole(d);
  d.Sys.Progs->Exit(0);
  std::abort();  // Exit never returns
}

void FinishConsole(Door& d) {
  LocalRefresh(d.Screen, true);
  if (d.Sys.Term != nullptr) d.Sys.Term->Finish(LocalImage(d.Screen));
}

}  // namespace pelko
