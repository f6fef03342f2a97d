// A caller on a captured line, for tests: what the door sends is kept, and
// what the caller types arrives one batch at a time, each batch only once
// the door waits for a key, so the flush before a prompt cannot swallow it.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/line.h"

namespace pelko {

/// What the caller has typed and received; kept apart from the line, which
/// a fatal stop closes and destroys.
struct ScriptedCaller {
  std::deque<std::string> Batches;
  std::string Current;
  /// Typed as soon as the door has sent Trigger (a Ctrl-K mid-listing).
  std::string Trigger, Triggered;
  std::string Sent;
  bool Carrier = true;
  int IdleWaits = 0;
  /// Idle waits with nothing left to type before OutOfScript is thrown;
  /// 0: never (the door's own watchdogs end the wait).
  int MaxIdleWaits = 100000;
  /// What the line hands a child program as its standard input and output.
  int Handle = 7;
};

/// Thrown when the door waits for typing the script does not have.
struct OutOfScript {};

class ScriptedCallerLine : public Line {
 public:
  explicit ScriptedCallerLine(std::shared_ptr<ScriptedCaller> side) : s_(std::move(side)) {}
  long Read(unsigned char* buf, size_t n) override {
    if (!s_->Carrier) return -1;
    if (!s_->Trigger.empty() && s_->Sent.find(s_->Trigger) != std::string::npos) {
      s_->Current += s_->Triggered;
      s_->Trigger.clear();
    }
    size_t k = 0;
    while (k < n && !s_->Current.empty()) {
      buf[k++] = static_cast<unsigned char>(s_->Current[0]);
      s_->Current.erase(0, 1);
    }
    return static_cast<long>(k);
  }
  long Write(const unsigned char* buf, size_t n) override {
    if (!s_->Carrier) return -1;
    s_->Sent.append(reinterpret_cast<const char*>(buf), n);
    return static_cast<long>(n);
  }
  // Only the door's key wait calls this, never the flush before a prompt.
  void WaitReadable(int) override {
    if (s_->Current.empty() && !s_->Batches.empty()) {
      s_->Current = s_->Batches.front();
      s_->Batches.pop_front();
      s_->IdleWaits = 0;
    } else if (s_->Current.empty() && s_->MaxIdleWaits > 0 && ++s_->IdleWaits > s_->MaxIdleWaits) {
      throw OutOfScript{};
    }
  }
  bool CarrierPresent() override { return s_->Carrier; }
  bool ClearToSend() override { return true; }
  bool DataSetReady() override { return true; }
  void Close(bool) override {}
  int NativeHandle() override { return s_->Handle; }
  void Configure(const LineSettings&) override {}

 private:
  std::shared_ptr<ScriptedCaller> s_;
};

}  // namespace pelko
