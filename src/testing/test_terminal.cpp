// The scripted terminal used by the tests.
#include "testing/test_terminal.h"

#include <string>

namespace pelko {

void TestTerminal::Render(const ScreenImage& image) {
  ++Renders;
  Last.assign(image.Cells, image.Cells + kScreenRows * kScreenCols);
  CursorRow = image.CursorRow;
  CursorCol = image.CursorCol;
  CursorVisible = image.CursorVisible;
}

int TestTerminal::ReadKey() {
  if (Keys.empty()) return -1;
  int k = Keys.front();
  Keys.pop_front();
  return k;
}

void TestTerminal::Finish(const ScreenImage& image) {
  Render(image);
  ++Finishes;
}

void TestTerminal::Type(const std::string& keys) {
  for (char c : keys) Keys.push_back(static_cast<unsigned char>(c));
}

void TestTerminal::Extended(int scan) {
  Keys.push_back(0);
  Keys.push_back(scan);
}

}  // namespace pelko
