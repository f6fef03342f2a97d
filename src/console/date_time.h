// Time of day, dates and elapsed time, from the platform clock.
#pragma once

#include <string>

#include "core/time_of_day.h"

namespace pelko {

struct Door;

void Delay(Door& d, int ms);
std::string DateText(Door& d);
std::string TimeText(Door& d);
std::string MinutesLeftText(Door& d);

}  // namespace pelko
