// pelko-dsz: a stand-in for DSZ on Linux, built on lrzsz. It takes the
// command tails the door's templates produce,
//
//   [port N] [speed N] [ha X] sz|sb [-g] [-k] FILE...     send
//   [port N] [speed N] [ha X] rz|rb [-g] -p DIR           receive a batch into DIR
//   [port N] [speed N] [ha X] rz|rb [-g] DIR/NAME         receive one file into DIR
//   [port N] [speed N] [ha X] rz -r DIR/NAME              resume a partial file
//
// runs the matching lrzsz program with its own standard input and output
// (the caller's line), and appends one result line per file to the file
// named by $DSZLOG, in DSZ's layout:
//
//   Z  46532  2400 bps  233 cps   0 errors     0 1024 /srv/bbs/up/NAME.ZIP
//
// Receiving never happens in the upload directory itself: lrz works in a
// fresh, hidden staging directory inside it, so that whatever the sender
// asks for (overwrite, append, crash recovery) can only touch files of this
// run. Each file is then moved into the upload directory under a name that
// no file there has, compared without regard to case, and that is a plain
// DOS name (a name with blanks, commas and the like is given a safe one
// first), so the door can never be pointed at a file that was on the board
// before.
//
// lrzsz's quiet verbose level (-v) names each file as it starts and says
// how the batch ended; the byte counts come from the files themselves, and
// inotify on the staging directory shows lrz finishing each file.
// lrz runs in its most restricted mode, which also deletes a file that
// fails part-way. The part received is what the door offers to resume, so
// lrz's unlink calls are made to do nothing (a seccomp filter set before
// it starts); its "removed." message still tells that the file failed.
// Where a kernel takes no filter, a hidden hard link made as soon as the
// file appears keeps its data instead.
//
// A resume continues only the sender's same file: lrz's bytes pass through
// a check that asks the sender for the CRC of the part already held before
// lrz may go on (see resume_check.h).
//
// SIGTERM, SIGHUP or SIGINT (a caller who hung up, a BBS ending the door)
// end lrzsz at once; what is complete so far is reported, the partial file
// kept, and the staging directory removed.
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "resume_check.h"

namespace {

using Clock = std::chrono::steady_clock;
using pelko_dsz::RelayOut;
using pelko_dsz::ResumeCheck;
using pelko_dsz::ResumeVerdict;

struct Request {
  bool Send = false;
  bool Zmodem = true;
  bool Resume = false;
  std::vector<std::string> Files;  // send: the files; resume: the partial file
  std::string Directory;           // receive: where files go
  unsigned Speed = 0;              // "speed N" of the command tail, 0 if none
};

// One file as lrzsz reports it.
struct FileRun {
  std::string Name;  // send: the argument's base name; receive: as lrz names it
  std::string Path;  // send: the argument
  bool Started = false;
  bool Finished = false;  // another file followed, or the batch completed
  bool Skipped = false;
  bool Removed = false;
  long long Announced = -1;  // the size the sender gave, -1 if unknown
  int Errors = 0;
  Clock::time_point Begin, End;
};

const char kUsage[] =
    "Usage: pelko-dsz [port N] [speed N] [ha X] sz|sb [-g] [-k] FILE...\n"
    "       pelko-dsz [port N] [speed N] [ha X] rz|rb [-g] -p DIR | DIR/NAME\n"
    "       pelko-dsz [port N] [speed N] [ha X] rz -r DIR/NAME\n"
    "       pelko-dsz --help | --version\n"
    "A DSZ stand-in for the Pelko door: runs lrzsz on its standard input and\n"
    "output and writes one DSZ result line per file into $DSZLOG.\n";

void Fail(const std::string& message) {
  std::fprintf(stderr, "pelko-dsz: %s\n", message.c_str());
  std::exit(2);
}

// The exit code for a receive that could not begin at all: no upload
// directory, or none it can work in. The door tells its caller so.
constexpr int kCannotReceive = 3;

void CannotReceive(const std::string& message) {
  std::fprintf(stderr, "pelko-dsz: %s\n", message.c_str());
  std::exit(kCannotReceive);
}

// The door that started this run; once it has gone (a new parent), no
// file of the run may be settled into the board.
pid_t g_door = 0;

bool DoorGone() {
  return getppid() != g_door;
}

std::string BaseName(const std::string& path) {
  const size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string DirName(const std::string& path) {
  const size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  return p == 0 ? "/" : path.substr(0, p);
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long FileSize(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
  }
  return out;
}

// Removes a directory and everything in it (nothing in it is followed).
void RemoveTree(const std::string& dir) {
  for (const std::string& n : Listing(dir)) {
    const std::string p = Join(dir, n);
    struct stat st;
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      RemoveTree(p);
    } else {
      unlink(p.c_str());
    }
  }
  rmdir(dir.c_str());
}

// ---- Names --------------------------------------------------------------

// Characters a received name may keep: what DOS allows in a name, less
// everything that separates DSZLOG's words or a path, and wildcards.
bool NameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// True when name can stand as it is: 1 to 8 name characters, optionally a
// dot and 1 to 3 more.
bool SafeName(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char c : base + ext) {
    if (!NameChar(c)) return false;
  }
  return true;
}

