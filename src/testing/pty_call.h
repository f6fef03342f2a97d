// The door on one end of a pseudo-terminal, run as a host starts it, and
// a test or benchmark as its caller on the other, with real lrzsz on the
// caller's side when told to.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_support.h"

extern char** environ;

namespace pty_call {

// A peer that has gone shows as a failed write, not a test killed by SIGPIPE.
[[maybe_unused]] const bool kPipeSignalIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

namespace fs = std::filesystem;

using pelko::FindNoCase;
using pelko::HaveLrzsz;
using pelko::RandomBytes;
using pelko::ReadFileBytes;
using pelko::WriteFile;

inline bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

/// Makes a sample board with pelko-boardmaker at root, given its options;
/// the path of the board's configuration file, empty when it failed.
inline std::string MakeBoard(const std::string& root, const std::string& maker_args) {
  const std::string cmd =
      std::string(PELKO_BOARDMAKER) + " " + root + " " + maker_args + " --print-config";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512] = {};
  if (p != nullptr) {
    if (fgets(buf, sizeof buf, p) == nullptr) buf[0] = 0;
    pclose(p);
  }
  std::string config = buf;
  while (!config.empty() && (config.back() == '\n' || config.back() == '\r')) config.pop_back();
  return config;
}

/// The caller's end of a line (a pseudo-terminal's master, a socket), read
/// as fast as bytes come; what was read is searched only where it is new.
class CallerEnd {
 public:
  /// Reads until text arrives, dropping what came before it; false when
  /// the line stays silent for silent_ms or is gone.
  bool ReadUntil(const std::string& text, int silent_ms = 10000) {
    char buf[65536];
    for (;;) {
      const size_t at = seen_.find(text);
      if (at != std::string::npos) {
        seen_.erase(0, at + text.size());
        return true;
      }
      if (seen_.size() > text.size()) seen_.erase(0, seen_.size() - text.size());
      struct pollfd p {
        end_, POLLIN, 0
      };
      if (poll(&p, 1, silent_ms) <= 0) return false;
      const ssize_t n = read(end_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<size_t>(n));
    }
  }
  /// Reads until the other end has closed or been silent for ms; the bytes
  /// read.
  int64_t Drain(int ms) {
    char buf[65536];
    int64_t bytes = 0;
    for (;;) {
      struct pollfd p {
        end_, POLLIN, 0
      };
      if (poll(&p, 1, ms) <= 0) return bytes;
      const ssize_t n = read(end_, buf, sizeof buf);
      if (n <= 0) return bytes;
      bytes += n;
    }
  }
  /// Sends bytes as they are.
  void Send(const std::string& bytes) { (void)!write(end_, bytes.data(), bytes.size()); }
  /// Types text after a pause of pause_ms, so that the door's flush of
  /// type-ahead before its prompt has happened.
  void Type(const std::string& text, int pause_ms = 20) {
    usleep(static_cast<useconds_t>(pause_ms) * 1000);
    Send(text);
  }

 protected:
  int end_ = -1;

 private:
  std::string seen_;
};

