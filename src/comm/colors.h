// The colour strings put around the door's texts: ANSI sequences while
// graphics mode is on, empty while it is off.
#pragma once

#include <string>

namespace pelko {

struct ColorStrings {
  std::string ColorYellow;
  std::string ColorGreen;
  std::string ColorRed;
  std::string ColorCyan;
  std::string ColorWhite;
  std::string ColorYellowOnBlue;
  std::string ColorCyanOnBlue;
  std::string ColorWhiteOnBlue;
};

}  // namespace pelko
