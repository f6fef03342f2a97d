// A door for the page, chat and shell tests: a remote caller on a scripted
// line and a sysop at a scripted console, both typing at set moments of a
// test clock that moves only while the door waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "console/date_time.h"
#include "console/status_line.h"
#include "testing/door_builder.h"

namespace pelko {
namespace sysop_testing {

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
class SysopDoor : public DoorBuilder {
 public:
  SysopDoor() {
    Term.Clock = &Clock;
    Side.Clock = &Clock;
    Build();
    T0 = Clock.MonotonicMs();
    Clock.Limit = T0 + 4 * 3600 * 1000;
    OpenCallerLine();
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
  ScriptedTerminal& Console = Term;
  ScriptedCaller* const Caller = &Side;
  int64_t T0 = 0;

 private:
  size_t taken_ = 0;
};

}  // namespace sysop_testing
}  // namespace pelko
