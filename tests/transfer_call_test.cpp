// Whole remote calls through the real door binary with real lrzsz on both
// sides: the door's line is a pseudo-terminal, the door runs pelko-dsz,
// and the caller's side runs rz and sz on the other end when told to.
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

namespace {

// A peer that has gone shows as a failed write, not a test killed by SIGPIPE.
[[maybe_unused]] const bool kPipeSignalIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

namespace fs = std::filesystem;

bool HaveLrzsz() {
  return std::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") == 0;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

bool WriteAll(int fd, const char* data, size_t size) {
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
fs::path FindNoCase(const fs::path& dir, const std::string& name) {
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
  bool ToMenu() {
    for (;;) {
      const size_t more = Output.find("More: (Y), (N), (NS)? ", mark_);
      const size_t ret = Output.find("Press RETURN to continue", mark_);
      const size_t menu = Output.find("Pelko Command? ", mark_);
      if (menu != std::string::npos && menu < std::min(more, ret)) {
        mark_ = menu + 15;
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
  /// Waits for the door to end; its exit code, or -1.
  int WaitDoor(int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      ReadSome(100);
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

TEST(TransferCall, ZmodemBatchDownloadArrivesByteIdentical) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("d qmodem45.zip telix322.zip newcomm.zip\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem download procedure now (several ^X`s to abort) ..."));
  call.RunUntilDoorSpeaks({"rz", "-b"}, "Checking file transfer results ...");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  for (const char* name : {"QModem45.Zip", "telix322.ZIP", "NewComm.zip"}) {
    const fs::path got = FindNoCase(call.CallerDir, name);
    ASSERT_FALSE(got.empty()) << name;
    EXPECT_EQ(Bytes(got), Bytes(call.Board / "dl/gen" / name)) << name;
  }
  for (const char* name : {"QMODEM45.ZIP:", "TELIX322.ZIP:", " NEWCOMM.ZIP:"}) {
    EXPECT_NE(
        call.Output.find(std::string(name) + "\x1b[0;1;32;40m  Download Successful.  0 errors, "),
        std::string::npos)
        << call.Output;
  }
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  const std::string log = Bytes(call.Board / "pcb/main/CALLER");
  for (const char* name : {"QMODEM45.ZIP", "TELIX322.ZIP", "NEWCOMM.ZIP"}) {
    EXPECT_NE(log.find("      (D) " + std::string(name) + " Completed using Z   T/E=0  CPS="),
              std::string::npos)
        << log;
  }
  const std::string record = Bytes(call.Board / "pcb/main/DOWNLOAD.TXT");
  EXPECT_NE(record.find(",QMODEM45.ZIP,Z, 0 , "), std::string::npos) << record;
}

TEST(TransferCall, BatchUploadWithOneFailureIsResumed) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  const std::string a = RandomBytes(200000, 1), b = RandomBytes(3000000, 2),
                    c = RandomBytes(20000, 3);
  std::ofstream(call.CallerDir / "NEWA.ZIP", std::ios::binary) << a;
  std::ofstream(call.CallerDir / "NEWB.ZIP", std::ios::binary) << b;
  std::ofstream(call.CallerDir / "NEWC.ZIP", std::ios::binary) << c;
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("u newa.zip newb.zip newc.zip\r");
  for (const char* d :
       {"The first test file\r", "The second test file\r", "The third test file\r"}) {
    ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Output;
    call.Type(d);
  }
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now (several ^X`s to abort) ..."));
  call.SendAndCancel({"NEWA.ZIP", "NEWB.ZIP", "NEWC.ZIP"}, 1200000);
  ASSERT_TRUE(call.WaitFor("Would you like to resume the transfer using ")) << call.Output;
  ASSERT_TRUE(call.WaitFor("(Y/N, <cr>=Y)? "));
  call.Type("y\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
  EXPECT_EQ(call.RunOnLine({"sz", "-b", "NEWB.ZIP"}), 0);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);

  const std::string& out = call.Output;
  EXPECT_NE(out.find("NEWA.ZIP:  200000 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("NEWB.ZIP:"), std::string::npos);
  EXPECT_NE(out.find("*** Aborted ***"), std::string::npos);
  EXPECT_NE(out.find("NEWB.ZIP: 3000000 bytes"), std::string::npos);
  const fs::path up = call.Board / "up";
  ASSERT_FALSE(FindNoCase(up, "NEWA.ZIP").empty());
  ASSERT_FALSE(FindNoCase(up, "NEWB.ZIP").empty());
  EXPECT_TRUE(FindNoCase(up, "NEWC.ZIP").empty());
  EXPECT_EQ(Bytes(FindNoCase(up, "NEWA.ZIP")), a);
  EXPECT_EQ(Bytes(FindNoCase(up, "NEWB.ZIP")), b);
  const std::string dir = Bytes(FindNoCase(call.Board / "pcb/pub", "DIR4"));
  EXPECT_NE(dir.find("The first test file"), std::string::npos) << dir;
  EXPECT_NE(dir.find("The second test file"), std::string::npos) << dir;
  EXPECT_EQ(dir.find("The third test file"), std::string::npos) << dir;
}

}  // namespace

// What an upload must leave alone: every file of the upload directory as
// it was, and every DIR line already there.
struct BoardSnapshot {
  explicit BoardSnapshot(const RemoteCall& call) : Up(call.Board / "up") {
    for (const auto& e : fs::recursive_directory_iterator(Up)) {
      if (e.is_regular_file()) Files[e.path()] = Bytes(e.path());
    }
    Dir = Bytes(call.Board / "pcb/pub/DIR4");
  }
  void ExpectKept(const RemoteCall& call) const {
    for (const auto& [path, bytes] : Files) EXPECT_EQ(Bytes(path), bytes) << path;
    const std::string dir = Bytes(call.Board / "pcb/pub/DIR4");
    EXPECT_EQ(dir.substr(0, Dir.size()), Dir);
  }
  /// The names the upload directory holds now and did not before.
  std::vector<std::string> Added() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Up)) {
      if (e.is_regular_file() && Files.count(e.path()) == 0) {
        out.push_back(e.path().filename().string());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path Up;
  std::map<fs::path, std::string> Files;
  std::string Dir;
};

// Names a new file, describes it, and answers the Last Chance question.
void StartUpload(RemoteCall& call, const std::string& name, const std::string& description) {
  call.Type("u " + name + "\r");
  ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Output;
  call.Type(description + "\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
}

// The caller names NEW1.ZIP and sends the posted Program.zip instead, with
// each of the sender's options that would overwrite, append to or recover
// into a file the receiver has.
TEST(TransferCall, TheSendersFileOptionsNeverReachAPostedUpload) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  const std::string sent = RandomBytes(8000, 4);
  std::ofstream(call.CallerDir / "Program.zip", std::ios::binary) << sent;
  ASSERT_TRUE(call.Start());
  const BoardSnapshot before(call);
  ASSERT_EQ(before.Files.at(before.Up / "Program.zip").size(), 3333u);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  const char* options[] = {"-y", "-+", "-r"};
  for (const char* option : options) {
    SCOPED_TRACE(option);
    const size_t from = call.Output.size();
    StartUpload(call, "new1.zip", std::string("Sent with ") + option + " over the old one");
    EXPECT_EQ(call.RunOnLine({"sz", "-b", option, "Program.zip"}), 0);
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    EXPECT_NE(call.Output.find("PROGRA~1.ZIP:    8000 bytes, ", from), std::string::npos)
        << call.Output.substr(from);
    before.ExpectKept(call);
  }
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  // Each arrived beside the posted file and was posted privately, as a
  // file the caller did not name.
  EXPECT_EQ(before.Added(),
            (std::vector<std::string>{"PLK00001.ZIP", "PLK00002.ZIP", "PLK00003.ZIP"}));
  for (const std::string& name : before.Added()) EXPECT_EQ(Bytes(before.Up / name), sent);
  EXPECT_EQ(Bytes(call.Board / "pcb/pub/DIR4"), before.Dir);
  const std::string priv = Bytes(FindNoCase(call.Board / "pcb/pub", "PRIVATE"));
  EXPECT_NE(priv.find("PLK00003.ZIP     8000  "), std::string::npos) << priv;
  EXPECT_NE(priv.find("/PLK (PROGRA~1.ZIP) "), std::string::npos) << priv;
}

// Names that differ from the posted one only in case, or that carry a
// blank, a comma or a semicolon, completed and aborted.
TEST(TransferCall, UnusualSentNamesNeverReachAPostedUpload) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  const std::vector<std::string> names = {"program.zip", "Program.zip junk", "a,b;c.zip",
                                          "NEW1.ZIP"};
  for (size_t i = 0; i < names.size(); ++i) {
    std::ofstream(call.CallerDir / names[i], std::ios::binary)
        << RandomBytes(1000 + i, static_cast<unsigned>(10 + i));
  }
  const std::string big = RandomBytes(400000, 20);
  std::ofstream(call.CallerDir / "PROGRAM.ZIP other", std::ios::binary) << big;
  ASSERT_TRUE(call.Start());
  const BoardSnapshot before(call);
  ASSERT_TRUE(call.ToMenu()) << call.Output;

  StartUpload(call, "new1.zip", "The one file named here");
  std::vector<std::string> sz = {"sz", "-b"};
  sz.insert(sz.end(), names.begin(), names.end());
  EXPECT_EQ(call.RunOnLine(sz), 0);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  before.ExpectKept(call);
  const std::string& out = call.Output;
  EXPECT_NE(out.find("PROGRA~1.ZIP:    1000 bytes, "), std::string::npos) << out;
  EXPECT_NE(out.find("PROGRA~2.ZIP:    1001 bytes, "), std::string::npos) << out;
  EXPECT_NE(out.find("     ABC.ZIP:    1002 bytes, "), std::string::npos) << out;
  EXPECT_NE(out.find("    NEW1.ZIP:    1003 bytes, "), std::string::npos) << out;

  // Cut off part-way: the partial file is this run's own, under a safe
  // name no file had, and goes; the posted file stays.
  StartUpload(call, "new2.zip", "The second file named here");
  call.SendAndCancel({"PROGRAM.ZIP other"}, 150000);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  EXPECT_NE(out.find("PROGRA~1.ZIP:\x1b[0;1;31;40m  *** Aborted ***"), std::string::npos) << out;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);

  before.ExpectKept(call);
  EXPECT_EQ(before.Added(),
            (std::vector<std::string>{"NEW1.ZIP", "PLK00001.ZIP", "PLK00002.ZIP", "PLK00003.ZIP"}));
  EXPECT_EQ(Bytes(before.Up / "NEW1.ZIP"), Bytes(call.CallerDir / "NEW1.ZIP"));
  EXPECT_EQ(Bytes(before.Up / "PLK00003.ZIP"), Bytes(call.CallerDir / "a,b;c.zip"));
  const std::string dir = Bytes(call.Board / "pcb/pub/DIR4");
  // One line more, for the one file the caller named.
  const std::string added = dir.substr(before.Dir.size());
  EXPECT_EQ(added.rfind("NEW1.ZIP         1003  ", 0), 0u) << added;
  EXPECT_EQ(added.find("\r\n"), added.size() - 2) << added;
  EXPECT_NE(added.find("  The one file named here"), std::string::npos) << added;
  const std::string log = Bytes(call.Board / "pcb/main/CALLER");
  EXPECT_NE(log.find("      (U) PROGRA~1.ZIP Aborted using Z"), std::string::npos) << log;
}
