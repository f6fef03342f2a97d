// What downloads and uploads share: the caller's choice of protocol, the
// question for file names, the Last Chance question, and running DSZ.
#pragma once

#include <string>
#include <vector>

namespace pelko {

/// Which way files go: a download sends them, an upload receives them.
enum class TransferFlow { kDownload, kUpload };
/// The flow's letter in the caller log and DSZLOG's lines: D or U.
inline char FlowLetter(TransferFlow flow) {
  return flow == TransferFlow::kDownload ? 'D' : 'U';
}

struct Door;

/// The protocol the caller's record names (the host's letter: Z, Y, or G
/// on an error-corrected call) becomes the call's; any other letter leaves
/// ZModem.
void TakeStoredProtocol(Door& d);
/// The protocol command: Z, Y or G (G only on an error-corrected call).
/// The choice also goes into the caller's record.
void ProtocolMenu(Door& d, std::string& type_ahead);
/// Makes sure names holds the caller's file names for the flow; without
/// its batch permission only the first is kept.
void AskFileNames(Door& d, std::string& names, TransferFlow flow);
/// The Last Chance question, asked until the caller continues, aborts or
/// asks to be logged off afterwards. True when the transfer is to run;
/// names keeps what is left of the answer.
bool LastChance(Door& d, std::string& names);
/// Runs DSZ with the template for direction and the current protocol
/// followed by arguments; DSZ's exit code word, 0 on a local call. A DSZ
/// that cannot be started ends the door.
int RunDsz(Door& d, TransferFlow flow, const std::string& arguments);

/// The template for the flow (a download sends, an upload receives) and the
/// protocol.
const std::string& DszTemplate(const Door& d, TransferFlow flow);
/// The command tail as DOS would get it (cut to 126), split at blanks;
/// the words from template_length on are the door's own paths and
/// options, and each path is given as its on-disk path.
std::vector<std::string> DszArguments(Door& d, const std::string& tail, size_t template_length);

}  // namespace pelko
