// A door for the page, chat and shell tests: a remote caller on a captured
// line and a sysop at a scripted console, both typing at set moments of a
// test clock that moves only while the door waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "console/clock.h"
#include "console/door_setup.h"
#include "console/status_line.h"
#include "core/door.h"
#include "platform/line.h"
#include "testing/test_clock.h"
#include "testing/test_line.h"
#include "testing/test_platform.h"

namespace pelko {
namespace sysop_testing {

/// Bytes that arrive at given moments (milliseconds of the monotonic clock).
class TimedInput {
 public:
  void At(int64_t ms, const std::string& bytes) { due_[ms] += bytes; }
  int Next(int64_t now) {
    while (pending_.empty() && !due_.empty() && due_.begin()->first <= now) {
      pending_ = due_.begin()->second;
      due_.erase(due_.begin());
    }
    if (pending_.empty()) return -1;
    const int ch = static_cast<unsigned char>(pending_[0]);
    pending_.erase(0, 1);
    return ch;
  }
  bool Empty() const { return pending_.empty() && due_.empty(); }

 private:
  std::map<int64_t, std::string> due_;
  std::string pending_;
};

class TimedConsole : public Terminal {
 public:
  explicit TimedConsole(TestClock* clock) : clock_(clock) {}
  bool Interactive() override { return Console; }
  void Render(const ScreenImage&) override {}
  int ReadKey() override { return Keys.Next(clock_->MonotonicMs()); }
  void Bell() override { ++Bells; }
  void Suspend() override { ++Suspends; }
  void Resume() override { ++Resumes; }
  void Finish(const ScreenImage&) override {}
  int ErrorFd() override { return -1; }

  TimedInput Keys;
  bool Console = true;
  int Bells = 0, Suspends = 0, Resumes = 0;

 private:
  TestClock* clock_;
};

/// A sysop key: the zero byte, then the PC scan code.
inline std::string Ext(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}
using scan::kF10;
using scan::kF5;

/// One caller-log line as written: 62 characters and CR LF.
inline std::string LogLine(const std::string& text) {
  std::string s = text.substr(0, 62);
  s.resize(62, ' ');
  return s + "\r\n";
}

/// A remote call at 10:00:00 by JOHN, with an hour allowed.
class SysopDoor {
 public:
  SysopDoor() : Console(&Clock) {
    Disk = MakePosixFileSystem();
    Platform sys;
    sys.Files = Disk.get();
    sys.Time = &Clock;
    sys.Progs = &Progs;
    sys.Term = &Console;
    sys.Prn = &Printer;
    InitDoor(D, sys);
    T0 = Clock.MonotonicMs();
    Clock.Limit = T0 + 4 * 3600 * 1000;
    Side.Clock = &Clock;
    ComSetupBuffers(D.Com, 1024, 1024, 0, 0, 0);
    ComOpen(D.Com, std::make_unique<ScriptedLine>(&Side), 1, 2400, 'N', 8, 1);
    D.Exchange.LocalMode = false;
    D.Exchange.DisplayOn = true;
    D.Exchange.FirstName = "JOHN";
    D.Exchange.FullName = "JOHN DOE";
    D.Exchange.LogonTimeText = "10:00";
    D.Exchange.LogonSeconds = SecondsSinceMidnight(D);
    D.Exchange.SecondsAllowed = 3600;
    D.Board.SysopName = "THE SYSOP";
    D.Board.CallerLogDir = Dir.Path + "/";
    D.Board.CallerLogName = "CALLER";
    LocalSetWindow(D.Screen, 1, 1, 80, 23);
    BuildStatusPages(D);
  }

  /// What the caller types, ms after the start.
  void CallerAt(int64_t ms, const std::string& bytes) { Caller->Typing.At(T0 + ms, bytes); }
  /// What the sysop types at the console, ms after the start.
  void SysopAt(int64_t ms, const std::string& keys) { Console.Keys.At(T0 + ms, keys); }
  /// Runs probe once the clock has reached ms after the start.
  void ProbeAt(int64_t ms, std::function<void()> probe) { Clock.At(T0 + ms, std::move(probe)); }
  int64_t Elapsed() const { return const_cast<TestClock&>(Clock).MonotonicMs() - T0; }

  /// What the caller received since the last call.
  std::string Take() {
    ComService(D.Com);
    std::string s = Caller->Sent.substr(taken_);
    taken_ = Caller->Sent.size();
    return s;
  }
  std::string Log() const { return Dir.Get("CALLER"); }
  /// The screen row's text with trailing blanks cut.
  std::string Row(int row) const {
    std::string r = LocalRowText(D.Screen, row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }

  TempDir Dir;
  TestClock Clock;
  TimedConsole Console;
  TestPrograms Progs;
  TestPrinter Printer;
  std::unique_ptr<FileSystem> Disk;
  ScriptedCaller Side;
  ScriptedCaller* Caller = &Side;
  int64_t T0 = 0;
  Door D;

 private:
  size_t taken_ = 0;
};

}  // namespace sysop_testing
}  // namespace pelko
