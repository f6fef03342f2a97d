// The caller's page to the sysop and the chat between them.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// The O command: rings the console for up to 30 seconds while dots go to
/// the caller; the sysop's answer leads into a chat. Empties type_ahead.
void OperatorPage(Door& d, std::string& type_ahead);
/// Both sides type into one conversation until either presses ESC; the
/// time it took is given back to the caller. Clears ChatRequested.
void SysopChat(Door& d);

/// The longest chat line; the next printable key wraps the last word.
constexpr size_t kChatLineWidth = 79;

}  // namespace pelko
