// Child programs (the protocol driver, the sysop's shell) started directly
// with fork and exec, never through a shell, and the door's own exit.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"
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

    pid_t pid = fork();
    if (pid == 0) {
      close(report[0]);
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
      int child_errno = 0;
      ssize_t n;
      do {
        n = read(report[0], &child_errno, sizeof child_errno);
      } while (n < 0 && errno == EINTR);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (n == static_cast<ssize_t>(sizeof child_errno)) {
        *dos_err = DosErrorFromErrno(child_errno);
        started = false;
      } else if (WIFEXITED(status)) {
        *exit_word = WEXITSTATUS(status) & 0xFF;
      } else if (WIFSIGNALED(status)) {
        *exit_word = (WTERMSIG(status) == SIGINT ? 1 : 2) << 8;
      }
    }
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
};

}  // namespace

std::unique_ptr<Programs> MakePosixPrograms() {
  return std::make_unique<PosixPrograms>();
}

}  // namespace pelko
