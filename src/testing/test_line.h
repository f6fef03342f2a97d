// A caller on a scripted line, for tests: what the door sends is kept, what
// the caller types comes from a script (in batches or at set times), and the
// far side's modem lines and room are the test's to set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/line.h"
#include "testing/scripted_input.h"
#include "testing/test_clock.h"

namespace pelko {

/// Thrown when the door waits for typing the script does not have.
struct OutOfScript {};

/// The far side of the line; kept apart from the line, which a fatal stop
/// closes and destroys, so a test can read it afterwards.
struct ScriptedCaller {
  ScriptedInput Typing;
  /// Typed as soon as the door has sent Trigger (a Ctrl-K mid-listing).
  std::string Trigger, Triggered;
  std::string Sent;
  /// Bytes the far side still takes before it is full.
  size_t Room = SIZE_MAX;
  bool Carrier = true, Cts = true;
  /// The far side has gone: reads and writes fail, carrier is lost.
  bool Gone = false;
  /// A serial port, whose bytes come at the line's pace; false plays a
  /// pseudo-terminal or socket.
  bool Timed = false;
  /// The kernel's output queue: written and not yet taken by the far side;
  /// -1 where the kernel keeps no count.
  long Queued = 0;
  /// Written bytes stay in that queue until the test empties it; otherwise
  /// the far side takes them at once.
  bool QueueKept = false;
  /// Timed typing is read against this clock, and a wait for input moves it.
  TestClock* Clock = nullptr;
  /// When set, a wait for input calls this instead (a fixture that moves
  /// time and every script together).
  std::function<void(int)> OnIdle;
  /// Called with the size of every write the far side takes.
  std::function<void(size_t)> OnWrite;
  /// Idle waits with nothing left to type before OutOfScript is thrown;
  /// 0: never (the door's own watchdogs end the wait).
  int MaxIdleWaits = 0;
  int IdleWaits = 0;
  /// What the line hands a child program as its standard input and output.
  int Handle = -1;
  int Loans = 0, LoansEnded = 0;  // Lend calls, and loans given back
  bool Echo = true;               // the caller's side wants the door's echo
  TerminalInfo Terminal;
  LineSettings Settings;
  int Configures = 0, Opens = 0, Closes = 0;
  bool Closed = false, HungUp = false;
};

class ScriptedLine : public Line {
 public:
  explicit ScriptedLine(ScriptedCaller* side) : s_(side) {}
  long Read(unsigned char* buf, size_t n) override {
    if (s_->Gone || !s_->Carrier) return -1;
    if (!s_->Trigger.empty() && s_->Sent.find(s_->Trigger) != std::string::npos) {
      s_->Typing.Now(s_->Triggered);
      s_->Trigger.clear();
    }
    const int64_t now = s_->Clock != nullptr ? s_->Clock->MonotonicMs() : 0;
    size_t k = 0;
    int ch;
    while (k < n && (ch = s_->Typing.Next(now)) >= 0) buf[k++] = static_cast<unsigned char>(ch);
    return static_cast<long>(k);
  }
  long Write(const unsigned char* buf, size_t n) override {
    if (s_->Gone || !s_->Carrier) return -1;
    const size_t k = n < s_->Room ? n : s_->Room;
    s_->Sent.append(reinterpret_cast<const char*>(buf), k);
    s_->Room -= k;
    if (s_->QueueKept && s_->Queued >= 0) s_->Queued += static_cast<long>(k);
    if (s_->OnWrite) s_->OnWrite(k);
    return static_cast<long>(k);
  }
  // Only the door's key wait calls this, never the flush before a prompt.
  void WaitReadable(int ms) override {
    if (s_->OnIdle) {
      s_->OnIdle(ms);
      return;
    }
    if (s_->Clock != nullptr) s_->Clock->Advance(ms);
    if (s_->Typing.Idle()) {
      s_->IdleWaits = 0;
    } else if (!s_->Typing.Waiting() && s_->MaxIdleWaits > 0 &&
               ++s_->IdleWaits > s_->MaxIdleWaits) {
      throw OutOfScript{};
    }
  }
  bool CarrierPresent() override { return s_->Carrier && !s_->Gone; }
  bool ClearToSend() override { return s_->Cts; }
  bool DataSetReady() override { return true; }
  void Close(bool hang_up) override {
    ++s_->Closes;
    s_->Closed = true;
    s_->HungUp = hang_up;
  }
  LineLoan Lend() override {
    ++s_->Loans;
    return LineLoan(s_->Handle, [s = s_] { ++s->LoansEnded; });
  }
  bool EchoWanted() override { return s_->Echo; }
  TerminalInfo CallerTerminal() override { return s_->Terminal; }
  bool CharacterTimed() override { return s_->Timed; }
  long OutputQueued() override { return s_->Queued; }
  void Configure(const LineSettings& s) override {
    s_->Settings = s;
    ++s_->Configures;
  }

 private:
  ScriptedCaller* s_;
};

}  // namespace pelko