/// A pseudo-terminal whose master end is the caller's. Raw unless told
/// otherwise (the door sets the modes of a line it opens itself).
class PtyLine : public CallerEnd {
 public:
  explicit PtyLine(bool raw = true) {
    if (openpty(&end_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    // The caller's end stays out of programs started here; the line's own
    // end they keep, so the line lasts until they have opened it by name.
    fcntl(end_, F_SETFD, FD_CLOEXEC);
    if (raw) {
      struct termios t {};
      tcgetattr(slave_, &t);
      cfmakeraw(&t);
      tcsetattr(slave_, TCSANOW, &t);
    }
  }
  ~PtyLine() {
    for (int fd : {end_, slave_}) {
      if (fd >= 0) close(fd);
    }
  }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  /// False when no pseudo-terminal could be opened.
  bool Ok() const { return end_ >= 0; }
  int Master() const { return end_; }
  int Slave() const { return slave_; }
  std::string SlavePath() const { return slave_ >= 0 ? ttyname(slave_) : ""; }
  /// Lets go of the line's end here: once the programs holding it have
  /// gone, reads here end.
  void CloseSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }

 private:
  int slave_ = -1;
};

/// Starts the door, as a host does, on the board of config with its line
/// at com1 (PELKO_COM1) and its drive C: at drive_c, with its standard
/// input, output and errors on /dev/null; its process, or -1.
inline pid_t SpawnDoor(const std::string& config, const std::string& com1,
                       const std::string& drive_c, const std::vector<std::string>& more_env = {}) {
  std::vector<std::string> env_text = {"PELKO_COM1=" + com1, "PELKO_DRIVE_C=" + drive_c};
  env_text.insert(env_text.end(), more_env.begin(), more_env.end());
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string config_arg = config;
  char* argv[] = {const_cast<char*>(PELKO_BINARY), config_arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, PELKO_BINARY, &fa, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

/// The sample board a call runs on, made by pelko-boardmaker in a
/// temporary directory of its own.
struct BoardOptions {
  std::string MakerArgs = "";       // the board maker's options
  const char* Name = "pelko-call";  // the temporary directory's name, before its random part
  bool LogonNow = false;            // logged on this second, so minutes left read alike in two runs
  bool Dsz = true;                  // pelko-dsz as the protocol driver
};

enum class LineKind {
  kPty,       // a pseudo-terminal, named by PELKO_COM1
  kPtyStdio,  // a pseudo-terminal on the door's standard input and output
  kEndpoint,  // DoorOptions::Endpoint, a socket
  kLocal,     // none: a local call
};

enum class ConsoleKind {
  kNone,
  kControlling,  // a pseudo-terminal of 80 x 25 on the door's standard input
                 // and output, its controlling terminal: closing it sends SIGHUP
  kPlain,        // the same, not its controlling terminal
};

/// How the door is started, as a host starts it.
struct DoorOptions {
  LineKind Line = LineKind::kPty;
  std::string Endpoint = "";  // PELKO_COM1 with kEndpoint: tcp:HOST:PORT, telnet:fd:N, ...
  int Inherit = -1;           // a descriptor the door keeps, the socket it is handed
  ConsoleKind Console = ConsoleKind::kNone;
  bool NewSession = true;  // the door leads a session of its own
  // What goes to no terminal, standard output and errors, to Root/console.txt;
  // else to /dev/null.
  bool Log = true;
  // More environment; no value unsets the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> Env = {};
  std::vector<std::string> Args = {};  // after the configuration file's name
};

/// The door binary run on a fresh sample board, with the test's ends of its
/// line and console. Reading them is the test's own business.
class DoorCall {
 public:
  explicit DoorCall(const BoardOptions& board) {
    std::string tmpl = "/tmp/" + std::string(board.Name) + "-XXXXXX";
    Root = mkdtemp(tmpl.data());
    Board = Root / "board";
    CallerDir = Root / "caller";
    fs::create_directories(CallerDir);
    std::string args = board.MakerArgs;
    if (board.LogonNow) {
      std::time_t now = std::time(nullptr);
      char logon[16];
      std::strftime(logon, sizeof logon, "%H:%M:%S", std::localtime(&now));
      args += std::string(" --logon ") + logon;
    }
    if (board.Dsz) args += std::string(" --dsz ") + PELKO_DSZ;
    Config = MakeBoard(Board.string(), args);
  }
  ~DoorCall() {
    if (door_ > 0) pelko::KillChild(door_);
    for (int fd : {line_, line_slave_, console_}) {
      if (fd >= 0) close(fd);
    }
    std::error_code ec;
    if (std::getenv("PELKO_KEEP_TEST_DIRS") == nullptr) fs::remove_all(Root, ec);
  }
  DoorCall(const DoorCall&) = delete;
  DoorCall& operator=(const DoorCall&) = delete;

  /// Opens the door's terminals and starts it; false when the board was
  /// not made or a terminal could not be opened.
  bool StartDoor(const DoorOptions& o) {
    if (Config.empty()) return false;
    std::string com1 = o.Endpoint;
    if (o.Line == LineKind::kPty || o.Line == LineKind::kPtyStdio) {
      char name[128];
      if (openpty(&line_, &line_slave_, name, nullptr, nullptr) != 0) return false;
      com1 = o.Line == LineKind::kPty ? name : "stdio";
    }
    char console_name[128] = {};
    if (o.Console != ConsoleKind::kNone) {
      struct winsize ws {};
      ws.ws_row = 25;
      ws.ws_col = 80;
      int console_slave = -1;
      if (openpty(&console_, &console_slave, console_name, nullptr, &ws) != 0) return false;
      close(console_slave);
    }
    door_ = fork();
    if (door_ == 0) {
      if (o.NewSession) setsid();
      int term = -1;
      if (o.Line == LineKind::kPtyStdio) {
        term = line_slave_;
      } else if (o.Console != ConsoleKind::kNone) {
        // Opened by the session leader, the console becomes the door's
        // controlling terminal, as a sysop's terminal window is.
        term = open(console_name, O_RDWR | (o.Console == ConsoleKind::kPlain ? O_NOCTTY : 0));
      }
      const int null_fd = open("/dev/null", O_RDWR);
      const int log = o.Log
                          ? open((Root / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                          : null_fd;
      dup2(term >= 0 ? term : null_fd, 0);
      dup2(term >= 0 ? term : log, 1);
      dup2(log, 2);
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != o.Inherit) close(fd);
      }
      if (o.Line != LineKind::kLocal) setenv("PELKO_COM1", com1.c_str(), 1);
      setenv("PELKO_DRIVE_C", Board.c_str(), 1);
      for (const auto& [name, value] : o.Env) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      std::vector<char*> argv = {const_cast<char*>(PELKO_BINARY), Config.data()};
      for (const std::string& arg : o.Args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(PELKO_BINARY, argv.data());
      _exit(127);
    }
    return door_ > 0;
  }

  /// The door's wait status once it has ended, pump() run between looks;
  /// nothing on time-out.
  std::optional<int> WaitStatus(double seconds, const std::function<void()>& pump) {
    const std::optional<int> status = pelko::WaitChildFor(door_, seconds, pump);
    if (status) door_ = -1;
    return status;
  }

  /// Starts an lrzsz program in the caller's directory with its standard
  /// input and output on one end of a socket pair; *sock gets the other.
  pid_t StartOnSocket(const std::vector<std::string>& argv, int* sock) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    const pid_t pid = pelko::SpawnOn(argv, sv[1], CallerDir);
    close(sv[1]);
    *sock = sv[0];
    return pid;
  }
  /// The caller's end of the line; -1 on a socket line or once closed.
  int LineFd() const { return line_; }
  /// The door's end of the line, held open here: the caller's end reads
  /// nothing (rather than an error) until the door has opened the line,
  /// and the line's settings outlive the door.
  int LineSlave() const { return line_slave_; }
  /// The sysop's end of the console; -1 without one or once closed.
  int ConsoleFd() const { return console_; }
  /// The caller's side goes away: the door sees its carrier drop.
  void CloseLine() {
    if (line_ >= 0) close(line_);
    line_ = -1;
  }
  /// The sysop's terminal goes away.
  void CloseConsole() {
    if (console_ >= 0) close(console_);
    console_ = -1;
  }
  /// The running door's process; -1 before it starts and once it has ended.
  pid_t Pid() const { return door_; }

  fs::path Root, Board, CallerDir;
  std::string Config;  // the path of the board's configuration file

 private:
  int line_ = -1, line_slave_ = -1, console_ = -1;
  pid_t door_ = -1;
};

// The door on one end of a pseudo-terminal, the test as its caller on the
// other.
class RemoteCall : public DoorCall {
 public:
  explicit RemoteCall(const std::string& boardmaker_args)
      : DoorCall({.MakerArgs = boardmaker_args, .Name = "pelko-xfer"}) {}

  bool Start() {
    return StartDoor({.Log = false, .Env = {{"DSZLOG", (Board / "dszlog.txt").string()}}});
  }

  /// Reads until text has arrived after the last match; false on time-out.
  bool WaitFor(const std::string& text, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const size_t at = Output.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }
  /// Answers the paging prompts until the main menu asks for a command.
  bool ToMenu() { return ToPrompt("Pelko Command? "); }
  /// Answers the paging prompts until prompt arrives.
  bool ToPrompt(const std::string& prompt) {
    for (;;) {
      const size_t more = Output.find("More: (Y), (N), (NS)? ", mark_);
      const size_t ret = Output.find("Press RETURN to continue", mark_);
      const size_t menu = Output.find(prompt, mark_);
      if (menu != std::string::npos && menu < std::min(more, ret)) {
        mark_ = menu + prompt.size();
        return true;
      }
      if (more != std::string::npos || ret != std::string::npos) {
        mark_ = std::min(more, ret) + 10;
        Type("\r");
        continue;
      }
      if (!ReadSome(60000)) return false;
    }
  }
  void Type(const std::string& s) {
    // Typed at human speed, so the door's input flush cannot eat it.
    usleep(200 * 1000);
    for (char c : s) {
      if (write(LineFd(), &c, 1) != 1) return;
      usleep(5000);
    }
  }
  /// Runs an lrzsz program in the caller's directory on the line, through
  /// a relay: lrzsz restores its terminal's modes with a flush when it
  /// ends, and on the line's own pseudo-terminal that could throw away its
  /// last bytes (ZModem's "OO") before the door's driver has read them.
  int RunOnLine(const std::vector<std::string>& argv) {
    int sock = -1;
    const pid_t pid = StartOnSocket(argv, &sock);
    if (pid < 0) return -1;
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{sock, POLLIN, 0}, {LineFd(), POLLIN, 0}};
      if (poll(fds, 2, 60000) <= 0) break;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(sock, buf, sizeof buf);
        if (n <= 0) break;  // the program has ended
        if (!WriteAll(LineFd(), buf, static_cast<size_t>(n))) break;
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(LineFd(), buf, sizeof buf);
        if (n <= 0) break;
        WriteAll(sock, buf, static_cast<size_t>(n));  // fails once it has ended
      }
    }
    close(sock);
    return pelko::WaitChild(pid);
  }
  /// Runs an lrzsz program on the line through a relay that stops feeding
  /// it once the door says stop_text: lrzsz's closing handshake may keep rz
  /// waiting for seconds after the door has gone on, eating what it says.
  void RunUntilDoorSpeaks(const std::vector<std::string>& argv, const std::string& stop_text) {
    int sock = -1;
    const pid_t pid = StartOnSocket(argv, &sock);
    ASSERT_GT(pid, 0);
    std::string seen;
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{sock, POLLIN, 0}, {LineFd(), POLLIN, 0}};
      if (poll(fds, 2, 60000) <= 0) break;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = read(sock, buf, sizeof buf);
        if (n > 0 && write(LineFd(), buf, static_cast<size_t>(n)) < 0) break;
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(LineFd(), buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.size() > 8192) seen.erase(0, seen.size() - 8192);
        const size_t at = seen.find(stop_text);
        if (at != std::string::npos) {
          Output += seen.substr(at);
          break;
        }
        if (write(sock, buf, static_cast<size_t>(n)) < 0) break;
      }
    }
    pelko::KillChild(pid);
    close(sock);
  }
  /// Sends files with sz through a relay that, after cut_after bytes,
  /// cancels the session the way a caller's ^X^X^X^X^X does.
  void SendAndCancel(const std::vector<std::string>& files, size_t cut_after) {
    std::vector<std::string> argv = {"sz"};
    argv.insert(argv.end(), files.begin(), files.end());
    int sock = -1;
    const pid_t pid = StartOnSocket(argv, &sock);
    ASSERT_GT(pid, 0);
    size_t forwarded = 0;
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{sock, POLLIN, 0}, {LineFd(), POLLIN, 0}};
      if (poll(fds, 2, 10000) <= 0) break;
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(sock, buf, sizeof buf);
        if (n <= 0) break;
        const size_t take = std::min(static_cast<size_t>(n), cut_after - forwarded);
        if (write(LineFd(), buf, take) < 0) break;
        forwarded += take;
        if (forwarded >= cut_after) {
          if (write(LineFd(), pelko::kCallerCancel.data(), pelko::kCallerCancel.size()) < 0) break;
          break;
        }
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(LineFd(), buf, sizeof buf);
        if (n <= 0) break;
        if (write(sock, buf, static_cast<size_t>(n)) < 0) break;
      }
    }
    pelko::KillChild(pid);
    close(sock);
  }
  /// The caller's side goes away: the door sees its carrier drop.
  void HangUp() { CloseLine(); }
  /// Waits for the door to end; its exit code, or -1.
  int WaitDoor(int seconds = 60) {
    const std::optional<int> status = WaitStatus(seconds, [this] {
      if (!ReadSome(100) && LineFd() < 0) usleep(2000);
    });
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  std::string Output;

 private:
  bool ReadSome(int ms) {
    if (LineFd() < 0) return false;
    pollfd p = {LineFd(), POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(LineFd(), buf, sizeof buf);
    if (n <= 0) return false;
    Output.append(buf, static_cast<size_t>(n));
    return true;
  }

  size_t mark_ = 0;
};

}  // namespace pty_call
