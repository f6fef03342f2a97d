// The messages that end a call, and the write-back that tells PCBoard and
// the user file how the call went.
#pragma once

#include "core/watchdog.h"

namespace pelko {

struct Door;

void LogoffMessages(Door& d);
void WriteBack(Door& d);
/// Minutes since logon, rounded to the nearest whole minute.
int MinutesUsed(Door& d);

}  // namespace pelko
