// The watchdogs every wait runs.
#pragma once

namespace pelko {

struct Door;

/// Sets or clears WatchdogTripped: carrier lost, time used up, or 180
/// seconds without a key. A local call trips only when the caller is gone.
void CheckWatchdogs(Door& d);
/// True once the caller has gone: the BBS's SIGHUP or SIGTERM, the carrier
/// lost on a remote call, the sysop's terminal closed on a local one.
bool CallerGone(Door& d);
/// Seconds of the caller's time still to go: negative once it is used up.
double TimeLeft(Door& d);

}  // namespace pelko
