// The commands the main menu dispatches to. Each lives in its subsystem's
// folder; the ones not built yet answer with nothing (commands_stub.cpp).
#pragma once

#include <string>

namespace pelko {

struct Door;

void Upload(Door& d, std::string& rest);
void Download(Door& d, std::string& rest);
void LocateCommand(Door& d, std::string& rest);
void NewFilesCommand(Door& d, std::string& rest);
void ZippyCommand(Door& d, std::string& rest);
void FileArcMenu(Door& d, std::string& rest);
void JoinCommand(Door& d, std::string& rest);
void AbandonCommand(Door& d);
void ProtocolMenu(Door& d, std::string& rest);
void StatisticsCommand(Door& d);
void OperatorPage(Door& d, std::string& rest);
void SysopChat(Door& d);
void DosShell(Door& d);

}  // namespace pelko
