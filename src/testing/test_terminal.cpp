// The scripted console used by the tests.
#include "testing/test_terminal.h"

#include <string>

namespace pelko {

void ScriptedTerminal::Render(const ScreenImage& image) {
  ++Renders;
  Last.assign(image.Cells, image.Cells + kScreenRows * kScreenCols);
  CursorRow = image.CursorRow;
  CursorCol = image.CursorCol;
  CursorVisible = image.CursorVisible;
}

void ScriptedTerminal::Finish(const ScreenImage& image) {
  // Goes through Render, so a finish also adds one to Renders and updates Last.
  Render(image);
  ++Finishes;
}

void ScriptedTerminal::Extended(int scan) {
  // Built by length, since a "\0" literal would convert to an empty string.
  Keys.Now(std::string(1, '\0') + static_cast<char>(scan));
}

}  // namespace pelko
