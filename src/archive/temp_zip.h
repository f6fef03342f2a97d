// The temporary ZIP the copy command builds: ZIP entries copied as stored
// (their compressed bytes and CRCs untouched), members of other formats
// decoded and stored deflated. libzip writes nothing until Finish, and a
// Finish that fails or is cancelled leaves no file behind.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "platform/file_system.h"

namespace pelko {

class TempZip {
 public:
  /// Reopen gives a fresh reader on the source archive, for the decoding
  /// pass of members added with AddDecoded.
  TempZip(FileSystem& fs, const std::string& path,
          std::function<std::unique_ptr<ArchiveReader>()> reopen);
  ~TempZip();
  TempZip(const TempZip&) = delete;
  TempZip& operator=(const TempZip&) = delete;

  /// False (with *why) when the archive cannot be begun, libzip missing
  /// included.
  bool Start(Error* why);
  /// Entry `index` of the ZIP open in zipHandle (the ZIP reader's libzip
  /// archive), copied still compressed. False (with *why) when it cannot be added.
  bool AddStored(void* zipHandle, int64_t index, Error* why);
  /// Member `index` of the source (as ArchiveReader::Index counts), decoded
  /// when Finish runs and stored deflated.
  bool AddDecoded(const ArchiveMember& m, int64_t index, Error* why);
  int Count() const { return count_; }
  /// Writes the archive. `cancel` is asked now and then while it runs; true
  /// stops the copy. False, with no file left and *why set, on any failure.
  bool Finish(const std::function<bool()>& cancel, Error* why);

  struct DecodePass;

 private:
  FileSystem& fs_;
  std::string path_;
  void* za_ = nullptr;
  int count_ = 0;
  std::unique_ptr<DecodePass> pass_;
};

}  // namespace pelko