// A DOS name made from a name that cannot stand: its name characters, the
// part before the last dot cut to 8, the part after it to 3, upper-cased.
std::string MakeSafeName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const std::string base_in = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext_in = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
  std::string base, ext;
  for (char c : base_in) {
    if (NameChar(c) && base.size() < 8) base += c;
  }
  for (char c : ext_in) {
    if (NameChar(c) && ext.size() < 3) ext += c;
  }
  if (base.empty()) base = "UPLOAD";
  return Upper(ext.empty() ? base : base + "." + ext);
}

// name, or name with "~N" at the end of its first part, whichever no name
// in taken has (taken holds upper-cased names); empty when none is free.
std::string FreeName(const std::string& name, const std::set<std::string>& taken) {
  if (taken.count(Upper(name)) == 0) return name;
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 1; n < 100000; ++n) {
    const std::string suffix = "~" + std::to_string(n);
    const std::string candidate = base.substr(0, 8 - suffix.size()) + suffix + ext;
    if (taken.count(Upper(candidate)) == 0) return candidate;
  }
  return "";
}

// Moves from to to without ever replacing a file that is there.
bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: link() fails rather than replace.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// ---- Staging directories ----------------------------------------------

constexpr char kStagingPrefix[] = ".pelko-dsz-";

// Takes the lock of a fresh staging directory and holds it for the run:
// the lock file is locked under another name and only then given its own,
// so that a lock file that can be taken is one whose run has ended.
int LockStaging(const std::string& staging) {
  const std::string fresh = Join(staging, ".lock-new");
  const int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX) != 0 || rename(fresh.c_str(), Join(staging, ".lock").c_str()) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The door holds a failed file under this prefix while it asks its caller
// about a resume, locked for as long as it holds it.
constexpr char kHeldPrefix[] = ".pelko-held-";

// Removes a held file whose lock is free: its door has ended without
// settling it. The lock is tested on the file the name still gives.
void RemoveIfUnheld(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat held, now;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      lstat(path.c_str(), &now) == 0 && now.st_ino == held.st_ino && now.st_dev == held.st_dev) {
    unlink(path.c_str());
  }
  close(fd);
}

// Removes the staging directories of earlier runs in dir whose process
// has ended (a run killed outright cannot remove its own): its process id
// names no process, or it is held by another program now and the run's
// lock is free. A live run's directory is never touched. Files a door
// held for a resume and left behind when it died go too.
void RemoveStaleStaging(const std::string& dir) {
  const size_t prefix = sizeof kStagingPrefix - 1;
  for (const std::string& n : Listing(dir)) {
    if (n.compare(0, sizeof kHeldPrefix - 1, kHeldPrefix) == 0) {
      RemoveIfUnheld(Join(dir, n));
      continue;
    }
    if (n.compare(0, prefix, kStagingPrefix) != 0) continue;
    const std::string path = Join(dir, n);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    char* end = nullptr;
    const long pid = std::strtol(n.c_str() + prefix, &end, 10);
    if (end == n.c_str() + prefix || *end != '-' || pid <= 0) continue;
    bool dead = kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    if (!dead) {
      const int fd = open(Join(path, ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0) {
        dead = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
      }
    }
    if (dead) RemoveTree(path);
  }
}

// ---- lrz's deletions -------------------------------------------------

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned kAuditArch = AUDIT_ARCH_I386;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned kAuditArch = AUDIT_ARCH_RISCV64;
#else
constexpr unsigned kAuditArch = 0;
#endif

// In the child about to become lrz: unlink and unlinkat succeed without
// removing anything, so a file that fails part-way stays where lrz
// received it however soon after its creation it fails. True when the
// filter is in place.
bool KeepWhatLrzDeletes() {
  if (kAuditArch == 0) return false;
  constexpr unsigned kDoNothing = SECCOMP_RET_ERRNO | 0;  // errno 0: "success"
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_unlink
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlink, 2, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlinkat, 2, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unlinkat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, kDoNothing),
  };
  sock_fprog prog{};
  prog.len = static_cast<unsigned short>(sizeof code / sizeof code[0]);
  prog.filter = code;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// ---- Signals ------------------------------------------------------------

