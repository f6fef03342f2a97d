// SIGHUP and SIGTERM, which a BBS sends a door whose caller has gone. The
// handler only notes the signal and wakes whoever polls the wake-up
// descriptor; the door's waits look at it and end the call.
#pragma once

namespace pelko {

/// Installs the SIGHUP / SIGTERM handlers (once; later calls do nothing).
void InstallHangupSignals();
/// True once SIGHUP or SIGTERM has been received.
bool HangupSignalled();
/// A descriptor that turns readable once a hang-up signal has arrived, for
/// waits that poll; -1 before the handlers are installed.
int HangupWakeFd();

}  // namespace pelko
