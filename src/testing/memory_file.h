// An in-memory File for tests and for decoding buffers already in memory.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace pelko {

// Serves reads and writes from one string through a single position that both advance, so a read
// after a write starts where the write ended. The failure switches make Read or Write report
// DosError(5) before data or position change.
class MemoryFile : public File {
 public:
  explicit MemoryFile(std::string bytes = {}) : data_(std::move(bytes)) {}
  long Read(void* buf, size_t n, Error* err) override {
    if (fail_reads_) {
      *err = DosError(5);
      return -1;
    }
    // Seek may leave the position past the end; returning here keeps the subtraction below from
    // wrapping.
    if (pos_ >= static_cast<int64_t>(data_.size())) return 0;
    size_t k = std::min(n, data_.size() - static_cast<size_t>(pos_));
    std::memcpy(buf, data_.data() + pos_, k);
    pos_ += static_cast<int64_t>(k);
    return static_cast<long>(k);
  }
  bool Write(const void* buf, size_t n, Error* err) override {
    if (fail_writes_) {
      *err = DosError(5);
      return false;
    }
    // In append mode an earlier Seek does not choose where the bytes land.
    if (append_) pos_ = static_cast<int64_t>(data_.size());
    // A gap is filled with zero bytes: 3 bytes held, position 5, writing 2 gives size 7.
    if (data_.size() < static_cast<size_t>(pos_) + n) data_.resize(static_cast<size_t>(pos_) + n);
    std::memcpy(data_.data() + pos_, buf, n);
    pos_ += static_cast<int64_t>(n);
    return true;
  }
  bool Seek(int64_t offset, Error* err) override {
    pos_ = offset;
    return true;
  }
  int64_t Tell() override { return pos_; }
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  bool Truncate(Error* err) override {
    // Cuts at the current position, or grows with zero bytes when that lies past the end.
    data_.resize(static_cast<size_t>(pos_));
    return true;
  }
  bool TryLock(int64_t, int64_t, bool, Error*) override { return true; }
  void Unlock() override {}

  const std::string& Bytes() const { return data_; }
  void FailReads(bool f) { fail_reads_ = f; }
  void FailWrites(bool f) { fail_writes_ = f; }
  void SetAppend(bool a) { append_ = a; }

 private:
  std::string data_;
  int64_t pos_ = 0;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
  bool append_ = false;
};

}  // namespace pelko
