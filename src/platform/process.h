// Running child programs (the protocol driver, the sysop's shell) and ending
// the door itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"

namespace pelko {

/// Where a child's standard input and output go.
struct ChildIo {
  int StdinFd = -1;   // -1: inherit the door's own
  int StdoutFd = -1;  // -1: inherit the door's own
  int StderrFd = -1;  // -1: inherit; -2: /dev/null
  /// Asked every few milliseconds while the child runs: true when the
  /// caller has gone, and the child with it (the carrier, say). A hang-up
  /// signal ends the child without asking.
  std::function<bool()> Abandon;
  /// When set, the last kErrorTail bytes the child wrote to its standard
  /// error are kept here (for the log of a run that failed); what it writes
  /// still goes where StderrFd says.
  std::string* ErrorTail = nullptr;
};

/// How much of a child's standard error ChildIo::ErrorTail keeps.
constexpr size_t kErrorTail = 1024;

class Programs {
 public:
  virtual ~Programs() = default;
  /// Starts program with args (never through a shell) in a process group
  /// of its own and waits for it. Returns true and the DOS-style exit code
  /// word (status in the low byte; high byte 0 normal end, 1 ended by
  /// SIGINT, 2 by another signal), or false with *err set when it could
  /// not be started. Once a hang-up signal arrives or io.Abandon
  /// says so, the group is sent SIGTERM and SIGHUP, and SIGKILL after a
  /// short grace; Run returns when the child has ended.
  virtual bool Run(const std::string& program, const std::vector<std::string>& args,
                   const ChildIo& io, int* exit_word, Error* err) = 0;
  /// Ends the process. The test double unwinds instead, so a test can look
  /// at what a fatal stop left behind.
  [[noreturn]] virtual void Exit(int code) = 0;
  /// An environment variable, empty when unset.
  virtual std::string GetEnv(const std::string& name) = 0;
  /// Sets an environment variable for the programs started after it.
  virtual void SetEnv(const std::string& /*name*/, const std::string& /*value*/) {}
};

std::unique_ptr<Programs> MakePosixPrograms();

}  // namespace pelko
