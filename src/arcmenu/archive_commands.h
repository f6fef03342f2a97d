// The selected archive opened once, its format found once, and V, R and E
// for the formats a library reads (ZIP, LZH, 7z and the rest); the ARC
// commands (arc_commands.h) open the file here and hand it on when it
// holds something other than an ARC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "platform/file_system.h"

namespace pelko {

struct Door;

// The archive as the readers read it: while Stop is set, every read asks
// it first, and once it says stop every read fails. libzip writes a whole
// entry between its own cancel checks; this is how a long copy still sees
// the abort keys and the watchdogs.
class WatchedFile : public File {
 public:
  explicit WatchedFile(std::unique_ptr<File> f) : f_(std::move(f)) {}
  long Read(void* buf, size_t n, int* err) override;
  bool Write(const void* buf, size_t n, int* err) override { return f_->Write(buf, n, err); }
  bool Seek(int64_t offset, int* err) override { return f_->Seek(offset, err); }
  int64_t Tell() override { return f_->Tell(); }
  int64_t Size() override { return f_->Size(); }
  bool Truncate(int* err) override { return f_->Truncate(err); }
  int TryLock(int64_t start, int64_t len, bool exclusive) override {
    return f_->TryLock(start, len, exclusive);
  }
  void Unlock() override { f_->Unlock(); }

  std::function<bool()> Stop;
  bool Stopped = false;
  int64_t BytesRead = 0;

 private:
  std::unique_ptr<File> f_;
};

/// The selected file, opened once, and what it holds.
struct OpenedArchive {
  std::unique_ptr<WatchedFile> F;
  DetectedArchive A;
};

/// Opens dir + name for reading and finds its format. False when it cannot
/// be opened.
bool OpenSelectedArchive(Door& d, const std::string& dir, const std::string& name,
                         OpenedArchive* o);

/// Where R's decoded bytes go: Start before each member, Put for each block
/// (the ARC read's own output rules, byte by byte, until goOn is cleared or
/// a watchdog trips).
struct ArchiveTextSink {
  std::function<void()> Start;
  std::function<void(const uint8_t* p, size_t n, bool& pause, bool& goOn)> Put;
};

/// V, R and E on an archive with a reader (o.A.Reader set).
void ArchiveView(Door& d, OpenedArchive& o, const std::string& name, std::string& rest);
void ArchiveRead(Door& d, OpenedArchive& o, const std::string& name, std::string& rest,
                 const ArchiveTextSink& sink);
/// True when the temporary ZIP was written with at least one member.
bool ArchiveCopy(Door& d, OpenedArchive& o, const std::string& name, std::string& rest);

}  // namespace pelko
