// A terminal for tests: keys come from a script, renders and bells are
// counted, and the last image is kept.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace pelko {

class TestTerminal : public Terminal {
 public:
  bool Interactive() override { return true; }
  void Render(const ScreenImage& image) override;
  int ReadKey() override;
  void Bell() override { ++Bells; }
  void Suspend() override { ++Suspends; }
  void Resume() override { ++Resumes; }
  void Finish(const ScreenImage& image) override;
  int ErrorFd() override { return -1; }

  /// Queues an ordinary key.
  void Type(const std::string& keys);
  /// Queues an extended key: 0, then its scan code.
  void Extended(int scan);

  std::deque<int> Keys;
  int Renders = 0, Bells = 0, Suspends = 0, Resumes = 0, Finishes = 0;
  std::vector<ScreenCell> Last;  // cells of the last render
  int CursorRow = 0, CursorCol = 0;
  bool CursorVisible = true;
};

}  // namespace pelko