volatile sig_atomic_t g_signal = 0;
int g_signal_pipe[2] = {-1, -1};

void OnSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
  const int saved = errno;
  const char c = 1;
  ssize_t ignored = write(g_signal_pipe[1], &c, 1);
  (void)ignored;
  errno = saved;
}

void CatchEndingSignals() {
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe failed");
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
  // A console that has gone must not end the run before it is settled.
  signal(SIGPIPE, SIG_IGN);
}

// ---- A resume's relay ------------------------------------------------

// Writes all of data to fd, waiting while it is full; false once the far
// side has gone, or when the run is to end (a signal, the door gone) while
// the far side takes nothing: a caller who stopped reading must not keep
// the run from ending.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (g_signal != 0) return false;
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 200) <= 0 && (g_signal != 0 || DoorGone())) return false;
      continue;
    }
    return false;
  }
  return true;
}

// The CRC-32 of the first n bytes of the file at path; false when it has
// fewer.
bool PrefixCrc(const std::string& path, uint32_t n, uint32_t* crc) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  uint32_t c = 0;
  std::vector<uint8_t> buf(1 << 16);
  uint32_t left = n;
  while (left > 0) {
    const ssize_t got = read(fd, buf.data(), std::min<size_t>(buf.size(), left));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    c = pelko_dsz::Crc32(c, buf.data(), static_cast<size_t>(got));
    left -= static_cast<uint32_t>(got);
  }
  close(fd);
  *crc = c;
  return left == 0;
}

// Carries a resume's bytes between the caller's line (descriptors 0 and 1)
// and lrz's end of a socket pair, through the check of the sender's file.
class ResumeRelay {
 public:
  // The line is used without blocking while the relay runs (so that a
  // caller who stops reading never holds up the run's end) and goes back
  // as it was.
  ResumeRelay(int lrz_fd, ResumeCheck check) : lrz_(lrz_fd), check_(std::move(check)) {
    for (int fd : {0, 1}) {
      saved_flags_[fd] = fcntl(fd, F_GETFL);
      if (saved_flags_[fd] >= 0) fcntl(fd, F_SETFL, saved_flags_[fd] | O_NONBLOCK);
    }
  }
  ~ResumeRelay() {
    for (int fd : {0, 1}) {
      if (saved_flags_[fd] >= 0) fcntl(fd, F_SETFL, saved_flags_[fd]);
    }
    close(lrz_);
  }
  ResumeRelay(const ResumeRelay&) = delete;
  ResumeRelay& operator=(const ResumeRelay&) = delete;

  /// The two descriptors to wait on, at fds[0] and fds[1].
  void Fill(pollfd* fds) const {
    fds[0] = {line_open_ ? 0 : -1, POLLIN, 0};
    fds[1] = {lrz_open_ ? lrz_ : -1, POLLIN, 0};
  }

  /// Moves what the wait found, and ends a check whose wait ran out.
  void Handle(const pollfd* fds) {
    char buf[65536];
    constexpr short kReady = POLLIN | POLLHUP | POLLERR;
    if (line_open_ && (fds[0].revents & kReady)) {
      const ssize_t n = read(0, buf, sizeof buf);
      if (n > 0) {
        Pass(check_.FromSender(std::string_view(buf, static_cast<size_t>(n))));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The caller has gone: lrz sees its input end.
        line_open_ = false;
        shutdown(lrz_, SHUT_WR);
      }
    }
    if (lrz_open_ && (fds[1].revents & kReady)) FromLrz();
    Pass(check_.Tick(Clock::now()));
  }

  /// Milliseconds until the check's wait runs out; -1 when none runs.
  int TimeoutMs() const {
    const std::optional<Clock::time_point> d = check_.Deadline();
    if (!d) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*d - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()) + 1);
  }

  /// What lrz wrote last, once it has ended.
  void Drain() {
    fcntl(lrz_, F_SETFL, fcntl(lrz_, F_GETFL) | O_NONBLOCK);
    while (lrz_open_ && FromLrz()) {
    }
  }

  const ResumeCheck& Check() const { return check_; }

 private:
  // One read of what lrz wrote, passed on; false when nothing came.
  bool FromLrz() {
    char buf[65536];
    const ssize_t n = read(lrz_, buf, sizeof buf);
    if (n > 0) {
      Pass(check_.FromReceiver(std::string_view(buf, static_cast<size_t>(n)), Clock::now()));
      return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) lrz_open_ = false;
    return false;
  }

  void Pass(const RelayOut& out) {
    if (!out.ToReceiver.empty() && lrz_open_) WriteAll(lrz_, out.ToReceiver);
    if (!out.ToSender.empty() && line_ok_) line_ok_ = WriteAll(1, out.ToSender);
  }

  int lrz_;
  ResumeCheck check_;
  int saved_flags_[2] = {-1, -1};
  bool line_open_ = true, lrz_open_ = true, line_ok_ = true;
};

