// The watchdogs every wait runs, the messages that end a call, and the
// write-back that tells PCBoard and the user file how the call went.
#pragma once

namespace pelko {

struct Door;

/// Sets or clears WatchdogTripped: carrier lost, time used up, or 180
/// seconds without a key. A local call never trips.
void CheckWatchdogs(Door& d);
void LogoffMessages(Door& d);
void WriteBack(Door& d);
/// Minutes since logon, rounded to the nearest whole minute.
int MinutesUsed(Door& d);

}  // namespace pelko
