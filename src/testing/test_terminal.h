// The sysop's console for tests: keys come from a script (typed at once, in
// batches shown when the door goes idle, or at set clock times), renders,
// bells and suspensions are counted, and the last image is kept.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal.h"
#include "testing/scripted_input.h"
#include "testing/test_clock.h"

namespace pelko {

class ScriptedTerminal : public Terminal {
 public:
  /// Only a console is handed to the sysop's shell.
  bool Interactive() override { return Console; }
  void Render(const ScreenImage& image) override;
  int ReadKey() override { return Keys.Next(Clock != nullptr ? Clock->MonotonicMs() : 0); }
  void Bell() override { ++Bells; }
  void Suspend() override { ++Suspends; }
  void Resume() override { ++Resumes; }
  void Finish(const ScreenImage& image) override;
  int ErrorFd() override { return -1; }
  bool HungUp() override { return Closed; }

  /// Keys typed now: ordinary keys, then an extended one (0, then its scan
  /// code).
  void Type(const std::string& keys) { Keys.Now(keys); }
  void Extended(int scan);

  ScriptedInput Keys;
  /// Keys due at set times are read against this clock.
  TestClock* Clock = nullptr;
  bool Console = true;
  int Renders = 0, Bells = 0, Suspends = 0, Resumes = 0, Finishes = 0;
  std::vector<ScreenCell> Last;  // cells of the last render
  int CursorRow = 0, CursorCol = 0;
  bool CursorVisible = true;
  bool Closed = false;  // the sysop's terminal has gone
};

}  // namespace pelko
