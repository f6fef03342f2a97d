// The door's view of the disk. Paths arrive as the door holds them (DOS form
// "C:\PCB\USERS" or Linux form, usually upper-cased by the configuration
// reader); the real implementation maps the drive, turns '\' into '/', and
// looks every component up without regard to case, as DOS did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"

namespace pelko {

/// How a file is opened; mirrors the door's R / W operations plus append.
enum class OpenOp {
  kRead,          // existing file, read only
  kReadWrite,     // existing file, read and write, nothing truncated
  kCreate,        // create, or truncate an existing file; read and write
  kAppend,        // existing file, writes go to its end
  kAppendCreate,  // as kAppend, but a missing file is created (never truncated)
};

/// One open file. A failed call fills *err with the DOS error number (2 file
/// not found, 3 path not found, 4 too many open files, 5 access denied, 8 not
/// enough memory; anything else its own number) and the system's reason.
class File {
 public:
  virtual ~File() = default;
  /// Reads up to n bytes; returns the count (0 at end) or -1 with *err set.
  virtual long Read(void* buf, size_t n, Error* err) = 0;
  /// Writes n bytes; returns false with *err set when not all were written.
  virtual bool Write(const void* buf, size_t n, Error* err) = 0;
  /// Positions at the 0-based byte offset.
  virtual bool Seek(int64_t offset, Error* err) = 0;
  virtual int64_t Tell() = 0;
  virtual int64_t Size() = 0;
  /// Cuts the file at its current position (a DOS zero-byte write).
  virtual bool Truncate(Error* err) = 0;
  /// Tries once, without waiting, to lock bytes [start, start + len) (len
  /// 0: from start to the end, however far the file grows), exclusive for a
  /// writer or shared for a reader. Returns false with *err set: Dos is
  /// kDosLockViolation while another holds a lock in the way. One lock at a
  /// time; Unlock releases it (closing the file does too).
  virtual bool TryLock(int64_t start, int64_t len, bool exclusive, Error* err) = 0;
  virtual void Unlock() = 0;
};

/// DOS "lock violation": another program holds a lock in the way.
constexpr int kDosLockViolation = 33;
/// DOS "sharing violation".
constexpr int kDosSharingViolation = 32;

/// One entry of a directory search.
struct DirEntry {
  std::string Name;  // as on disk
  int64_t Size = 0;
  int64_t ModifiedTime = 0;  // seconds since the epoch, local time
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens the named file; nullptr with *err set on failure.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenOp op, Error* err) = 0;
  virtual bool Erase(const std::string& path, Error* err) = 0;
  virtual bool Rename(const std::string& from, const std::string& to, Error* err) = 0;
  /// True for a regular file whose name does not start with '.'.
  virtual bool FileExists(const std::string& path) = 0;
  /// Size of a regular file, or -1.
  virtual int64_t FileSize(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  /// Regular files (not starting with '.') of a directory.
  virtual std::vector<DirEntry> ListDirectory(const std::string& dir) = 0;
  /// The real on-disk path for a door path: drive mapped, separators turned,
  /// existing components matched case-insensitively, the rest kept as given.
  virtual std::string Resolve(const std::string& path) = 0;
};

class Programs;

/// The real disk, with PELKO_DRIVE_<X> looked up in env's environment (env
/// must outlive the disk).
std::unique_ptr<FileSystem> MakePosixFileSystem(Programs& env);
/// The real disk, with the drives of the door process's own environment.
std::unique_ptr<FileSystem> MakePosixFileSystem();

}  // namespace pelko
