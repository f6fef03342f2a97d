// The real disk. Door paths come in DOS form ("C:\PCB\MAIN\USERS") or Linux
// form, usually upper-cased by the configuration reader, so every component
// is looked up as DOS would: as written first, then without regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "platform/file_system.h"
#include "platform/process.h"

namespace pelko {

int DosErrorFromErrno(int e) {
  switch (e) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case ENOMEM:
      return 8;
    default:
      return e;
  }
}

std::string DosErrorText(int dos_error) {
  switch (dos_error) {
    case 0:
      return "no error";
    case 2:
    case 3:
      return std::strerror(ENOENT);
    case 4:
      return std::strerror(EMFILE);
    case 5:
      return std::strerror(EACCES);
    case 8:
      return std::strerror(ENOMEM);
    case 29:
      return "Write fault";
    case kDosSharingViolation:
    case kDosLockViolation:
      return "Locked by another program";
    default:
      return std::strerror(dos_error);
  }
}

namespace {

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t n = a.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (y == 0) return false;
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return b[n] == 0;
}

bool PathExists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of an entry of dir that equals name without regard to case;
// empty when there is none. Several candidates: the first in byte order, so
// the choice does not depend on the directory's order.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return std::string();
  std::string best;
  while (struct dirent* e = readdir(d)) {
    if (SameIgnoringCase(name, e->d_name) && (best.empty() || best > e->d_name)) best = e->d_name;
  }
  closedir(d);
  return best;
}

std::string LastComponent(const std::string& path) {
  size_t k = path.find_last_of('/');
  return k == std::string::npos ? path : path.substr(k + 1);
}

std::string ParentOf(const std::string& path) {
  size_t k = path.find_last_of('/');
  if (k == std::string::npos) return ".";
  if (k == 0) return "/";
  return path.substr(0, k);
}

// Locks are taken twice over, so that every other program sees them
// whichever kind it uses: a POSIX byte-range lock (owned by the open file,
// not the process, so two files of the door never undo each other's locks;
// this is the kind a network file system carries between hosts) and the
// whole-file flock that other doors and tools on the board take.
class PosixFile : public File {
 public:
  PosixFile(int fd, bool read_only) : fd_(fd), read_only_(read_only) {}
  ~PosixFile() override {
    Unlock();
    close(fd_);
  }

  // A file opened only for reading is read ahead in large pieces: the door
  // reads its text files a block of 512 bytes at a time, and a system call
  // per block would cost more than the block.
  long Read(void* buf, size_t n, Error* err) override {
    if (!read_only_ || n >= kReadAhead) {
      if (held_ != 0) return Take(buf, n);
      return ReadFd(buf, n, err);
    }
    if (held_ == 0) {
      ahead_.resize(kReadAhead);
      const long k = ReadFd(ahead_.data(), kReadAhead, err);
      if (k <= 0) return k;
      at_ = 0;
      held_ = static_cast<size_t>(k);
    }
    return Take(buf, n);
  }

  bool Write(const void* buf, size_t n, Error* err) override { return WriteAll(buf, n, err); }

  bool Seek(int64_t offset, Error* err) override {
    held_ = 0;
    if (lseek(fd_, offset, SEEK_SET) < 0) {
      *err = ErrnoError(errno);
      return false;
    }
    return true;
  }

  int64_t Tell() override {
    const int64_t at = lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? at : at - static_cast<int64_t>(held_);
  }

  int64_t Size() override {
    struct stat st;
    return fstat(fd_, &st) == 0 ? st.st_size : -1;
  }

  bool Truncate(Error* err) override {
    int64_t at = Tell();
    if (at < 0 || ftruncate(fd_, at) != 0) {
      *err = ErrnoError(errno);
      return false;
    }
    return true;
  }

  bool TryLock(int64_t start, int64_t len, bool exclusive, Error* err) override {
    if (locked_) Unlock();
    struct flock range = {};
    range.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = len;
    if (fcntl(fd_, F_OFD_SETLK, &range) != 0) {
      *err = LockError(errno);
      return false;
    }
    int rc;
    while ((rc = flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const int e = errno;
      range.l_type = F_UNLCK;
      fcntl(fd_, F_OFD_SETLK, &range);
      *err = LockError(e);
      return false;
    }
    locked_ = true;
    range_start_ = start;
    range_len_ = len;
    return true;
  }

  void Unlock() override {
    if (!locked_) return;
    locked_ = false;
    flock(fd_, LOCK_UN);
    struct flock range = {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = range_start_;
    range.l_len = range_len_;
    fcntl(fd_, F_OFD_SETLK, &range);
  }

 private:
  static constexpr size_t kReadAhead = 32768;

  long ReadFd(void* buf, size_t n, Error* err) {
    for (;;) {
      ssize_t k = read(fd_, buf, n);
      if (k >= 0) return static_cast<long>(k);
      if (errno == EINTR) continue;
      *err = ErrnoError(errno);
      return -1;
    }
  }

  long Take(void* buf, size_t n) {
    const size_t k = std::min(n, held_);
    std::memcpy(buf, ahead_.data() + at_, k);
    at_ += k;
    held_ -= k;
    return static_cast<long>(k);
  }

  bool WriteAll(const void* buf, size_t n, Error* err) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
      ssize_t k = write(fd_, p, n);
      if (k < 0) {
        if (errno == EINTR) continue;
        *err = ErrnoError(errno);
        return false;
      }
      if (k == 0) {
        *err = ErrnoError(ENOSPC);
        return false;
      }
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }

  static Error LockError(int e) {
    if (e == EAGAIN || e == EACCES || e == EWOULDBLOCK) return DosError(kDosLockViolation);
    return ErrnoError(e);
  }

  int fd_;
  bool read_only_;
  bool locked_ = false;
  int64_t range_start_ = 0, range_len_ = 0;
  std::vector<char> ahead_;  // read ahead: held_ bytes from at_ are the next
  size_t at_ = 0, held_ = 0;
};

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(Programs* env) : env_(env) {}

