// The watchdogs every wait runs.
#pragma once

namespace pelko {

struct Door;

/// Sets or clears WatchdogTripped: carrier lost, time used up, or 180
/// seconds without a key. A local call never trips.
void CheckWatchdogs(Door& d);

}  // namespace pelko