// ---- The run ------------------------------------------------------------

Request ParseRequest(int argc, char** argv) {
  std::vector<std::string> w(argv + 1, argv + argc);
  size_t i = 0;
  Request r;
  // DSZ's own settings before the command; the line is already set up.
  while (i < w.size()) {
    const std::string k = Lower(w[i]);
    if (k == "port" || k == "speed" || k == "ha" || k == "handshake" || k == "pb") {
      if (k == "speed" && i + 1 < w.size()) r.Speed = std::strtoul(w[i + 1].c_str(), nullptr, 10);
      i += 2;
    } else if (k == "restrict" || k == "d" || k == "z") {
      i += 1;
    } else {
      break;
    }
  }
  if (i >= w.size()) Fail("no command (sz, sb, rz or rb)");
  const std::string cmd = Lower(w[i++]);
  if (cmd == "sz" || cmd == "sb") {
    r.Send = true;
    r.Zmodem = cmd == "sz";
  } else if (cmd == "rz" || cmd == "rb") {
    r.Zmodem = cmd == "rz";
  } else {
    Fail("unknown command " + w[i - 1]);
  }
  for (; i < w.size(); ++i) {
    const std::string& a = w[i];
    if (a == "-g" || a == "-k") continue;  // YModem-G and 1K blocks: lrzsz's defaults here
    if (!r.Send && a == "-p") {
      if (++i >= w.size()) Fail("-p needs a directory");
      r.Directory = w[i];
      continue;
    }
    if (!r.Send && a == "-r") {
      if (++i >= w.size()) Fail("-r needs a file");
      r.Resume = true;
      r.Zmodem = true;
      r.Files.push_back(w[i]);
      continue;
    }
    if (!a.empty() && a[0] == '-') Fail("unknown option " + a);
    r.Files.push_back(a);
  }
  if (r.Send) {
    if (r.Files.empty()) Fail("nothing to send");
    return r;
  }
  if (r.Directory.empty()) {
    if (r.Files.size() != 1) Fail("receive needs -p DIR, -r FILE or one DIR/NAME");
    r.Directory = IsDirectory(r.Files[0]) ? r.Files[0] : DirName(r.Files[0]);
  }
  if (r.Directory.empty() || !IsDirectory(r.Directory))
    CannotReceive("no such directory: " + r.Directory);
  return r;
}

// Follows lrzsz's messages and settles the files once it has ended.
class Tracker {
 public:
  Tracker(const Request& r, const std::string& staging) : req_(r), staging_(staging) {
    if (!r.Send) return;
    for (const std::string& f : r.Files) {
      FileRun run;
      run.Name = BaseName(f);
      run.Path = f;
      files_.push_back(run);
    }
  }

  void Line(const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t lead = line.find_first_not_of(' ');
    if (lead == std::string::npos) return;
    line.erase(0, lead);
    if (Starts(line, "Sending: ") || Starts(line, "Receiving: ")) {
      const std::string name = line.substr(line.find(": ") + 2);
      if (name.empty()) return;  // YModem's closing empty header
      Begin(name, Clock::now());
      return;
    }
    FileRun* cur = Current();
    if (line.find("skipped: ") != std::string::npos) {
      const std::string name = BaseName(line.substr(line.find("skipped: ") + 9));
      if (FileRun* f = Find(name)) f->Skipped = true;
      return;
    }
    if (line.size() > 9 && line.compare(line.size() - 9, 9, " removed.") == 0) {
      std::string name = line.substr(0, line.size() - 9);
      const size_t colon = name.find(": ");
      if (colon != std::string::npos) name.erase(0, colon + 2);  // "rz: NAME removed."
      if (FileRun* f = Find(BaseName(name))) f->Removed = true;
      return;
    }
    if (Starts(line, "Bytes received:")) {
      const size_t slash = line.find('/');
      if (cur && slash != std::string::npos) {
        cur->Announced = std::strtoll(line.c_str() + slash + 1, nullptr, 10);
      }
      return;
    }
    if (line.find("No space left on device") != std::string::npos) {
      disk_full_ = true;
      return;
    }
    if (Starts(line, "Retry")) {
      if (cur) ++cur->Errors;
      return;
    }
    if (Starts(line, "Transfer complete")) complete_ = true;
  }

