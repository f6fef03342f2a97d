// The caller's and the sysop's typing merged into one input stream, and the
// line editor every command and answer is read with.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// Next accepted character; 0 when a watchdog ended the wait. With
/// allow_escape, ESC from the modem passes too (the chat, which the caller
/// ends with ESC); otherwise the modem's control bytes outside 7..13 are
/// dropped.
char WaitKey(Door& d, bool allow_escape = false);
std::string InputLine(Door& d, int max_length, bool upcase, bool mask_echo, bool required,
                      bool new_line);
/// True when caller or sysop asked to stop the output; discards pending input.
bool CheckAbortKey(Door& d);
void FlushInput(Door& d);
/// The next token of type_ahead when there is one, else the prompt's answer.
std::string PromptOrTake(Door& d, std::string& type_ahead, const std::string& prompt);

}  // namespace pelko
