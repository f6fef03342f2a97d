// Placeholders for commands whose subsystem is not built into this door
// yet. They are weak: the real command, where it exists, takes their place.
#include "call/commands.h"
#include "call/door.h"

#define PELKO_PLACEHOLDER __attribute__((weak))

namespace pelko {

PELKO_PLACEHOLDER void Upload(Door&, std::string&) {}
PELKO_PLACEHOLDER void Download(Door&, std::string&) {}
PELKO_PLACEHOLDER void LocateCommand(Door&, std::string&) {}
PELKO_PLACEHOLDER void NewFilesCommand(Door&, std::string&) {}
PELKO_PLACEHOLDER void ZippyCommand(Door&, std::string&) {}
PELKO_PLACEHOLDER void FileArcMenu(Door&, std::string&) {}
PELKO_PLACEHOLDER void JoinCommand(Door&, std::string&) {}
PELKO_PLACEHOLDER void AbandonCommand(Door&) {}
PELKO_PLACEHOLDER void ProtocolMenu(Door&, std::string&) {}
PELKO_PLACEHOLDER void StatisticsCommand(Door&) {}
PELKO_PLACEHOLDER void OperatorPage(Door&, std::string&) {}
PELKO_PLACEHOLDER void SysopChat(Door& d) {
  d.Call.ChatRequested = false;
}
PELKO_PLACEHOLDER void DosShell(Door& d) {
  d.Call.ShellRequested = false;
}

}  // namespace pelko
