// Child programs (the protocol driver, the sysop's shell) started directly
// with fork and exec, never through a shell, and the door's own exit.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file_system.h"
#include "platform/hangup_signal.h"
#include "platform/process.h"
#include "platform/scoped_fd.h"

namespace pelko {

namespace {

// Puts fd on target in the child. Sources are first moved above 2 so that
// one redirection cannot clobber the source of another.
void ChildRedirect(int fd, int target) {
  if (fd == -1) return;
  if (fd == -2) {
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) return;
    dup2(null_fd, target);
    if (null_fd != target) close(null_fd);
    return;
  }
  dup2(fd, target);
}

int LiftAboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return lifted < 0 ? fd : lifted;
}

void ClearNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0 && (fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

// How long a child that was told to end may take over it before it is
// killed: the BBS gives the door only a few seconds after a hang-up.
constexpr int kEndGraceMs = 400;

int64_t NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The door's controlling terminal among the child's standard descriptors,
// when the door holds its foreground: the child's own process group must
// have it, or its first read or mode change would stop it.
int ForegroundTerminal(const ChildIo& io) {
  const int fds[3] = {io.StdinFd >= 0 ? io.StdinFd : 0, io.StdoutFd >= 0 ? io.StdoutFd : 1,
                      io.StderrFd >= 0    ? io.StderrFd
                      : io.StderrFd == -1 ? 2
                                          : -1};
  for (int fd : fds) {
    if (fd >= 0 && isatty(fd) == 1 && tcgetpgrp(fd) == getpgrp()) return fd;
  }
  return -1;
}

// The child's standard error while the door keeps its tail: the read end of
// a pipe, and where the bytes go on to (-1: nowhere).
struct ErrorCapture {
  ScopedFd Read;
  int Onward = -1;
  std::string* Tail = nullptr;
};

// Moves what the child has written to its standard error on, keeping the
// last kErrorTail bytes.
void PumpErrors(ErrorCapture& e) {
  if (e.Read.Get() < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(e.Read.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) e.Read.Reset();  // the child and its own children closed it
      return;
    }
    for (ssize_t at = 0; e.Onward >= 0 && at < n;) {
      const ssize_t w = write(e.Onward, buf + at, static_cast<size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;  // the sysop's screen is no reason to stall the child
      at += w;
    }
    e.Tail->append(buf, static_cast<size_t>(n));
    if (e.Tail->size() > kErrorTail) e.Tail->erase(0, e.Tail->size() - kErrorTail);
  }
}

// Waits for the child, watching for the caller's hang-up meanwhile. The
// ended child is looked at before it is reaped, so that its process group
// id cannot be reused while whatever it left behind is killed.
int Await(pid_t pid, const ChildIo& io, ErrorCapture& errors) {
  bool ending = false;
  int64_t kill_at = 0;
  for (;;) {
    PumpErrors(errors);
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
        errno != EINTR) {
      break;
    }
    if (info.si_pid == pid) {
      if (ending) kill(-pid, SIGKILL);
      break;
    }
    if (!ending && (HangupSignalled() || (io.Abandon && io.Abandon()))) {
      ending = true;
      kill(-pid, SIGTERM);
      kill(-pid, SIGHUP);  // an interactive shell ignores SIGTERM
      kill_at = NowMs() + kEndGraceMs;
    } else if (ending && NowMs() >= kill_at) {
      kill(-pid, SIGKILL);
      kill_at = INT64_MAX;
    }
    // The wake-up descriptor stays readable once signalled: it is only
    // waited on until the ending has begun.
    struct pollfd p[2] = {{ending ? -1 : HangupWakeFd(), POLLIN, 0},
                          {errors.Read.Get(), POLLIN, 0}};
    poll(p, 2, ending ? 5 : 20);
  }
  PumpErrors(errors);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The door's signal set-up around a child, and its undoing.
class ChildSignals {
 public:
  ChildSignals() {
    // While the child runs, Ctrl-C and Ctrl-\ at the console are its own.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
    sigemptyset(&held_);
    for (int sig : {SIGHUP, SIGTERM, SIGTTOU}) sigaddset(&held_, sig);
    pthread_sigmask(SIG_SETMASK, nullptr, &old_mask_);
  }
  ~ChildSignals() {
    Release();
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;

  // A hang-up signal between fork and exec must not run the door's handler
  // in the child; SIGTTOU stays blocked while the terminal's foreground
  // changes hands. Only this thread's mask changes: a relay thread that may
  // be running keeps its own.
  void Hold() { pthread_sigmask(SIG_BLOCK, &held_, nullptr); }
  void Release() { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }

 private:
  struct sigaction old_int_ {
  }, old_quit_{};
  sigset_t held_{}, old_mask_{};
};

// The child's side of the fork: its own process group (so that ending it
// reaches whatever it starts on the line, and the door's death ends it
// too), default signals, the redirections, then the program. A failed exec
// reports its errno through report.
[[noreturn]] void BecomeChild(const std::string& program, std::vector<char*>& argv,
                              const ChildIo& io, int error_fd, int terminal, pid_t door,
                              int report) {
  setpgid(0, 0);
  if (terminal >= 0) tcsetpgrp(terminal, getpid());
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (getppid() != door) _exit(127);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD})
    sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const int in = LiftAboveStdio(io.StdinFd);
  const int out = LiftAboveStdio(io.StdoutFd);
  const int err = LiftAboveStdio(error_fd);
  ChildRedirect(in, 0);
  ChildRedirect(out, 1);
  ChildRedirect(err, 2);
  if (io.StdinFd >= 0) ClearNonBlocking(0);
  if (io.StdoutFd >= 0) ClearNonBlocking(1);
  execvp(program.c_str(), argv.data());
  const int e = errno;
  ssize_t ignored = write(report, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

// Where the child's standard error goes: a pipe the door reads when the
// tail is wanted (then onward as io.StderrFd says), else io.StderrFd.
int ErrorTarget(const ChildIo& io, ErrorCapture& capture, ScopedFd& write_end) {
  if (io.ErrorTail == nullptr) return io.StderrFd;
  io.ErrorTail->clear();
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return io.StderrFd;
  capture.Read.Reset(p[0]);
  write_end.Reset(p[1]);
  fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
  capture.Onward = io.StderrFd >= 0 ? io.StderrFd : io.StderrFd == -1 ? 2 : -1;
  capture.Tail = io.ErrorTail;
  return p[1];
}

// The DOS-style exit word of an ended child.
int ExitWord(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) & 0xFF;
  if (WIFSIGNALED(status)) return (WTERMSIG(status) == SIGINT ? 1 : 2) << 8;
  return 0;
}

// The line is usually non-blocking for the door's own polling; the child
// gets it blocking, and the door's flags come back afterwards (the flag
// lives in the shared file description).
class SavedFlags {
 public:
  explicit SavedFlags(int fd) : fd_(fd), flags_(fd >= 0 ? fcntl(fd, F_GETFL) : -1) {}
  ~SavedFlags() {
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
  }
  SavedFlags(const SavedFlags&) = delete;
  SavedFlags& operator=(const SavedFlags&) = delete;

 private:
  int fd_, flags_;
};

class PosixPrograms : public Programs {
 public:
  bool Run(const std::string& program, const std::vector<std::string>& args, const ChildIo& io,
           int* exit_word, Error* err) override {
    *exit_word = 0;
    *err = Error{};
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    SavedFlags saved_in(io.StdinFd), saved_out(io.StdoutFd);
    ErrorCapture errors;
    ScopedFd error_write;
    const int error_fd = ErrorTarget(io, errors, error_write);
    // A failed exec reports its errno through this pipe; a successful one
    // closes it unseen.
    int report_fds[2];
    if (pipe2(report_fds, O_CLOEXEC) != 0) {
      *err = ErrnoError(errno);
      return false;
    }
    ScopedFd report(report_fds[0]), report_write(report_fds[1]);
    fflush(nullptr);

    ChildSignals signals;
    signals.Hold();
    const int terminal = ForegroundTerminal(io);
    const pid_t door = getpid();
    const pid_t pid = fork();
    if (pid == 0) BecomeChild(program, argv, io, error_fd, terminal, door, report_write.Get());
    const int fork_errno = errno;
    report_write.Reset();
    error_write.Reset();
    if (pid < 0) {
      *err = ErrnoError(fork_errno);
      return false;
    }
    setpgid(pid, pid);  // both sides, whichever runs first
    if (terminal >= 0) tcsetpgrp(terminal, pid);
    signals.Release();
    int child_errno = 0;
    ssize_t n;
    do {
      n = read(report.Get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    const int status = Await(pid, io, errors);
    signals.Hold();
    if (terminal >= 0) tcsetpgrp(terminal, getpgrp());
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
      *err = ErrnoError(child_errno);
      return false;
    }
    *exit_word = ExitWord(status);
    return true;
  }

  [[noreturn]] void Exit(int code) override {
    fflush(nullptr);
    std::exit(code);
  }

  std::string GetEnv(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
  }

  void SetEnv(const std::string& name, const std::string& value) override {
    setenv(name.c_str(), value.c_str(), 1);
  }
};

}  // namespace

std::unique_ptr<Programs> MakePosixPrograms() {
  return std::make_unique<PosixPrograms>();
}

}  // namespace pelko
