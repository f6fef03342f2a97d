// What a scripted caller or sysop types, in either of two ways: batches, one
// made visible each time the door goes idle waiting for input, so that the
// flush before a prompt cannot swallow the answer to it; or bytes due at set
// moments of a test clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace pelko {

class ScriptedInput {
 public:
  /// A batch, visible once the door next goes idle with nothing left to read.
  void Add(const std::string& batch) { batches_.push_back(batch); }
  /// Bytes visible from monotonic time ms on.
  void At(int64_t ms, const std::string& bytes) { due_[ms] += bytes; }
  /// Bytes visible at once.
  void Now(const std::string& bytes) { current_ += bytes; }
  /// The next visible byte at monotonic time now, or -1.
  int Next(int64_t now) {
    while (current_.empty() && !due_.empty() && due_.begin()->first <= now) {
      current_ = due_.begin()->second;
      due_.erase(due_.begin());
    }
    if (current_.empty()) return -1;
    const int ch = static_cast<unsigned char>(current_.front());
    current_.erase(0, 1);
    return ch;
  }
  /// Visible bytes not read yet.
  bool Waiting() const { return !current_.empty(); }
  size_t Unread() const { return current_.size(); }
  /// The door is idle: the next batch shows once the last is used up. True
  /// when one did.
  bool Idle() {
    if (!current_.empty() || batches_.empty()) return false;
    current_ = batches_.front();
    batches_.pop_front();
    return true;
  }
  bool Done() const { return current_.empty() && batches_.empty() && due_.empty(); }

 private:
  std::deque<std::string> batches_;
  std::map<int64_t, std::string> due_;
  std::string current_;
};

}  // namespace pelko