  std::unique_ptr<File> Open(const std::string& path, OpenOp op, Error* err) override {
    std::string real = Resolve(path);
    int flags = O_CLOEXEC;
    switch (op) {
      case OpenOp::kRead:
        flags |= O_RDONLY;
        break;
      case OpenOp::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenOp::kCreate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
      case OpenOp::kAppend:
        flags |= O_RDWR | O_APPEND;
        break;
      case OpenOp::kAppendCreate:
        flags |= O_RDWR | O_APPEND | O_CREAT;
        break;
    }
    int fd = open(real.c_str(), flags, 0666);
    if (fd < 0) {
      *err = DosError(ErrorFor(errno, real));
      return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // DOS opens no directories or devices as files.
      close(fd);
      *err = DosError(5);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd, op == OpenOp::kRead);
  }

  bool Erase(const std::string& path, Error* err) override {
    std::string real = Resolve(path);
    if (IsDirectory(real)) {
      *err = DosError(5);
      return false;
    }
    if (unlink(real.c_str()) != 0) {
      *err = DosError(ErrorFor(errno, real));
      return false;
    }
    return true;
  }

  bool Rename(const std::string& from, const std::string& to, Error* err) override {
    std::string src = Resolve(from);
    std::string dst = Resolve(to);
    // DOS refuses to rename onto an existing name; never replace a file.
    if (PathExists(dst)) {
      *err = DosError(5);
      return false;
    }
    if (rename(src.c_str(), dst.c_str()) != 0) {
      *err = DosError(ErrorFor(errno, PathExists(src) ? dst : src));
      return false;
    }
    return true;
  }

  bool FileExists(const std::string& path) override {
    std::string real = Resolve(path);
    std::string name = LastComponent(real);
    if (name.empty() || name[0] == '.') return false;
    struct stat st;
    return stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  int64_t FileSize(const std::string& path) override {
    struct stat st;
    std::string real = Resolve(path);
    if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
  }

  bool DirectoryExists(const std::string& path) override { return IsDirectory(Resolve(path)); }

  std::vector<DirEntry> ListDirectory(const std::string& dir) override {
    std::vector<DirEntry> out;
    std::string real = Resolve(dir);
    if (real.empty()) real = ".";
    DIR* d = opendir(real.c_str());
    if (!d) return out;
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string full = real + (real.back() == '/' ? "" : "/") + e->d_name;
      struct stat st;
      if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      struct tm local;
      time_t t = st.st_mtime;
      localtime_r(&t, &local);
      out.push_back({e->d_name, st.st_size, static_cast<int64_t>(t) + local.tm_gmtoff});
    }
    closedir(d);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
    return out;
  }

  std::string Resolve(const std::string& path) override {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
      char drive = static_cast<char>(p[0] & ~0x20);
      std::string rest = p.substr(2);
      const std::string root = env_->GetEnv(std::string("PELKO_DRIVE_") + drive);
      if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
      p = root + "/" + rest;
    }
    if (p.empty()) return p;

    // Walk the components; the first one that is missing even without
    // regard to case, and everything after it, stay as given.
    bool absolute = p[0] == '/';
    std::string out = absolute ? "/" : "";
    bool matching = true;
    size_t i = 0;
    while (i <= p.size()) {
      size_t k = p.find('/', i);
      if (k == std::string::npos) k = p.size();
      std::string comp = p.substr(i, k - i);
      i = k + 1;
      if (comp.empty()) continue;
      std::string dir = out.empty() ? "." : out;
      if (matching && comp != "." && comp != "..") {
        std::string candidate = Join(out, comp);
        if (!PathExists(candidate)) {
          // A directory on the way was found before: the door looks up
          // the same few directories over and over, and a search reads
          // the whole parent. What was found is checked to be there still.
          const bool last = i > p.size();
          auto known = last ? found_dirs_.end() : found_dirs_.find(candidate);
          if (known != found_dirs_.end() && PathExists(Join(out, known->second))) {
            comp = known->second;
          } else {
            std::string found = FindIgnoringCase(dir, comp);
            if (found.empty()) {
              matching = false;
            } else {
              if (!last) found_dirs_[candidate] = found;
              comp = found;
            }
          }
        }
      }
      out = Join(out, comp);
    }
    if (p.back() == '/' && !out.empty() && out.back() != '/') out += '/';
    return out;
  }

 private:
  Programs* env_;  // where PELKO_DRIVE_<X> is looked up
  // A directory component as asked for (the path up to it resolved) and
  // the name it was found under without regard to case.
  std::map<std::string, std::string> found_dirs_;

  static std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
  }

  // ENOENT means "path not found" when the directory itself is missing.
  static int ErrorFor(int e, const std::string& real) {
    if (e == ENOENT && !IsDirectory(ParentOf(real))) return 3;
    return DosErrorFromErrno(e);
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem(Programs& env) {
  return std::make_unique<PosixFileSystem>(&env);
}

std::unique_ptr<FileSystem> MakePosixFileSystem() {
  // The door process's own environment, for as long as the program runs.
  static std::unique_ptr<Programs> own = MakePosixPrograms();
  return MakePosixFileSystem(*own);
}

}  // namespace pelko
