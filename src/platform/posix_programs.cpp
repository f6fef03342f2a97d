// Child programs (the protocol driver, the sysop's shell) started directly
// with fork and exec, never through a shell, and the door's own exit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/hangup_signal.h"
#include "platform/process.h"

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

// Waits for the child, watching for the caller's hang-up meanwhile. The
// ended child is looked at before it is reaped, so that its process group
// id cannot be reused while whatever it left behind is killed.
int Await(pid_t pid, const ChildIo& io) {
  bool ending = false;
  int64_t kill_at = 0;
  for (;;) {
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
    struct pollfd p {
      ending ? -1 : HangupWakeFd(), POLLIN, 0
    };
    poll(&p, 1, ending ? 5 : 20);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class PosixPrograms : public Programs {
 public:
  bool Run(const std::string& program, const std::vector<std::string>& args, const ChildIo& io,
           int* exit_word, int* dos_err) override {
    *exit_word = 0;
    *dos_err = 0;
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The line is usually non-blocking for the door's own polling; the child
    // gets it blocking, and the door's flags come back afterwards (the flag
    // lives in the shared file description).
    int saved_in = io.StdinFd >= 0 ? fcntl(io.StdinFd, F_GETFL) : -1;
    int saved_out = io.StdoutFd >= 0 ? fcntl(io.StdoutFd, F_GETFL) : -1;

    // A failed exec reports its errno through this pipe; a successful one
    // closes it unseen.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      *dos_err = DosErrorFromErrno(errno);
      return false;
    }
    fflush(nullptr);

    // While the child runs, Ctrl-C and Ctrl-\ at the console are its own.
    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    // A hang-up signal between fork and exec must not run the door's
    // handler in the child; SIGTTOU stays blocked while the terminal's
    // foreground changes hands.
    sigset_t held, old_mask;
    sigemptyset(&held);
    for (int sig : {SIGHUP, SIGTERM, SIGTTOU}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &old_mask);
    const int terminal = ForegroundTerminal(io);
    const pid_t door = getpid();

    pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
      // Its own process group, so that ending it reaches whatever it
      // starts on the line, and the door's death ends it too.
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

      int in = LiftAboveStdio(io.StdinFd);
      int out = LiftAboveStdio(io.StdoutFd);
      int err = LiftAboveStdio(io.StderrFd);
      ChildRedirect(in, 0);
      ChildRedirect(out, 1);
      ChildRedirect(err, 2);
      if (io.StdinFd >= 0) ClearNonBlocking(0);
      if (io.StdoutFd >= 0) ClearNonBlocking(1);
      execvp(program.c_str(), argv.data());
      int e = errno;
      ssize_t ignored = write(report[1], &e, sizeof e);
      (void)ignored;
      _exit(127);
    }

    int fork_errno = errno;
    close(report[1]);
    bool started = true;
    if (pid < 0) {
      *dos_err = DosErrorFromErrno(fork_errno);
      started = false;
    } else {
      setpgid(pid, pid);  // both sides, whichever runs first
      if (terminal >= 0) tcsetpgrp(terminal, pid);
      sigprocmask(SIG_SETMASK, &old_mask, nullptr);
      int child_errno = 0;
      ssize_t n;
      do {
        n = read(report[0], &child_errno, sizeof child_errno);
      } while (n < 0 && errno == EINTR);
      const int status = Await(pid, io);
      if (n == static_cast<ssize_t>(sizeof child_errno)) {
        *dos_err = DosErrorFromErrno(child_errno);
        started = false;
      } else if (WIFEXITED(status)) {
        *exit_word = WEXITSTATUS(status) & 0xFF;
      } else if (WIFSIGNALED(status)) {
        *exit_word = (WTERMSIG(status) == SIGINT ? 1 : 2) << 8;
      }
      sigprocmask(SIG_BLOCK, &held, nullptr);
      if (terminal >= 0) tcsetpgrp(terminal, getpgrp());
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    close(report[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    if (saved_in >= 0) fcntl(io.StdinFd, F_SETFL, saved_in);
    if (saved_out >= 0) fcntl(io.StdoutFd, F_SETFL, saved_out);
    return started;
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
