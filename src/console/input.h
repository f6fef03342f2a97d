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
/// How a line is read: its longest answer (1 to 127), whether it is
/// upper-cased, echoed as dots (a password), must not be empty, and ends
/// with a new line once Enter is typed.
struct LineInput {
  int MaxLength = 127;
  bool UpperCase = true;
  bool MaskEcho = false;
  bool Required = false;
  bool NewLine = true;
};
/// One line typed by the caller or the sysop, edited as it is typed.
std::string InputLine(Door& d, const LineInput& how = {});
/// True when caller or sysop asked to stop the output; discards pending input.
bool CheckAbortKey(Door& d);

/// What a flush found among the input it discarded.
enum class Discarded {
  kNothing,
  kInterruption,  // Ctrl-K or Ctrl-X, or a blank that answers an operator page
  kEndsInput,     // a sysop key that ends the input (lock-out, shell, hang-up, chat)
};
/// Discards everything pending from the modem and the local keyboard. The
/// sysop's extended keys are carried out, not dropped, and interruption
/// keys are reported: a key that arrives while type-ahead is thrown away
/// still counts.
Discarded FlushInput(Door& d);
/// The next token of type_ahead when there is one, else the prompt's answer.
std::string PromptOrTake(Door& d, std::string& type_ahead, const std::string& prompt);

}  // namespace pelko
