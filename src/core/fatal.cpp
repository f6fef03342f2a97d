// The fatal stop and the one way the run ends early.
#include "core/fatal.h"

#include <cstdlib>

#include "core/door.h"

namespace pelko {

void FatalStop(Door& d, const std::string& message) {
  if (d.FatalReport) d.FatalReport(message);
  ExitDoor(d, 0);
}

void ExitDoor(Door& d, int code) {
  if (d.Sys.Progs) d.Sys.Progs->Exit(code);
  std::abort();  // a door without its programs seam; Exit never returns
}

}  // namespace pelko