  // What inotify says of a file in the staging directory. lrz finishes a
  // file it received whole by closing it and then setting its times and
  // mode from the sender's header; a file that fails is closed and
  // deleted, and one whose lrz was ended is only closed. So a close
  // followed by a change of attributes marks a file complete even when a
  // hang-up ends the run before lrz could say so.
  void Event(uint32_t mask, const std::string& name) {
    if (name.empty() || name[0] == '.') return;
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
      closed_.erase(name);
      sealed_.erase(name);
      Created(name);
    }
    if (mask & IN_CLOSE_WRITE) closed_.insert(name);
    if ((mask & IN_ATTRIB) && closed_.count(name) > 0) sealed_.insert(name);
    if (mask & (IN_DELETE | IN_MOVED_FROM)) {
      closed_.erase(name);
      sealed_.erase(name);
    }
  }

  // A file lrz has just created in the staging directory: a hidden hard
  // link keeps its data should lrz delete it after a failure.
  void Created(const std::string& name) {
    if (name.empty() || name[0] == '.') return;
    const std::string path = Join(staging_, name);
    if (FileSize(path) < 0) return;
    std::string& keep = keeps_[name];
    if (keep.empty()) keep = Join(staging_, ".keep-" + std::to_string(keeps_.size()));
    unlink(keep.c_str());
    if (link(path.c_str(), keep.c_str()) != 0) keep.clear();
  }

  // The held part of a resume whose sender's file begins otherwise, or
  // whose sender would not say: it goes, and its line says why.
  void RefuseResume(const std::string& name, ResumeVerdict why) {
    refused_ = name;
    refused_remark_ = why == ResumeVerdict::kDifferent ? "RESUME-MISMATCH" : "RESUME-UNCHECKED";
  }

  // Settles every file once lrzsz has ended (or was ended by a signal);
  // returns the exit code.
  int Finish(int child_status, bool interrupted, const std::string& log_path, unsigned bps) {
    const Clock::time_point now = Clock::now();
    if (FileRun* cur = Current()) {
      cur->End = now;
      // lrzsz says the transfer is complete only once the whole batch is
      // in; a hang-up signal after that takes nothing away.
      if (complete_) cur->Finished = true;
    }
    bool all_ok = !files_.empty() || !req_.Send;
    std::string out;
    if (req_.Send) {
      for (FileRun& f : files_) {
        const bool ok = f.Started && f.Finished && !f.Skipped;
        if (!ok) all_ok = false;
        long long bytes = ok ? FileSize(f.Path) : 0;
        out += ResultLine(f, ok, bytes, f.Path, bps);
      }
    } else {
      all_ok = Settle(bps, &out) && !interrupted;
    }
    if (!log_path.empty() && !out.empty()) {
      const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ssize_t ignored = write(fd, out.data(), out.size());
        (void)ignored;
        close(fd);
      } else {
        std::fprintf(stderr, "pelko-dsz: cannot write %s: %s\n", log_path.c_str(),
                     std::strerror(errno));
      }
    }
    if (interrupted) return 128 + g_signal;
    if (child_status != 0) return child_status;
    return all_ok ? 0 : 1;
  }

 private:
  static bool Starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

  std::string ResultLine(const FileRun& f, bool ok, long long bytes, const std::string& path,
                         unsigned bps, const char* remark = "") {
    const double seconds = f.Started ? std::chrono::duration<double>(f.End - f.Begin).count() : 0;
    long long cps = seconds > 0.001 ? static_cast<long long>(bytes / seconds) : bytes;
    if (!ok || cps < 0) cps = 0;
    const char letter = ok ? (req_.Zmodem ? 'Z' : (req_.Send ? 'S' : 'R')) : 'E';
    // The path is the eleventh word of the line; one with blanks in it
    // would break the words up, so then the bare name stands there.
    std::string shown = path;
    if (shown.find_first_of(" \t,;") != std::string::npos) shown = BaseName(shown);
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%c %6lld %5u bps %4lld cps %3d errors %5d %4d %s%s%s\r\n",
                  letter, bytes < 0 ? 0 : bytes, bps, cps, f.Errors, 0, 1024, shown.c_str(),
                  *remark ? " " : "", remark);
    return buf;
  }

  // Moves every file of the staging directory into the upload directory
  // and writes its result line; false when any of them failed.
  bool Settle(unsigned bps, std::string* out) {
    // Put back what lrz deleted after a failure.
    for (auto& [name, keep] : keeps_) {
      const std::string path = Join(staging_, name);
      if (keep.empty() || FileSize(path) >= 0) continue;
      if (link(keep.c_str(), path.c_str()) == 0) {
        if (FileRun* f = Find(name)) f->Removed = true;
      }
    }
    // Files in the order they arrived, then any lrz never named (the
    // partial file of a resume the sender did not take up).
    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const FileRun& f : files_) {
      if (seen.insert(f.Name).second) order.push_back(f.Name);
    }
    for (const std::string& n : Listing(staging_)) {
      if (n[0] != '.' && seen.insert(n).second) order.push_back(n);
    }
    std::set<std::string> taken;
    for (const std::string& n : Listing(req_.Directory)) taken.insert(Upper(n));
    bool all_ok = true;
    for (const std::string& name : order) {
      const std::string from = Join(staging_, name);
      const long long bytes = FileSize(from);
      if (bytes < 0) continue;
      const FileRun* run = FindLast(name);
      bool ok = run != nullptr && run->Started && (run->Finished || sealed_.count(name) > 0) &&
                !run->Removed;
      // A file whose size is not the one its sender gave (a resume from
      // another, shorter file) or that a full disk cut off can never be
      // completed: it goes, and the line says why.
      const char* remark = "";
      if (name == refused_) {
        remark = refused_remark_;
      } else if (run != nullptr && run->Announced >= 0 && bytes != run->Announced && ok) {
        remark = "SHORT-OR-LONG";
      } else if (!ok && DiskFull()) {
        remark = "DISK-FULL";
      }
      if (*remark) {
        unlink(from.c_str());
        all_ok = false;
        static const FileRun kNoRun;
        *out +=
            ResultLine(run ? *run : kNoRun, false, bytes, Join(req_.Directory, name), bps, remark);
        continue;
      }
      std::string final_name = SafeName(name) ? name : MakeSafeName(name);
      bool moved = false;
      for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
        final_name = FreeName(final_name, taken);
        if (final_name.empty()) break;
        taken.insert(Upper(final_name));
        moved = MoveNoReplace(from, Join(req_.Directory, final_name));
        if (!moved && errno != EEXIST) break;
      }
      if (!moved) {
        std::fprintf(stderr, "pelko-dsz: cannot move %s into %s\n", name.c_str(),
                     req_.Directory.c_str());
        all_ok = false;
        continue;
      }
      if (!ok) all_ok = false;
      static const FileRun kNoRun;
      *out += ResultLine(run ? *run : kNoRun, ok, bytes, Join(req_.Directory, final_name), bps);
    }
    return all_ok;
  }

  // lrz said it could not write, or the upload directory's file system
  // has (next to) no room left.
  bool DiskFull() const {
    if (disk_full_) return true;
    struct statvfs st;
    if (statvfs(req_.Directory.c_str(), &st) != 0) return false;
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < 64 * 1024;
  }

  FileRun* Current() { return current_ < 0 ? nullptr : &files_[static_cast<size_t>(current_)]; }

  FileRun* Find(const std::string& name) {
    for (FileRun& f : files_) {
      if (f.Name == name || BaseName(f.Path) == name) return &f;
    }
    return nullptr;
  }

  const FileRun* FindLast(const std::string& name) const {
    for (size_t i = files_.size(); i-- > 0;) {
      if (files_[i].Name == name) return &files_[i];
    }
    return nullptr;
  }

  void Begin(const std::string& name, Clock::time_point now) {
    if (FileRun* cur = Current()) {
      cur->Finished = true;
      cur->End = now;
    }
    if (req_.Send) {
      // Files go out in the order given; one lsz could not open is passed
      // over without a word.
      for (size_t k = static_cast<size_t>(current_ + 1); k < files_.size(); ++k) {
        if (files_[k].Name == BaseName(name)) {
          current_ = static_cast<int>(k);
          break;
        }
      }
    } else {
      FileRun run;
      run.Name = name;
      files_.push_back(run);
      current_ = static_cast<int>(files_.size() - 1);
      Created(name);
    }
    if (FileRun* cur = Current()) {
      cur->Started = true;
      cur->Begin = now;
    }
  }

  const Request& req_;
  const std::string staging_;
  std::vector<FileRun> files_;
  std::map<std::string, std::string> keeps_;  // file name -> hidden hard link
  std::set<std::string> closed_;              // closed by lrz since created
  std::set<std::string> sealed_;              // closed, then given their times
  std::string refused_;                       // the held part of a refused resume
  const char* refused_remark_ = "";
  int current_ = -1;
  bool complete_ = false;
  bool disk_full_ = false;
};

