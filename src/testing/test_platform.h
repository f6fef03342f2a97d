// Test doubles for the programs, disk and printer seams: a Programs whose
// Exit unwinds, a disk that fails on request, and a printer that records.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/printer.h"
#include "platform/process.h"

namespace pelko {

/// Thrown by TestPrograms::Exit, so a test sees the code and what was left.
struct TestExit {
  int Code = 0;
};

/// One call of TestPrograms::Run.
struct ProgramCall {
  std::string Program;
  std::vector<std::string> Args;
  ChildIo Io;
};

/// What a scripted Run answers.
struct ProgramResult {
  bool Started = true;
  int ExitWord = 0;
  int DosError = 0;
};

class TestPrograms : public Programs {
 public:
  /// Records the call and returns the next scripted result (started, exit
  /// word 0 once the script is used up). OnRun, when set, runs first, as the
  /// child would (e.g. to write a result file).
  bool Run(const std::string& program, const std::vector<std::string>& args, const ChildIo& io,
           int* exit_word, Error* err) override;
  [[noreturn]] void Exit(int code) override;
  std::string GetEnv(const std::string& name) override;

  std::map<std::string, std::string> Env;
  std::vector<ProgramResult> Script;
  std::vector<ProgramCall> Calls;
  std::function<void(const ProgramCall&)> OnRun;

 private:
  size_t next_ = 0;
};

/// A disk that passes everything to another one, except the faults asked
/// for. Paths are compared after resolution, so "C:\X\LOG" and "/x/log"
/// name the same fault.
class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem* inner) : inner_(inner) {}
  /// Opens of path fail with err; count < 0: always, else that many times.
  void FailOpen(const std::string& path, int err, int count = -1);
  /// Reads, writes, seeks or cuts through files of path (opened from now
  /// on) fail with err; a cut fails with the write error too.
  void FailRead(const std::string& path, int err);
  void FailWrite(const std::string& path, int err);
  void FailSeek(const std::string& path, int err);
  void FailTruncate(const std::string& path, int err);
  /// Files of path (opened from now on) are never locked: Lock and Unlock
  /// do nothing, as on a disk without locks.
  void FailLock(const std::string& path);
  /// The first attempts lock attempts on each file of path find another
  /// program's lock in the way.
  void BusyLock(const std::string& path, int attempts);
  /// The disk under path fills after room more bytes: the write that
  /// crosses it writes what fits, then fails with err (as ENOSPC does).
  void ShortWrite(const std::string& path, int64_t room, int err = 28);
  /// Erasing path, or renaming path to anything, fails with err.
  void FailErase(const std::string& path, int err);
  void FailRename(const std::string& from, int err);
  void Clear();
  /// Open attempts made on path so far.
  int OpenAttempts(const std::string& path);

  std::unique_ptr<File> Open(const std::string& path, OpenOp op, Error* err) override;
  bool Erase(const std::string& path, Error* err) override;
  bool Rename(const std::string& from, const std::string& to, Error* err) override;
  bool FileExists(const std::string& path) override { return inner_->FileExists(path); }
  int64_t FileSize(const std::string& path) override { return inner_->FileSize(path); }
  bool DirectoryExists(const std::string& path) override { return inner_->DirectoryExists(path); }
  std::vector<DirEntry> ListDirectory(const std::string& dir) override {
    return inner_->ListDirectory(dir);
  }
  std::string Resolve(const std::string& path) override { return inner_->Resolve(path); }

 private:
  struct Fault {
    int OpenErr = 0;
    int OpenCount = 0;  // < 0: always
    int ReadErr = 0;
    int WriteErr = 0;
    int SeekErr = 0;
    int TruncateErr = 0;
    bool NoLock = false;
    int BusyLocks = 0;
    std::shared_ptr<int64_t> Room;
    int ShortWriteErr = 0;
    int EraseErr = 0;
    int RenameErr = 0;
    int Attempts = 0;
  };
  FileSystem* inner_;
  std::map<std::string, Fault> faults_;
};

/// A fresh directory under the system's temporary directory, removed with
/// everything in it at the end of its scope.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  /// Path + "/" + rel.
  std::string At(const std::string& rel) const;
  /// Writes bytes to rel, making its directories.
  void Put(const std::string& rel, const std::string& bytes) const;
  /// The bytes of rel; "(missing)" when there is no such file.
  std::string Get(const std::string& rel) const;
  std::string Path;
};

/// A printer that keeps what it was sent, per port; while Status is not 0
/// every Print answers Status and keeps nothing.
class TestPrinter : public Printer {
 public:
  int Print(int port, const std::string& text) override;
  int Status = 0;
  std::map<int, std::string> Printed;
};

}  // namespace pelko
