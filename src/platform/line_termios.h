// The termios settings of a caller's line, apart from the descriptor, so
// the format a line gets can be checked where a pseudo-terminal would
// override it.
#pragma once

#include <termios.h>

#include "platform/line.h"

namespace pelko {

/// Raw mode (no echo, no line editing, no signal characters, no output
/// translation); on a device also the rate, word length, parity, stop bits
/// and hardware flow control.
void SetLineTermios(struct termios& t, const LineSettings& s, bool device);

}  // namespace pelko