// The caller's rate as the line is set, 0 where a line has none (a
// socket, a pipe, a line that has hung up).
unsigned LineRate(int fd) {
  struct termios t;
  if (!isatty(fd) || tcgetattr(fd, &t) != 0) return 0;
  static const std::map<speed_t, unsigned> rates = {
      {B300, 300},     {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},
      {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  const auto it = rates.find(cfgetospeed(&t));
  return it == rates.end() ? 0 : it->second;
}

// Hands the tracker what inotify has queued (the descriptor does not block).
void ReadWatch(int watch_fd, Tracker& tracker) {
  alignas(inotify_event) char ev[4096];
  for (;;) {
    const ssize_t got = read(watch_fd, ev, sizeof ev);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(ev + at);
      if (e->len > 0) tracker.Event(e->mask, e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

// Feeds the tracker until lrzsz has ended; true when a signal ended it.
bool Follow(pid_t pid, int err_fd, int watch_fd, Tracker& tracker, ResumeRelay* relay,
            int* status) {
  const bool echo = isatty(2);
  std::string pending;
  char buf[4096];
  bool interrupted = false;
  bool stopping = false;  // lrz has been told to end
  Clock::time_point kill_at{};
  bool killed = false;
  for (;;) {
    if (g_signal != 0) interrupted = true;
    if ((interrupted || (relay != nullptr && relay->Check().Refused())) && !stopping) {
      stopping = true;
      kill(pid, SIGTERM);
      kill_at = Clock::now() + std::chrono::milliseconds(300);
    }
    int timeout = -1;
    if (stopping && !killed) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - Clock::now()).count();
      if (left <= 0) {
        kill(pid, SIGKILL);
        killed = true;
      } else {
        timeout = static_cast<int>(left);
      }
    }
    // Descriptors below 0 are not waited on.
    pollfd fds[5] = {{err_fd, POLLIN, 0},
                     {g_signal_pipe[0], POLLIN, 0},
                     {watch_fd, POLLIN, 0},
                     {-1, 0, 0},
                     {-1, 0, 0}};
    if (relay != nullptr) relay->Fill(fds + 3);
    // The door is looked for every 200 ms: once it has gone, lrz stops.
    if (!interrupted && DoorGone()) {
      if (g_signal == 0) g_signal = SIGHUP;
      continue;
    }
    int wait = killed ? 200 : timeout < 0 || timeout > 200 ? 200 : timeout;
    if (relay != nullptr && relay->TimeoutMs() >= 0) wait = std::min(wait, relay->TimeoutMs());
    const int n = poll(fds, 5, wait);
    if (n < 0 && errno != EINTR) break;
    if (n == 0 && killed) break;  // a grandchild holds the pipe open
    if (relay != nullptr && n >= 0) relay->Handle(fds + 3);
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) {
      char drain[16];
      while (read(g_signal_pipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (watch_fd >= 0 && (fds[2].revents & POLLIN)) ReadWatch(watch_fd, tracker);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = read(err_fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (echo) {
        ssize_t ignored = write(2, buf, static_cast<size_t>(got));
        (void)ignored;
      }
      for (ssize_t i = 0; i < got; ++i) {
        const char c = buf[i];
        if (c == '\r' || c == '\n') {
          tracker.Line(pending);
          pending.clear();
        } else if (pending.size() < 4096) {
          pending += c;
        }
      }
    }
  }
  if (!pending.empty()) tracker.Line(pending);
  if (stopping) kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  // Everything lrz did to its files is queued by now.
  if (watch_fd >= 0) ReadWatch(watch_fd, tracker);
  return interrupted;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pelko-dsz %s\n", PELKO_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  g_door = getppid();
  Request req = ParseRequest(argc, argv);
  CatchEndingSignals();

  // The door hands over its own paths already resolved; DSZLOG is read
  // from the environment as the door holds it and resolved the same way.
  std::unique_ptr<pelko::FileSystem> disk = pelko::MakePosixFileSystem();
  const char* log_env = std::getenv("DSZLOG");
  const std::string log_path = log_env && *log_env ? disk->Resolve(log_env) : "";

  // The staging directory lies inside the upload directory, so that the
  // final move is a rename on one file system; hidden, so that the door's
  // directory searches never see it.
  std::string staging;
  if (!req.Send) {
    RemoveStaleStaging(req.Directory);
    std::string tmpl = Join(req.Directory, kStagingPrefix + std::to_string(getpid()) + "-XXXXXX");
    if (mkdtemp(tmpl.data()) == nullptr)
      CannotReceive("cannot make a staging directory in " + req.Directory + ": " +
                    std::strerror(errno));
    staging = tmpl;
    if (LockStaging(staging) < 0) {
      const int err = errno;
      RemoveTree(staging);
      CannotReceive("cannot work in " + req.Directory + ": " + std::strerror(err));
    }
    if (req.Resume) {
      // Exactly the one partial file, and only a plain file of the upload
      // directory, goes into staging to be continued.
      const std::string& partial = req.Files[0];
      const std::string name = BaseName(partial);
      if (FileSize(partial) >= 0 && !name.empty() && name[0] != '.') {
        if (rename(partial.c_str(), Join(staging, name).c_str()) != 0) {
          std::fprintf(stderr, "pelko-dsz: cannot take up %s: %s\n", partial.c_str(),
                       std::strerror(errno));
        }
      }
    }
  }

  std::vector<std::string> args;
  if (req.Send) {
    args = {req.Zmodem ? "sz" : "sb", "-v", "-b"};
    if (!req.Zmodem) args.push_back("-k");
    for (const std::string& f : req.Files) args.push_back(f);
  } else {
    // -vv: lrz also shows each file's progress against the size its
    // sender gave.
    args = {req.Zmodem ? "rz" : "rb", "-vv", "-b", "-R", "-R"};
    if (req.Resume) args.push_back("-r");
  }
  const char* tool_dir = std::getenv("PELKO_LRZSZ_DIR");
  std::string program = args[0];
  if (tool_dir && *tool_dir) program = std::string(tool_dir) + "/" + program;

  Tracker tracker(req, staging);
  if (req.Resume) tracker.Created(BaseName(req.Files[0]));
  // A held part lrz will continue: its bytes go through the check of the
  // sender's file.
  std::unique_ptr<ResumeRelay> relay;
  int relay_pair[2] = {-1, -1};
  const std::string held = req.Resume ? Join(staging, BaseName(req.Files[0])) : "";
  const long long held_size = held.empty() ? -1 : FileSize(held);
  if (held_size > 0 && held_size <= 0xFFFFFFFFLL &&
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relay_pair) == 0) {
    ResumeCheck check(
        static_cast<uint32_t>(held_size),
        [held](uint32_t n, uint32_t* crc) { return PrefixCrc(held, n, crc); },
        std::chrono::seconds(10));
    relay = std::make_unique<ResumeRelay>(relay_pair[0], std::move(check));
  }
  const int watch_fd = staging.empty() ? -1 : inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch_fd >= 0)
    inotify_add_watch(
        watch_fd, staging.c_str(),
        IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE);
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) Fail("pipe failed");
  pid_t pid = -1;
  if (g_signal == 0) pid = fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) sigaction(sig, &dfl, nullptr);
    dup2(err_pipe[1], 2);
    if (relay) {
      dup2(relay_pair[1], 0);
      dup2(relay_pair[1], 1);
    }
    if (!staging.empty() && chdir(staging.c_str()) != 0) _exit(126);
    if (!req.Send) KeepWhatLrzDeletes();
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execvp(program.c_str(), cargv.data());
    std::fprintf(stderr, "pelko-dsz: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
  }
  close(err_pipe[1]);
  if (relay) close(relay_pair[1]);

  int status = 0;
  bool interrupted = g_signal != 0;
  if (pid > 0) {
    interrupted = Follow(pid, err_pipe[0], watch_fd, tracker, relay.get(), &status);
    if (relay) {
      relay->Drain();
      if (relay->Check().Refused())
        tracker.RefuseResume(BaseName(req.Files[0]), relay->Check().Verdict());
    }
  } else if (pid < 0 && !interrupted) {
    std::fprintf(stderr, "pelko-dsz: fork failed: %s\n", std::strerror(errno));
    status = 127 << 8;
  }
  close(err_pipe[0]);
  if (watch_fd >= 0) close(watch_fd);
  int code = 1;
  if (WIFEXITED(status)) code = WEXITSTATUS(status);
  if (!isatty(2) && code == 127)
    std::fprintf(stderr, "pelko-dsz: cannot run %s\n", program.c_str());
  // The rate of "speed N" when the sysop's template names one, else the
  // line's own.
  const unsigned bps = req.Speed != 0 ? req.Speed : LineRate(0);
  // With the door gone nobody would post, credit or erase what was
  // received: the run's files go with its staging directory.
  if (DoorGone()) {
    if (!staging.empty()) RemoveTree(staging);
    return 128 + SIGHUP;
  }
  const int result = tracker.Finish(code, interrupted, log_path, bps);
  if (!staging.empty()) RemoveTree(staging);
  return result;
}
