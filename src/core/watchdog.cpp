// The watchdogs every wait runs.
#include "core/watchdog.h"

#include "comm/com_port.h"
#include "core/door.h"
#include "core/time_of_day.h"

namespace pelko {

namespace {

constexpr double kInactivitySeconds = 180;

double TimeLeft(Door& d) {
  return d.Exchange.SecondsAllowed - SecondsSince(d, d.Exchange.LogonSeconds);
}

bool CarrierLost(Door& d) {
  return d.Com.IsOpen && ComCarrierLost(d.Com);
}

}  // namespace

void CheckWatchdogs(Door& d) {
  if (d.Exchange.LocalMode) return;
  if (CarrierLost(d)) {
    d.Call.WatchdogTripped = true;
    return;
  }
  if (TimeLeft(d) < 0 && !d.Call.ChatRequested) {
    d.Call.WatchdogTripped = true;
    return;
  }
  if (d.Call.WaitStart == 0) {
    d.Call.WatchdogTripped = false;
  } else {
    d.Call.WatchdogTripped = SecondsSince(d, d.Call.WaitStart) > kInactivitySeconds;
  }
}

}  // namespace pelko
