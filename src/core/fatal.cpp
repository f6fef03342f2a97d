// The fatal stop.
#include "core/fatal.h"

#include <cstdlib>

#include "core/door.h"

namespace pelko {

void FatalStop(Door& d, const std::string& message) {
  if (d.FatalReport) d.FatalReport(message);
  if (d.Sys.Progs) d.Sys.Progs->Exit(0);
  std::abort();  // Exit never returns
}

}  // namespace pelko
