// The door's colours.
#include "core/door.h"

namespace pelko {

// Leaves Exchange.GraphicsOn to the caller. Off empties the strings, so code can join them into
// its output without asking for the mode, and resets the local screen's colour state.
void SetGraphics(Door& d, bool on) {
  ColorStrings& c = d.Colors;
  if (on) {
    const std::string e = "\x1b";
    c.ColorYellow = e + "[0;1;33;40m";
    c.ColorGreen = e + "[0;1;32;40m";
    c.ColorRed = e + "[0;1;31;40m";
    c.ColorCyan = e + "[0;1;36;40m";
    c.ColorWhite = e + "[0;1;37;40m";
    c.ColorYellowOnBlue = e + "[0;1;33;44m";
    c.ColorCyanOnBlue = e + "[0;1;36;44m";
    c.ColorWhiteOnBlue = e + "[0;1;37;44m";
    return;
  }
  c = ColorStrings{};
  d.Screen.Ansi.AnsiFore = 6;
  d.Screen.Ansi.AnsiBack = 0;
  d.Screen.Ansi.AnsiBright = 8;
}

}  // namespace pelko
