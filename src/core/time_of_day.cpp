// Time of day and elapsed time.
#include "core/time_of_day.h"

#include <cmath>

#include "core/door.h"

namespace pelko {

double SecondsSinceMidnight(Door& d) {
  const LocalDateTime t = d.Sys.Time->Now();
  return t.Hour * 3600.0 + t.Minute * 60.0 + t.Second;
}

// A start from noon on with a present time before noon means midnight has passed: from 86390 to 10
// gives 86410 - 86390 = 20.
double SecondsSince(Door& d, double start) {
  double now = SecondsSinceMidnight(d);
  if (start >= 43200 && start < 86400 && now >= 0 && now < 43200) now += 86400;
  return std::fabs(now - start);
}

}  // namespace pelko
