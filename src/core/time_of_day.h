// Time of day and elapsed time in seconds, from the platform clock.
#pragma once

namespace pelko {

struct Door;

double SecondsSinceMidnight(Door& d);
/// Seconds since the time of day start, across at most one midnight.
double SecondsSince(Door& d, double start);

}  // namespace pelko
