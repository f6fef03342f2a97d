// A call handed over by a BBS package through DOOR32.SYS or DOOR.SYS, and
// the per-node names that let one configuration serve every node.
#pragma once

#include <string>

#include "host/drop_file.h"

namespace pelko {

struct Door;

/// The door's own options, taken out of Door::Args before the argument
/// count is checked: --door32 PATH, --doorsys PATH, --node N, --dszlog
/// PATH, --temp NAME, --callers PATH, --find-by name|alias and
/// --logoff-status. A malformed option is left in place, so the usage text
/// shows.
void TakeDoorOptions(Door& d);
/// Per-node names first (%N in the drop file, DSZLOG and the temporary
/// archive), then, when a drop file was named, the call from it in place of
/// PCBOARD.SYS. True for a drop-file call. A missing or malformed file
/// ends the door naming the file and the line, with nothing written.
bool TakeCallFromDropFile(Door& d);
/// The caller's record in the door's own caller file, found by name or
/// added, with this call's security, time and counters from the drop file.
void FindDropCaller(Door& d);
/// The end of a drop-file call: the caller's record, and DOOR.SYS's
/// updatable lines rewritten in place. False (nothing done) for a
/// PCBOARD.SYS call.
bool WriteBackDropCall(Door& d, bool logged_off);
/// 0, or with --logoff-status 1 when the caller logged off or was cut off
/// in the door.
int DoorExitStatus(Door& d);

/// name with every %N replaced by node; a name without %N gets "-<node>"
/// before the first dot of its file name, so two nodes never share it.
std::string NodeFileName(const std::string& name, int node);

}  // namespace pelko
