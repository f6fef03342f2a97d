// A real terminal for the process tests: one command in a tmux window of a
// tmux server of the test's own, its keys sent and its screen captured as
// the person at it would read it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace pelko {

class Tmux {
 public:
  /// Starts command in a window of cols x rows; the window stays when the
  /// command ends, so that its last screen can still be read.
  explicit Tmux(const std::string& command, int cols = 100, int rows = 40)
      : server_("pelko-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
    Run("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -s call '" +
        command + "' \\; set-option -t call remain-on-exit on");
  }
  ~Tmux() { Run("kill-server 2>/dev/null"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  /// Keys in tmux's send-keys words ("Enter", "C-]", "'l qmodem45.zip'").
  void Keys(const std::string& keys) { Run("send-keys -t call " + keys); }
  void Resize(int cols, int rows) {
    Run("resize-window -t call -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  std::string Screen() {
    FILE* p = popen(("tmux -L " + server_ + " capture-pane -p -t call 2>/dev/null").c_str(), "r");
    std::string s;
    char buf[4096];
    size_t n;
    while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    if (p != nullptr) pclose(p);
    return s;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(Screen());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  /// Waits until the screen shows text; false after the given seconds.
  bool WaitFor(const std::string& text, int seconds = 30) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      usleep(100 * 1000);
    }
    return false;
  }
  /// Waits until row (from 0; negative from the bottom) holds text.
  bool WaitForRow(int row, const std::string& text, int seconds = 20) {
    for (int i = 0; i < seconds * 10; ++i) {
      const std::vector<std::string> lines = Lines();
      const int at = row < 0 ? static_cast<int>(lines.size()) + row : row;
      if (at >= 0 && at < static_cast<int>(lines.size()) &&
          lines[at].find(text) != std::string::npos) {
        return true;
      }
      usleep(100 * 1000);
    }
    return false;
  }

 private:
  void Run(const std::string& args) {
    const int rc = std::system(("tmux -L " + server_ + " " + args).c_str());
    (void)rc;
  }
  std::string server_;
  static inline int count_ = 0;
};

}  // namespace pelko
