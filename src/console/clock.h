// Time of day, dates and elapsed time, from the platform clock.
#pragma once

#include <string>

namespace pelko {

struct Door;

void Delay(Door& d, int ms);
double SecondsSinceMidnight(Door& d);
/// Seconds since the time of day start, across at most one midnight.
double SecondsSince(Door& d, double start);
std::string DateText(Door& d);
std::string TimeText(Door& d);
std::string MinutesLeftText(Door& d);

}  // namespace pelko
