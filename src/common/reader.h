// The one buffered byte reader of the door: item files, displayed text files,
// DIR files and ARC archives are all read through it in 512-byte blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"

namespace pelko {

struct Reader {
  File* ReaderFile = nullptr;  // assigned and opened by the caller
  uint8_t ReaderBuffer[512] = {};
  int16_t ReaderCount = 0;
  uint16_t ReaderPos = 1;  // 1-based
  bool ReaderAtEnd = true;
  int16_t ItemCounter = 1;
  /// Ends the door with a message; never returns. The door's fatal stop for
  /// the code that holds a reader but no door: the reader itself and the
  /// ARC code, kept free of the door for its fuzzers.
  std::function<void(const std::string&)> Fatal;
  /// Name of the file, for the run-time I/O check's message.
  std::string FileName;
};

/// Ends the run through r's fatal hook.
[[noreturn]] void ReaderFatal(Reader& r, const std::string& message);
/// Binds the reader to an open file and reads the first block.
void ReaderStart(Reader& r, File* f, const std::string& name);
/// A reader lent to a file for a scope: started on it at once, and bound to
/// no file (at its end) when the loan ends, however the scope is left, so
/// that a reader never keeps a file its owner has closed. Declare the loan
/// after the file it reads.
class ReaderLoan {
 public:
  ReaderLoan(Reader& r, File* f, const std::string& name);
  ~ReaderLoan();
  ReaderLoan(const ReaderLoan&) = delete;
  ReaderLoan& operator=(const ReaderLoan&) = delete;

 private:
  explicit ReaderLoan(Reader& r) : r_(r) {}
  Reader& r_;
};
void ReaderFill(Reader& r);
/// How many of the block's bytes ReaderGetByte hands out before it reads
/// the next block, and where they are.
inline size_t ReaderHeld(const Reader& r) {
  return r.ReaderAtEnd ? 0 : static_cast<size_t>(r.ReaderCount - r.ReaderPos + 1);
}
inline const uint8_t* ReaderNext(const Reader& r) {
  return &r.ReaderBuffer[r.ReaderPos - 1];
}
/// Steps past n of the held bytes (n <= ReaderHeld), as n ReaderGetByte
/// calls would.
inline void ReaderSkip(Reader& r, size_t n) {
  if (n == 0) return;
  if (r.ReaderPos + n > static_cast<size_t>(r.ReaderCount)) {
    ReaderFill(r);
  } else {
    r.ReaderPos = static_cast<uint16_t>(r.ReaderPos + n);
  }
}
/// Next byte; 0 once the file has ended.
inline uint8_t ReaderGetByte(Reader& r) {
  if (r.ReaderAtEnd) return 0;
  uint8_t b = r.ReaderBuffer[r.ReaderPos - 1];
  if (r.ReaderPos >= static_cast<uint16_t>(r.ReaderCount)) {
    ReaderFill(r);
  } else {
    ++r.ReaderPos;
  }
  return b;
}
void ReaderGetBytes(Reader& r, void* buf, int n);
/// Where a seek's offset counts from.
enum class SeekFrom {
  kStart,     // a 1-based position in the file
  kNextByte,  // a skip from the next unread byte
};
void ReaderSeek(Reader& r, int32_t offset, SeekFrom origin);
/// 0-based file offset of the next unread byte.
int64_t ReaderOffset(Reader& r);
/// Item n of the open item file (PCBOARD.DAT, CNAMES); name is for messages.
std::string ReadItem(Reader& r, const std::string& name, int16_t n);

}  // namespace pelko
