// Whole calls through the real door binary on a TCP socket, as a BBS hands
// one over: accepted by the test and inherited as telnet:fd:N, or connected
// back to the test with tcp:HOST:PORT (with or without telnet). The caller
// is scripted byte by byte, or real lrzsz behind the caller's own telnet
// decoding, or the real telnet client in tmux.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/pty_call.h"
#include "testing/tmux.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;
using pelko::FindNoCase;
using pelko::HaveCommand;
using pelko::ReadFileBytes;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr char kIac = '\xff', kSb = '\xfa', kSe = '\xf0', kWill = '\xfb', kWont = '\xfc',
               kDo = '\xfd', kDont = '\xfe';
constexpr char kBinary = 0, kEcho = 1, kSga = 3, kTimingMark = 6, kTtype = 24, kNaws = 31,
               kLinemode = 34;

std::string Cmd(char verb, char opt) {
  return {kIac, verb, opt};
}
// The window-size report of an 80 x 24 screen: its 24 is a Ctrl-X.
const std::string kNawsReport = "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s;

// Half of it IAC, and the rest dense in what follows an IAC on the wire.
std::string IacDense(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  const char special[] = {kIac, kSb, kSe, kWill, kDo, '\r', '\n', '\0'};
  std::string s(n, kIac);
  for (char& c : s) {
    if (gen() % 2) c = (gen() % 2) ? special[gen() % sizeof special] : static_cast<char>(gen());
  }
  return s;
}

// The caller's side of telnet, written apart from the door's so that the
// two check each other: data out of what the door sends, and the door's
// commands kept aside.
struct CallerTelnet {
  void Decode(const char* p, size_t n, std::string* data) {
    for (size_t i = 0; i < n; ++i) {
      const char b = p[i];
      switch (state) {
        case 0:
          if (b == kIac) {
            state = 1;
          } else if (Nvt && after_cr && b == '\0') {
            after_cr = false;  // the door's bare CR
          } else {
            data->push_back(b);
            after_cr = b == '\r';
          }
          break;
        case 1:
          if (b == kIac) {
            data->push_back(b);
            state = 0;
          } else {
            Commands += {kIac, b};
            state = (b == kWill || b == kWont || b == kDo || b == kDont) ? 2 : b == kSb ? 3 : 0;
          }
          break;
        case 2:
          Commands.push_back(b);
          state = 0;
          break;
        default:  // a subnegotiation, up to IAC SE
          Commands.push_back(b);
          if (state == 4 && b == kSe) {
            state = 0;
          } else {
            state = b == kIac && state == 3 ? 4 : 3;
          }
          break;
      }
    }
  }
  /// What the client sends: IAC doubled and, outside binary, a CR not
  /// followed by LF sent as CR NUL.
  std::string Encode(const char* p, size_t n) const {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      s.push_back(p[i]);
      if (p[i] == kIac) s.push_back(kIac);
      if (Nvt && p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n')) s.push_back('\0');
    }
    return s;
  }
  bool Nvt = false;  // the line is NVT text both ways (binary refused)
  bool after_cr = false;
  int state = 0;
  std::string Commands;
};

enum class Via { kTelnetFd, kTelnetTcp, kRawFd, kRawTcp };

bool IsTelnet(Via v) {
  return v == Via::kTelnetFd || v == Via::kTelnetTcp;
}

// The door on a TCP connection, the test as its caller.
class SocketCall : public pty_call::DoorCall {
 public:
  SocketCall(Via via, const std::string& boardmaker_args)
      : DoorCall({.MakerArgs = boardmaker_args, .Name = "pelko-telnet", .LogonNow = true}),
        via_(via) {}
  ~SocketCall() {
    if (Sock >= 0) close(Sock);
    if (listener_ >= 0) close(listener_);
  }

