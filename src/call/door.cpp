// Setting up one door run.
#include "call/door.h"

#include "call/fatal.h"
#include "console/status_line.h"

namespace pelko {

// Stores the platform and binds callbacks that hold d by reference, so the Door must stay in place
// while they exist.
void InitDoor(Door& d, const Platform& sys) {
  d.Sys = sys;
  d.Screen.Term = sys.Term;
  d.Screen.Time = sys.Time;
  d.Com.Time = sys.Time;
  d.Rdr.Fatal = [&d](const std::string& m) { FatalStop(d, m); };
  d.StatusRedraw = [&d] { DrawStatusLine(d); };
}

}  // namespace pelko
