// The door on one end of a pseudo-terminal, run as a host starts it, and
// the test as its caller on the other, with real lrzsz on the caller's
// side when told to.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pty_call {

// A peer that has gone shows as a failed write, not a test killed by SIGPIPE.
[[maybe_unused]] const bool kPipeSignalIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

namespace fs = std::filesystem;

inline bool HaveLrzsz() {
  return std::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") == 0;
}

inline std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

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

// A file of dir whose name matches without regard to case.
inline fs::path FindNoCase(const fs::path& dir, const std::string& name) {
  std::string want = name;
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == want) return e.path();
  }
  return {};
}

// The door on one end of a pseudo-terminal, the test as its caller on the
// other.
class RemoteCall {
 public:
  explicit RemoteCall(const std::string& boardmaker_args) {
    char tmpl[] = "/tmp/pelko-xfer-XXXXXX";
    Root = mkdtemp(tmpl);
    Board = Root / "board";
    CallerDir = Root / "caller";
    fs::create_directories(CallerDir);
    const std::string cmd = std::string(PELKO_BOARDMAKER) + " " + Board.string() + " " +
                            boardmaker_args + " --dsz " + PELKO_DSZ + " --print-config";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512] = {};
    if (p != nullptr) {
      if (fgets(buf, sizeof buf, p) == nullptr) buf[0] = 0;
      pclose(p);
    }
    config_ = buf;
    while (!config_.empty() && (config_.back() == '\n' || config_.back() == '\r'))
      config_.pop_back();
  }
  ~RemoteCall() {
    if (door_ > 0) {
      kill(door_, SIGKILL);
      waitpid(door_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    std::error_code ec;
    if (std::getenv("PELKO_KEEP_TEST_DIRS") == nullptr) fs::remove_all(Root, ec);
  }

  bool Start() {
    if (config_.empty()) return false;
    int slave = -1;
    char name[128];
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) return false;
    door_ = fork();
    if (door_ == 0) {
      close(master_);
      close(slave);
      setsid();
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      setenv("PELKO_COM1", name, 1);
      setenv("PELKO_DRIVE_C", Board.c_str(), 1);
      setenv("DSZLOG", (Board / "dszlog.txt").c_str(), 1);
      execl(PELKO_BINARY, PELKO_BINARY, config_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Held open, so that the caller's end reads nothing (rather than an
    // error) until the door has opened the line.
    slave_ = slave;
    return door_ > 0;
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
      if (write(master_, &c, 1) != 1) return;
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
      pollfd fds[2] = {{sock, POLLIN, 0}, {master_, POLLIN, 0}};
      if (poll(fds, 2, 60000) <= 0) break;
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(sock, buf, sizeof buf);
        if (n <= 0) break;  // the program has ended
        if (!WriteAll(master_, buf, static_cast<size_t>(n))) break;
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        WriteAll(sock, buf, static_cast<size_t>(n));  // fails once it has ended
      }
    }
    close(sock);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  /// Starts an lrzsz program in the caller's directory with its standard
  /// input and output on one end of a socket pair; *sock gets the other.
  pid_t StartOnSocket(const std::vector<std::string>& argv, int* sock) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(CallerDir.c_str()) != 0) _exit(126);
      close(sv[0]);
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 2);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(sv[1]);
    *sock = sv[0];
    return pid;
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
      pollfd fds[2] = {{sock, POLLIN, 0}, {master_, POLLIN, 0}};
      if (poll(fds, 2, 60000) <= 0) break;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = read(sock, buf, sizeof buf);
        if (n > 0 && write(master_, buf, static_cast<size_t>(n)) < 0) break;
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(master_, buf, sizeof buf);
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
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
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
      pollfd fds[2] = {{sock, POLLIN, 0}, {master_, POLLIN, 0}};
      if (poll(fds, 2, 10000) <= 0) break;
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(sock, buf, sizeof buf);
        if (n <= 0) break;
        const size_t take = std::min(static_cast<size_t>(n), cut_after - forwarded);
        if (write(master_, buf, take) < 0) break;
        forwarded += take;
        if (forwarded >= cut_after) {
          const std::string cancel = std::string(10, '\x18') + std::string(10, '\b');
          if (write(master_, cancel.data(), cancel.size()) < 0) break;
          break;
        }
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        if (write(sock, buf, static_cast<size_t>(n)) < 0) break;
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(sock);
  }
  /// The caller's side goes away: the door sees its carrier drop.
  void HangUp() {
    close(master_);
    master_ = -1;
  }
  /// Waits for the door to end; its exit code, or -1.
  int WaitDoor(int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (!ReadSome(100) && master_ < 0) usleep(2000);
      int status = 0;
      if (waitpid(door_, &status, WNOHANG) == door_) {
        door_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  fs::path Root, Board, CallerDir;
  std::string Output;

 private:
  bool ReadSome(int ms) {
    if (master_ < 0) return false;
    pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    Output.append(buf, static_cast<size_t>(n));
    return true;
  }

  std::string config_;
  int master_ = -1;
  int slave_ = -1;
  pid_t door_ = -1;
  size_t mark_ = 0;
};

}  // namespace pty_call