  /// A listener on the loopback; its port.
  int Listen() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return -1;
    return ntohs(a.sin_port);
  }
  /// The next connection on the listener, or -1.
  int Accept(int seconds = 30) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) <= 0) return -1;
    return accept(listener_, nullptr, nullptr);
  }

  /// Starts the door; first (the caller's bytes at connect) is in the
  /// socket before the door opens its line.
  bool Start(const std::string& first = "") {
    if (Config.empty()) return false;
    const int port = Listen();
    if (port < 0) return false;
    if (via_ == Via::kTelnetFd || via_ == Via::kRawFd) {
      // The BBS's side: it accepted the caller and hands the socket on.
      Sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      if (connect(Sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
      const int door_end = Accept();
      return door_end >= 0 && Send(first) && StartOn(door_end);
    }
    if (!Launch(std::string(IsTelnet(via_) ? "telnet:" : "") +
                "tcp:127.0.0.1:" + std::to_string(port)))
      return false;
    Sock = Accept();
    return Sock >= 0 && Send(first);
  }
  /// Starts the door on an accepted socket, which it inherits.
  bool StartOn(int door_end) {
    const bool ok = Launch(
        std::string(IsTelnet(via_) ? "telnet:" : "") + "fd:" + std::to_string(door_end), door_end);
    close(door_end);
    return ok;
  }

  bool Send(const std::string& s) {
    return s.empty() || write(Sock, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  }
  /// Typed at human speed, so the door's input flush cannot eat it.
  void Type(const std::string& s) {
    usleep(200 * 1000);
    Send(s);
  }
  // The door's environment besides DSZLOG.
  std::vector<std::pair<std::string, std::optional<std::string>>> ExtraEnv;
  /// s on a telnet line, nothing on a raw one.
  std::string Telnet(const std::string& s) const { return IsTelnet(via_) ? s : ""; }

  /// Reads until text has arrived after the last match; false on time-out.
  bool WaitFor(const std::string& text, int seconds = 60) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const size_t at = Data.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
  }
  /// Answers the paging prompts, with line_end, until the main menu asks
  /// for a command.
  bool ToMenu(const std::string& line_end = "\r") {
    for (;;) {
      const size_t more = Data.find("More: (Y), (N), (NS)? ", mark_);
      const size_t ret = Data.find("Press RETURN to continue", mark_);
      const size_t menu = Data.find("Pelko Command? ", mark_);
      if (menu != std::string::npos && menu < std::min(more, ret)) {
        mark_ = menu + 15;
        return true;
      }
      if (more != std::string::npos || ret != std::string::npos) {
        mark_ = std::min(more, ret) + 10;
        Type(line_end);
        continue;
      }
      if (!ReadSome(60000)) return false;
    }
  }

  /// D by command: Enter at the last chance, real rz on the line, up to
  /// the menu again (each line ended by line_end); false when a step does
  /// not come.
  bool DownloadWithRz(const std::string& command, const std::string& line_end = "\r") {
    Type(command);
    if (!WaitFor("(Enter = Continue)? ")) return false;
    Type(line_end);
    if (!WaitFor("Start your ZModem download procedure now")) return false;
    RunLrzsz({"rz", "-b"}, "Checking file transfer results ...");
    return ToMenu(line_end);
  }
  /// U by command with the description typed, Enter at the last chance,
  /// real sz of file on the line, up to the menu again.
  bool UploadWithSz(const std::string& command, const std::string& description,
                    const std::string& file, const std::string& line_end = "\r") {
    Type(command);
    if (!WaitFor("|---------------------------------------------|")) return false;
    Type(description + line_end);
    if (!WaitFor("(Enter = Continue)? ")) return false;
    Type(line_end);
    if (!WaitFor("Start your ZModem upload procedure now")) return false;
    RunLrzsz({"sz", "-b", file}, "Pelko Command? ");
    return ToMenu(line_end);
  }

  /// Runs an lrzsz program in the caller's directory behind the caller's
  /// telnet decoding (on a telnet line) until it ends or the door says
  /// stop_text: lrzsz's closing handshake may keep rz waiting for seconds
  /// after the door has gone on, eating what it says.
  /// With cancel_after, a sender is cut off once it has sent that many
  /// bytes, as a caller's ^X^X^X does.
  void RunLrzsz(const std::vector<std::string>& argv, const std::string& stop_text,
                size_t cancel_after = 0) {
    int lrzsz = -1;
    size_t sent = 0;
    bool cancelled = false;
    const pid_t pid = StartOnSocket(argv, &lrzsz);
    ASSERT_GT(pid, 0);
    const bool telnet = IsTelnet(via_);
    int chunks = 0;
    std::string seen;
    std::vector<char> buf(65536);
    for (;;) {
      // Once cut off, only the door is listened to.
      pollfd fds[2] = {{cancelled ? -1 : lrzsz, POLLIN, 0}, {Sock, POLLIN, 0}};
      if (poll(fds, 2, 60000) <= 0) break;
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(lrzsz, buf.data(), buf.size());
        if (n <= 0) break;  // lrzsz has ended
        std::string out = telnet ? decoder_.Encode(buf.data(), static_cast<size_t>(n))
                                 : std::string(buf.data(), static_cast<size_t>(n));
        // The client's window changes once the transfer is under way, and
        // it asks for a timing mark.
        if (telnet && ++chunks == 2) out += kNawsReport + Cmd(kDo, kTimingMark);
        if (!Send(out)) break;
        sent += static_cast<size_t>(n);
        if (cancel_after > 0 && sent >= cancel_after && !cancelled) {
          pelko::KillChild(pid);
          const std::string& cancel = pelko::kCallerCancel;
          Send(telnet ? decoder_.Encode(cancel.data(), cancel.size()) : cancel);
          cancelled = true;
        }
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(Sock, buf.data(), buf.size());
        if (n <= 0) break;
        std::string data;
        if (telnet) {
          decoder_.Decode(buf.data(), static_cast<size_t>(n), &data);
        } else {
          data.assign(buf.data(), static_cast<size_t>(n));
        }
        seen += data;
        const size_t at = seen.find(stop_text);
        if (at != std::string::npos) {
          Data += seen.substr(at);
          break;
        }
        if (seen.size() > 8192) seen.erase(0, seen.size() - 8192);
        if (!cancelled && write(lrzsz, data.data(), data.size()) < 0) break;
      }
    }
    pelko::KillChild(pid);
    close(lrzsz);
  }

  /// Waits for the door to end; its exit code, or -1.
  int WaitDoor(int seconds = 60) {
    const std::optional<int> status = WaitStatus(seconds, [this] { ReadSome(100); });
    if (!status) return -1;
    while (ReadSome(0)) {
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  std::string CallerLog() const { return ReadFileBytes(Board / "pcb/main/CALLER"); }
  /// The telnet commands the door has sent.
  const std::string& DoorCommands() const { return decoder_.Commands; }
  /// Refuses binary in what the caller's client sends and takes.
  void RefuseBinary() { decoder_.Nvt = true; }

  int Sock = -1;
  std::string Data;  // what the caller received, telnet taken out

 private:
  /// Starts the door on endpoint; inherit: the descriptor it names, if any.
  bool Launch(const std::string& endpoint, int inherit = -1) {
    return StartDoor({.Line = pty_call::LineKind::kEndpoint,
                      .Endpoint = endpoint,
                      .Inherit = inherit,
                      .Env = Env()});
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> Env() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> env = ExtraEnv;
    env.emplace_back("DSZLOG", (Board / "dszlog.txt").string());
    return env;
  }
  bool ReadSome(int ms) {
    pollfd p = {Sock, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(Sock, buf, sizeof buf);
    if (n <= 0) return false;
    if (IsTelnet(via_)) {
      decoder_.Decode(buf, static_cast<size_t>(n), &Data);
    } else {
      Data.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  Via via_;
  int listener_ = -1;
  size_t mark_ = 0;
  CallerTelnet decoder_;
};

// What a telnet client says at connect: it wants to report its window
// size and terminal type, takes the door's offers and asks for binary;
// and its window-size report follows before the door can refuse it.
const std::string kClientHello = Cmd(kWill, kNaws) + Cmd(kWill, kTtype) + Cmd(kDo, kEcho) +
                                 Cmd(kDo, kSga) + Cmd(kWill, kSga) + Cmd(kWill, kBinary) +
                                 Cmd(kDo, kBinary) + kNawsReport;

// One scripted call, the same on a raw socket and on telnet: a locate
// whose answer has negotiation and a window-size report in the middle,
// and the line ends a telnet client sends.
std::string ScriptedCall(Via via, std::string* commands, std::string* log) {
  SocketCall call(via, "--remote 2400");
  if (!call.Start(call.Telnet(kClientHello))) return "no call";
  if (!call.ToMenu(call.Telnet("\r\0"s).empty() ? "\r" : "\r\0"s)) return call.Data;
  call.Type("l qmo" + call.Telnet(Cmd(kDo, kTimingMark) + kNawsReport) + "dem" +
            call.Telnet(Cmd(kWill, kLinemode)) + "*.zip\r" + call.Telnet("\0"s));
  if (!call.WaitFor("Files: (1 - 4), (A)ll, (U)pload? ")) return call.Data;
  call.Type("a\r");
  if (!call.ToMenu()) return call.Data;
  call.Type(IsTelnet(via) ? "g\r\n" : "g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  *commands = call.DoorCommands();
  *log = call.CallerLog();
  return call.Data;
}

TEST(TelnetCall, AScriptedTelnetCallGetsTheBytesOfARawOne) {
  std::string raw_commands, raw_log, commands, log;
  const std::string raw = ScriptedCall(Via::kRawFd, &raw_commands, &raw_log);
  const std::string telnet = ScriptedCall(Via::kTelnetFd, &commands, &log);
  ASSERT_THAT(raw, HasSubstr("Thanks for calling, FIRST.")) << raw;
  // The echo of the answer is the answer, and the locate found the file.
  EXPECT_THAT(raw, HasSubstr("qmodem*.zip\r\n")) << raw;
  EXPECT_THAT(raw, HasSubstr("QMODEM45.ZIP")) << raw;
  EXPECT_EQ(telnet, raw);
  EXPECT_EQ(raw_commands, "");
  // The offer, then one answer to each of the caller's wishes that changed
  // something or was refused, never an echo of them.
  // The window size and terminal type the client offers are taken up, and
  // the terminal's name asked for.
  EXPECT_EQ(commands, Cmd(kWill, kEcho) + Cmd(kWill, kSga) + Cmd(kWill, kBinary) +
                          Cmd(kDo, kBinary) + Cmd(kDo, kNaws) + Cmd(kDo, kTtype) +
                          "\xff\xfa\x18\x01\xff\xf0"s + Cmd(kDo, kSga) + Cmd(kWont, kTimingMark) +
                          Cmd(kDont, kLinemode));
  EXPECT_NE(log.find("  FIRST CALLER Off Normally"), std::string::npos) << log;
  EXPECT_EQ(log.size(), raw_log.size());
  EXPECT_THAT(log, Not(HasSubstr("\xff")));
}

// ZModem both ways with files half made of IAC: on telnet the door and the
// caller each escape them; on a raw TCP line nothing is touched. hello is
// what the caller's client says at connect.
void ZmodemBothWays(Via line, const std::string& hello) {
  SocketCall call(line, "--remote 19200 --reliable");
  // The size the DIR file gives, so the listing and the check agree.
  const std::string down = IacDense(402113, 14), up = IacDense(300000, 41);
  std::ofstream(call.Board / "dl/gen/QModem45.Zip", std::ios::binary | std::ios::trunc) << down;
  std::ofstream(call.CallerDir / "IACS.ZIP", std::ios::binary) << up;
  ASSERT_TRUE(call.Start(hello));
  ASSERT_TRUE(call.ToMenu()) << call.Data;

  ASSERT_TRUE(
      call.DownloadWithRz("d qmo" + call.Telnet(kNawsReport) + "dem45.zip\r" + call.Telnet("\0"s)))
      << call.Data;
  const fs::path got = FindNoCase(call.CallerDir, "QModem45.Zip");
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(ReadFileBytes(got) == down) << "the download differs";

  ASSERT_TRUE(call.UploadWithSz(
      "u iacs.zip\r", "Dense in " + call.Telnet(Cmd(kDo, kTimingMark)) + "IAC", "IACS.ZIP"))
      << call.Data;
  const fs::path put = FindNoCase(call.Board / "up", "IACS.ZIP");
  ASSERT_FALSE(put.empty()) << call.Data;
  EXPECT_TRUE(ReadFileBytes(put) == up) << "the upload differs";
  const std::string dir = ReadFileBytes(FindNoCase(call.Board / "pcb/pub", "DIR4"));
  EXPECT_THAT(dir, HasSubstr("Dense in IAC")) << dir;

  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  // Each timing mark asked for, at a prompt or in a transfer, was refused.
  if (IsTelnet(line)) {
    const std::string refused = Cmd(kWont, kTimingMark);
    size_t count = 0;
    for (size_t at = call.DoorCommands().find(refused); at != std::string::npos;
         at = call.DoorCommands().find(refused, at + 1))
      ++count;
    EXPECT_EQ(count, 3u);
  }
  const std::string log = call.CallerLog();
  EXPECT_THAT(log, HasSubstr("      (D) QMODEM45.ZIP Completed using Z   T/E=0  CPS=")) << log;
}

TEST(TelnetCall, ZmodemDenseInIacOverTelnet) {
  if (!HaveCommand("sz") || !HaveCommand("rz")) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  ZmodemBothWays(Via::kTelnetFd, kClientHello);
}

// The BBS negotiated binary with the client before it started the door, so
// the client does not answer the door's offer again.
TEST(TelnetCall, ZmodemDenseInIacOverTelnetNegotiatedByTheBbs) {
  if (!HaveCommand("sz") || !HaveCommand("rz")) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  ZmodemBothWays(Via::kTelnetFd, "");
}

// A caller whose client refuses binary sends and receives NVT text; a file
// full of CR LF, bare CR and CR NUL still arrives as it was.
TEST(TelnetCall, ZmodemUploadWithLineEndsFromACallerThatRefusesBinary) {
  if (!HaveCommand("sz")) GTEST_SKIP() << "lrzsz (sz) is not installed";
  SocketCall call(Via::kTelnetFd, "--remote 19200 --reliable");
  call.RefuseBinary();
  std::mt19937 gen(7);
  std::string up(100000, '\0');
  const char dense[] = {'\r', '\n', '\0', '\xff', 'x'};
  for (char& c : up) c = dense[gen() % sizeof dense];
  std::ofstream(call.CallerDir / "CRLF.ZIP", std::ios::binary) << up;
  ASSERT_TRUE(call.Start(Cmd(kDont, kBinary) + Cmd(kWont, kBinary) + Cmd(kDo, kEcho) +
                         Cmd(kDo, kSga) + Cmd(kWill, kSga)));
  ASSERT_TRUE(call.ToMenu("\r\0"s)) << call.Data;
  ASSERT_TRUE(call.UploadWithSz("u crlf.zip\r\0"s, "Line ends of every kind", "CRLF.ZIP", "\r\0"s))
      << call.Data;
  const fs::path put = FindNoCase(call.Board / "up", "CRLF.ZIP");
  ASSERT_FALSE(put.empty()) << call.CallerLog();
  EXPECT_TRUE(ReadFileBytes(put) == up) << "the upload differs";
  call.Type("g\r\0"s);
  EXPECT_EQ(call.WaitDoor(), 0);
}

// A resume over telnet, whose bytes pass the door's telnet layer and the
// driver's check of the sender's file: the same file completes, another of
// the same size is refused before a byte of it is added.
TEST(TelnetCall, AResumeGoesOnOnlyFromTheSameFile) {
  if (!HaveCommand("sz")) GTEST_SKIP() << "lrzsz (sz) is not installed";
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same file" : "another file of the same size");
    SocketCall call(Via::kTelnetFd, "--remote 19200 --reliable");
    const std::string first = pelko::RandomBytes(2000000, 5);
    pelko::WriteFile(call.CallerDir / "NEW1.ZIP", first);
    ASSERT_TRUE(call.Start(kClientHello));
    ASSERT_TRUE(call.ToMenu()) << call.Data;
    call.Type("u new1.zip\r");
    ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Data;
    call.Type("A resumed file\r");
    ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Data;
    call.Type("\r");
    ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Data;
    call.RunLrzsz({"sz", "-b", "NEW1.ZIP"}, "(Y/N, <cr>=Y)? ", 600000);
    ASSERT_THAT(call.Data, HasSubstr("(Y/N, <cr>=Y)? "));
    if (!same) pelko::WriteFile(call.CallerDir / "NEW1.ZIP", pelko::RandomBytes(first.size(), 6));
    call.Type("y\r");
    ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Data;
    call.RunLrzsz({"sz", "-b", "NEW1.ZIP"}, "Pelko Command? ");
    ASSERT_TRUE(call.ToMenu()) << call.Data;
    const fs::path put = FindNoCase(call.Board / "up", "NEW1.ZIP");
    if (same) {
      ASSERT_FALSE(put.empty()) << call.CallerLog();
      EXPECT_TRUE(ReadFileBytes(put) == first) << "the resumed file differs";
      EXPECT_THAT(call.CallerLog(), HasSubstr("(U) NEW1.ZIP Completed using Z"));
    } else {
      EXPECT_TRUE(put.empty());
      EXPECT_THAT(call.Data,
                  HasSubstr("  *** Failed: the resumed file does not match the part sent before"));
      EXPECT_THAT(call.CallerLog(),
                  HasSubstr("(U) NEW1.ZIP Aborted using Z (resume did not match)"));
    }
    call.Type("g\r");
    EXPECT_EQ(call.WaitDoor(), 0);
  }
}

TEST(TelnetCall, ZmodemDenseInIacOverRawTcp) {
  if (!HaveCommand("sz") || !HaveCommand("rz")) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  ZmodemBothWays(Via::kRawTcp, "");
}

using pelko::Tmux;

// The telnet client to run, null when it or tmux is missing.
const char* TelnetClient() {
  const char* telnet = HaveCommand("inetutils-telnet") ? "inetutils-telnet" : "telnet";
  return HaveCommand("tmux") && HaveCommand(telnet) ? telnet : nullptr;
}

// A real telnet client in a terminal of its own, connected to the door and
// past the opening pages to the main menu; null (and the test's failures)
// when any step does not come.
std::unique_ptr<Tmux> RealTelnetAtTheMenu(SocketCall& call, const char* telnet) {
  const int port = call.Listen();
  EXPECT_GT(port, 0);
  if (port <= 0) return nullptr;
  auto tmux = std::make_unique<Tmux>(std::string(telnet) + " 127.0.0.1 " + std::to_string(port));
  const int fd = call.Accept();
  EXPECT_GE(fd, 0);
  if (fd < 0) return nullptr;
  const bool up = tmux->WaitFor("Escape character is") && call.StartOn(fd) &&
                  tmux->WaitFor("Press RETURN to continue");
  EXPECT_TRUE(up) << tmux->Screen();
  if (!up) return nullptr;
  tmux->Keys("Enter");
  EXPECT_TRUE(tmux->WaitFor("Pelko Command?")) << tmux->Screen();
  return tmux;
}

// G at the client's menu: the door ends the call and exits cleanly.
void SayGoodbye(Tmux& tmux, SocketCall& call) {
  tmux.Keys("g Enter");
  EXPECT_TRUE(tmux.WaitFor("Connection closed by foreign host.")) << tmux.Screen();
  EXPECT_EQ(call.WaitDoor(), 0);
}

TEST(TelnetCall, ARealTelnetClientTypesInCharacterModeAndSeesOneEcho) {
  const char* telnet = TelnetClient();
  if (telnet == nullptr) GTEST_SKIP() << "tmux or telnet is not installed";
  SocketCall call(Via::kTelnetFd, "--remote 2400");
  std::unique_ptr<Tmux> client = RealTelnetAtTheMenu(call, telnet);
  ASSERT_TRUE(client);
  Tmux& tmux = *client;
  // In character mode the door has the keys before RETURN and echoes
  // them; the client, told that the door echoes, does not.
  tmux.Keys("l");
  ASSERT_TRUE(tmux.WaitFor("Pelko Command? l")) << tmux.Screen();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Search Filename (wildcards are ok) (Enter)=none?")) << tmux.Screen();
  tmux.Keys("qmodem45.zip Enter");
  ASSERT_TRUE(tmux.WaitFor("Files: (1 - 4), (A)ll, (U)pload?")) << tmux.Screen();
  tmux.Keys("a Enter");
  ASSERT_TRUE(tmux.WaitFor("QMODEM45.ZIP")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  EXPECT_THAT(screen, HasSubstr("Pelko Command? l\n")) << screen;
  EXPECT_THAT(screen, HasSubstr("(Enter)=none? qmodem45.zip\n")) << screen;
  EXPECT_THAT(screen, Not(HasSubstr("qmodem45.zipqmodem45.zip"))) << screen;
  EXPECT_THAT(screen, Not(HasSubstr("\nqmodem45.zip\n"))) << screen;
  SayGoodbye(tmux, call);
  EXPECT_THAT(call.CallerLog(), HasSubstr("  FIRST CALLER Off Normally"));
}

TEST(TelnetCall, ARealTelnetClientInLineModeFinishesItsLinesAndSeesEachOnce) {
  const char* telnet = TelnetClient();
  if (telnet == nullptr) GTEST_SKIP() << "tmux or telnet is not installed";
  SocketCall call(Via::kTelnetFd, "--remote 2400");
  std::unique_ptr<Tmux> client = RealTelnetAtTheMenu(call, telnet);
  ASSERT_TRUE(client);
  Tmux& tmux = *client;
  // The client's line mode: it edits and echoes each line itself, asks the
  // door to stop echoing, and ends each line with a bare LF.
  tmux.Keys("C-]");
  ASSERT_TRUE(tmux.WaitFor("telnet>")) << tmux.Screen();
  tmux.Keys("'mode line' Enter");
  usleep(500 * 1000);
  tmux.Keys("'l qmodem45.zip' Enter");
  ASSERT_TRUE(tmux.WaitFor("Files: (1 - 4), (A)ll, (U)pload?")) << tmux.Screen();
  tmux.Keys("a Enter");
  ASSERT_TRUE(tmux.WaitFor("QMODEM45.ZIP")) << tmux.Screen();
  sleep(1);  // the menu again, so that its prompt's flush cannot eat the G
  const std::string screen = tmux.Screen();
  EXPECT_EQ(screen.find("qmodem45.zipl qmodem45.zip"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("l qmodem45.zip\nl qmodem45.zip"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("(U)pload? aa"), std::string::npos) << screen;
  SayGoodbye(tmux, call);
}

// A real telnet client in today's terminal tells its terminal type when
// asked; a terminal of this kind shows UTF-8, so the menu's boxes arrive as
// box characters it can draw, not as bytes it drops.
TEST(TelnetCall, ARealTelnetClientInAUtf8TerminalSeesTheMenusBoxes) {
  const char* telnet = TelnetClient();
  if (telnet == nullptr) GTEST_SKIP() << "tmux or telnet is not installed";
  SocketCall call(Via::kTelnetFd, "--remote 2400");
  std::unique_ptr<Tmux> client = RealTelnetAtTheMenu(call, telnet);
  ASSERT_TRUE(client);
  Tmux& tmux = *client;
  const std::string screen = tmux.Screen();
  EXPECT_THAT(screen, HasSubstr("\u2502 Pelko Main Menu \u2502")) << screen;
  EXPECT_THAT(screen, HasSubstr("\u250c\u2500\u2500\u2500")) << screen;
  SayGoodbye(tmux, call);
}

// What a caller may send that once left the door waiting, echoing what it
// should not or swallowing what was typed: each, in one call, still gets
// the listing.
TEST(TelnetCall, LineEndsEchoAndStrayBytesAtThePrompts) {
  SocketCall call(Via::kTelnetFd, "--remote 2400");
  ASSERT_TRUE(call.Start(kClientHello));
  ASSERT_TRUE(call.ToMenu("\r\0"s)) << call.Data;
  const struct Step {
    const char* Name;
    std::string Before, Answer;
  } steps[] = {
      {"a bare LF ends the line", "", "l qmodem*.zip\n"},
      {"a terminal type left open ends at the CR",
       "\xff\xfa\x18\x00"s
       "ANSI\r",
       "l qmodem*.zip\r\0"s},
      {"a window size left open takes four bytes", "\xff\xfa\x1f\x00\x50"s,
       "\x00\x18l qmodem*.zip\n"s},
      {"a Ctrl-K is no part of the answer", "", "\x0bl qmodem*.zip\x0b\r\0"s},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    if (!s.Before.empty()) {
      call.Type(s.Before);
      // An empty command: the prompt comes again.
      if (s.Before.back() == '\r') {
        ASSERT_TRUE(call.WaitFor("Pelko Command? ")) << call.Data;
      }
    }
    call.Type(s.Answer);
    ASSERT_TRUE(call.WaitFor("Files: (1 - 4), (A)ll, (U)pload? ", 20)) << call.Data;
    call.Type("a\n");
    ASSERT_TRUE(call.ToMenu("\n")) << call.Data;
  }
  EXPECT_EQ(call.Data.find('\x0b'), std::string::npos);
  // Told not to echo, the door agrees and stops: the caller's own client
  // shows what it types.
  call.Type(Cmd(kDont, kEcho));
  call.Type("l qmodem*.zip\n");
  ASSERT_TRUE(call.WaitFor("Files: (1 - 4), (A)ll, (U)pload? ", 20)) << call.Data;
  const size_t prompt = call.Data.rfind("Pelko Command? ");
  EXPECT_EQ(call.Data.find("qmodem*.zip", prompt), std::string::npos) << call.Data.substr(prompt);
  EXPECT_NE(call.DoorCommands().find(Cmd(kWont, kEcho)), std::string::npos);
  call.Type("a\n");
  ASSERT_TRUE(call.ToMenu("\n")) << call.Data;
  call.Type("g\n");
  EXPECT_EQ(call.WaitDoor(), 0);
}

long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A caller that sends requests for ever and never reads the answers: the
// door stops reading it once a few answers wait, so its memory stays put,
// and the call goes on once the caller reads again.
TEST(TelnetCall, AFloodOfRequestsNeverReadDoesNotGrowTheDoor) {
  SocketCall call(Via::kTelnetFd, "--remote 2400");
  // Under AddressSanitizer freed memory is held back for a while, which
  // would count as growth; the door is started without that hold.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan != nullptr ? asan : "";
  setenv("ASAN_OPTIONS",
         (saved + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
  const bool started = call.Start(kClientHello);
  if (asan != nullptr) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  ASSERT_TRUE(started);
  ASSERT_TRUE(call.ToMenu("\r\0"s)) << call.Data;
  usleep(300 * 1000);
  const long before = RssKb(call.Pid());
  ASSERT_GT(before, 0);
  std::string flood;
  for (int i = 0; i < 64 * 1024; ++i)
    flood += Cmd(kDo, '\x63') + Cmd(kDo, kEcho) + Cmd(kDont, kEcho);
  const int fl = fcntl(call.Sock, F_GETFL);
  fcntl(call.Sock, F_SETFL, fl | O_NONBLOCK);
  size_t sent = 0;
  const size_t total = 16u << 20;
  while (sent < total) {
    pollfd p{call.Sock, POLLOUT, 0};
    if (poll(&p, 1, 2000) <= 0) break;  // the door has stopped reading
    const ssize_t n = write(call.Sock, flood.data(), std::min(flood.size(), total - sent));
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  fcntl(call.Sock, F_SETFL, fl);
  usleep(300 * 1000);
  const long after = RssKb(call.Pid());
  RecordProperty("rss_before_kb", std::to_string(before));
  RecordProperty("rss_after_kb", std::to_string(after));
  RecordProperty("flood_sent_bytes", std::to_string(sent));
  std::printf("flood: %zu bytes sent, RSS %ld kB before, %ld kB after\n", sent, before, after);
  EXPECT_LT(after - before, 2048) << sent << " bytes sent";
  // Reading again, the caller gets its answers and the door reads on.
  for (size_t seen = SIZE_MAX; seen != call.DoorCommands().size();) {
    seen = call.DoorCommands().size();
    call.WaitFor("\x01 nothing of the kind", 1);
  }
  call.Type("g\r\0"s);
  EXPECT_EQ(call.WaitDoor(120), 0);
}

// A caller whose terminal speaks UTF-8: the menu's boxes and the board's
// code page 437 letters arrive in UTF-8, what the caller types in UTF-8 is
// stored in code page 437, and a download is every byte as it is.
TEST(TelnetCall, AUtf8CallerGetsUtf8TextAndUntouchedTransfers) {
  if (!HaveCommand("sz") || !HaveCommand("rz")) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  SocketCall call(Via::kTelnetFd, "--remote 19200 --reliable");
  call.ExtraEnv = {{"PELKO_CHARSET", "utf8"}};
  std::string every(402113, '\0');
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<char>(i * 7 % 256);
  std::ofstream(call.Board / "dl/gen/QModem45.Zip", std::ios::binary | std::ios::trunc) << every;
  std::ofstream(call.CallerDir / "CAFE.ZIP", std::ios::binary) << "PK not really";
  ASSERT_TRUE(call.Start(kClientHello));
  ASSERT_TRUE(call.ToMenu()) << call.Data;
  EXPECT_NE(
      call.Data.find("\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                     "\u2500\u2500\u2500\u2500\u2500\u2500\u252c"),
      std::string::npos)
      << call.Data;
  EXPECT_NE(call.Data.find("\u2502\x1b[0;1;37;44m Pelko Main Menu "), std::string::npos)
      << call.Data;
  EXPECT_EQ(call.Data.find('\xda'), std::string::npos) << "a raw code page 437 byte";

  ASSERT_TRUE(call.DownloadWithRz("d qmodem45.zip\r")) << call.Data;
  const fs::path got = FindNoCase(call.CallerDir, "QModem45.Zip");
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(ReadFileBytes(got) == every) << "the download differs";

  ASSERT_TRUE(
      call.UploadWithSz("u cafe.zip\r", "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x82\xac", "CAFE.ZIP"))
      << call.Data;
  const std::string dir = ReadFileBytes(FindNoCase(call.Board / "pcb/pub", "DIR4"));
  EXPECT_NE(dir.find("Caf\x82 cr\x8ame ?"), std::string::npos) << dir;

  call.Type("l\r");
  ASSERT_TRUE(call.WaitFor("Search Filename (wildcards are ok) (Enter)=none?")) << call.Data;
  call.Type("cafe.zip\r");
  ASSERT_TRUE(call.WaitFor("Files: (1 - 4), (A)ll, (U)pload?")) << call.Data;
  call.Type("a\r");
  ASSERT_TRUE(call.WaitFor("Caf\u00e9 cr\u00e8me ?")) << call.Data;
  ASSERT_TRUE(call.ToMenu()) << call.Data;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
}

}  // namespace
