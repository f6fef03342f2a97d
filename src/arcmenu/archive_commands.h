// The selected archive opened once, its format found once, and V, R and E
// over its reader, one set for every format (ARC, ZIP, LZH, 7z and the
// rest); arc_commands.h opens the file here and hands it on.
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
  long Read(void* buf, size_t n, Error* err) override;
  bool Write(const void* buf, size_t n, Error* err) override { return f_->Write(buf, n, err); }
  bool Seek(int64_t offset, Error* err) override { return f_->Seek(offset, err); }
  int64_t Tell() override { return f_->Tell(); }
  int64_t Size() override { return f_->Size(); }
  bool Truncate(Error* err) override { return f_->Truncate(err); }
  bool TryLock(int64_t start, int64_t len, bool exclusive, Error* err) override {
    return f_->TryLock(start, len, exclusive, err);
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

/// Opens dir + name for reading and finds its format; the reader's hooks
/// are the door's. False when it cannot be opened.
bool OpenSelectedArchive(Door& d, const std::string& dir, const std::string& name,
                         OpenedArchive* o);

/// V, R and E on the opened archive.
void ArchiveView(Door& d, OpenedArchive& o, const std::string& name, std::string& rest);
void ArchiveRead(Door& d, OpenedArchive& o, const std::string& name, std::string& rest);
/// True when the temporary archive (an ARC from an ARC, else a ZIP) was
/// written with at least one member.
bool ArchiveCopy(Door& d, OpenedArchive& o, const std::string& name, std::string& rest);

}  // namespace pelko
