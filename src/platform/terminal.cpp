// The sysop's terminal. Headless for now when not interactive.
#include "platform/terminal.h"

namespace pelko {

namespace {

class HeadlessTerminal : public Terminal {
 public:
  bool Interactive() override { return false; }
  void Render(const ScreenImage&) override {}
  int ReadKey() override { return -1; }
  void Bell() override {}
  void Suspend() override {}
  void Resume() override {}
  void Finish(const ScreenImage&) override {}
  int ErrorFd() override { return -1; }
};

}  // namespace

std::unique_ptr<Terminal> MakeHeadlessTerminal() { return std::make_unique<HeadlessTerminal>(); }

std::unique_ptr<Terminal> MakeTerminal(bool allowed) { return MakeHeadlessTerminal(); }

}  // namespace pelko
