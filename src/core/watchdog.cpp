// The watchdogs every wait runs.
#include "core/watchdog.h"

#include "comm/com_port.h"
#include "core/door.h"
#include "core/time_of_day.h"
#include "platform/hangup_signal.h"

namespace pelko {

namespace {

constexpr double kInactivitySeconds = 180;

}  // namespace

double TimeLeft(Door& d) {
  return d.Exchange.SecondsAllowed - SecondsSince(d, d.Exchange.LogonSeconds);
}

bool CallerGone(Door& d) {
  if (HangupSignalled()) return true;
  if (d.Exchange.LocalMode) return d.Sys.Term != nullptr && d.Sys.Term->HungUp();
  return d.Com.IsOpen && ComCarrierLost(d.Com);
}

void CheckWatchdogs(Door& d) {
  // A local call never times out, but one whose console has gone (or that
  // the BBS told to end) ends as a remote call whose carrier dropped.
  if (CallerGone(d)) {
    d.Call.WatchdogTripped = true;
    return;
  }
  if (d.Exchange.LocalMode) return;
  if (TimeLeft(d) < 0 && !d.Call.ChatRequested) {
    d.Call.WatchdogTripped = true;
    return;
  }
  if (!d.Call.WaitStart) {
    d.Call.WatchdogTripped = false;
  } else {
    d.Call.WatchdogTripped = SecondsSince(d, *d.Call.WaitStart) > kInactivitySeconds;
  }
}

}  // namespace pelko
