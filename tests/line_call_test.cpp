// The real door with a caller on a pseudo-terminal or a TCP connection, for
// what only timing shows: interruption keys during long listings, the
// sysop's keys from a console terminal, Ctrl-S, a paste against XON/XOFF,
// a seven-bit caller, and the port and speed the line is opened with.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archive/arc_testing.h"
#include "testing/pty_call.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;
using pelko::ReadFileBytes;
using pelko::WriteFile;
using Clock = std::chrono::steady_clock;

constexpr int kListingLines = 3000;
// The door's transmit ring, its kernel queue kept to about as much, and
// two listing lines.
constexpr size_t kInFlight = 1024 + 1024 + 2 * 80;
// On a pty, whose own kernel queue the caller's count takes in whole, the
// door's ring is 4096 bytes, and a listing's lines go out a ring at a time.
constexpr size_t kInFlightPty = 4096 + 2 * 80;
const std::string kCtrlK = "\x0b";

// One listing line of the big directory; every one mentions a modem, so the
// text scan shows them all.
std::string DirLine(int n) {
  char line[96];
  std::snprintf(line, sizeof line, "FILE%04d.ZIP%9d  01-02-88  Modem utility number %04d", n,
                1000 + n, n);
  return line;
}

int CountListed(const std::string& text) {
  int n = 0;
  for (size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at + 1)) {
    ++n;
  }
  return n;
}

// How much a pseudo-terminal takes before a writer has to wait.
size_t PtyCapacity() {
  static const size_t capacity = [] {
    pty_call::PtyLine line;
    if (!line.Ok()) return size_t{0};
    fcntl(line.Slave(), F_SETFL, O_NONBLOCK);
    const std::string block(1024, 'x');
    size_t n = 0;
    for (ssize_t got; (got = write(line.Slave(), block.data(), block.size())) > 0;) {
      n += static_cast<size_t>(got);
    }
    return n;
  }();
  return capacity;
}

struct CallSetup {
  std::string MakerArgs = "--remote 2400";
  bool Tcp = false;
  bool Console = false;  // the door's stdio a terminal, with curses on it
  std::vector<std::pair<int, std::string>> DatItems;  // PCBOARD.DAT items to change
  std::string PcbOptions;                             // the PCB environment variable
};

class LineCall : public pty_call::DoorCall {
 public:
  explicit LineCall(const CallSetup& setup)
      : DoorCall({.MakerArgs = setup.MakerArgs, .Name = "pelko-line", .Dsz = false}),
        setup_(setup) {
    // A directory long enough that an interruption shows, and a help text
    // as long.
    std::string dir = ReadFileBytes(Board / "pcb/dirs/DIR1");
    std::string help;
    for (int n = 0; n < kListingLines; ++n) {
      dir += DirLine(n) + "\r\n";
      help += "Help text line " + std::to_string(n) + " FILE\r\n";
    }
    WriteFile(Board / "pcb/dirs/DIR1", dir);
    WriteFile(Board / "pelko/HELP", help);
    WriteFile(Board / "pelko/HELPG", help);
    if (!setup.DatItems.empty()) {
      std::vector<std::string> lines;
      std::istringstream in(ReadFileBytes(Board / "pcb/main/PCBOARD.DAT"));
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      for (const auto& [item, value] : setup.DatItems) lines[item - 1] = value + "\r";
      std::string out;
      for (const std::string& l : lines) out += l + "\n";
      WriteFile(Board / "pcb/main/PCBOARD.DAT", out);
    }
  }
  ~LineCall() {
    for (int fd : {sock_, listener_}) {
      if (fd >= 0) close(fd);
    }
  }

  void Start() {
    using pty_call::ConsoleKind;
    using pty_call::LineKind;
    pty_call::DoorOptions door = {
        .Line = setup_.Tcp ? LineKind::kEndpoint : LineKind::kPty,
        .Console = setup_.Console ? ConsoleKind::kPlain : ConsoleKind::kNone,
        .NewSession = setup_.Console,
        .Env = {{"TERM", "xterm"}, {"PCB", std::nullopt}}};
    if (!setup_.PcbOptions.empty()) door.Env.back().second = setup_.PcbOptions;
    if (setup_.Tcp) {
      listener_ = socket(AF_INET, SOCK_STREAM, 0);
      // A small receive window, as a caller behind a slow link has; the
      // connection takes it over.
      const int window = 4096;
      setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(listener_, 1), 0);
      socklen_t len = sizeof a;
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
      door.Endpoint = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    ASSERT_TRUE(StartDoor(door));
    if (setup_.Tcp) {
      struct pollfd p {
        listener_, POLLIN, 0
      };
      ASSERT_GT(poll(&p, 1, 20000), 0) << "the door did not connect";
      sock_ = accept(listener_, nullptr, nullptr);
      ASSERT_GE(sock_, 0);
    }
  }

  /// Reads (and drains the console) until text has arrived since `from`,
  /// the door has gone, or the hang guard runs out.
  bool ReadUntil(const std::string& text, size_t from = 0, double seconds = 30) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // Only the new bytes are searched, so that the caller keeps up with a
    // long listing and the kernel's queue between the two stays short.
    while (Received.find(text, from) == std::string::npos) {
      if (Received.size() > from + text.size()) from = Received.size() - text.size();
      if (Clock::now() > end) return false;
      Pump(100);
    }
    return true;
  }
  /// Reads until the door has sent nothing for quiet_ms.
  void ReadQuiet(int quiet_ms = 500) {
    auto last = Clock::now();
    while (Clock::now() - last < std::chrono::milliseconds(quiet_ms)) {
      if (Pump(20)) last = Clock::now();
    }
  }
  void Type(const std::string& s) {
    ASSERT_EQ(write(Caller(), s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  /// Keys typed at the sysop's console terminal.
  void Console(const std::string& keys) {
    ASSERT_EQ(write(ConsoleFd(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  /// To the command prompt: Enter for the news, then the menu.
  void ToTheMenu() {
    ASSERT_TRUE(ReadUntil("Press RETURN to continue"));
    // A key typed before the door's prompt flush would be thrown away, as
    // a caller's type-ahead is.
    ReadQuiet(100);
    Type("\r");
    ASSERT_TRUE(ReadUntil("Pelko Command? ", Received.size()));
    ReadQuiet(200);
  }
  /// Waits for the door to end; its exit status, -1 on time-out.
  int Wait(double seconds) {
    const std::optional<int> status = WaitStatus(seconds, [this] { Pump(5); });
    return status ? pelko::ExitCode(*status) : -1;
  }
  /// Bytes that may wait for the caller in the kernel, sent by the door and
  /// not yet read here: the socket's receive queue; for a pty, as much as a
  /// pty holds (what waits there shows only in part).
  size_t CallerQueued() const {
    if (!setup_.Tcp) return PtyCapacity();
    int n = 0;
    return ioctl(Caller(), FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
  }
  struct termios LineAttr() const {
    struct termios t {};
    tcgetattr(LineSlave(), &t);
    return t;
  }
  std::string Sys() const { return ReadFileBytes(Board / "pcb/main/PCBOARD.SYS"); }
  std::string ConsoleLog() const { return ReadFileBytes(Root / "console.txt"); }

  /// One poll of the caller's line and the console; true when the caller
  /// received something.
  bool Pump(int ms) {
    struct pollfd p[2] = {{Caller(), POLLIN, 0}, {ConsoleFd(), POLLIN, 0}};
    const int n = ConsoleFd() >= 0 ? 2 : 1;
    if (poll(p, n, ms) <= 0) return false;
    char buf[4096];
    if (n == 2 && (p[1].revents & POLLIN)) (void)!read(ConsoleFd(), buf, sizeof buf);
    if (!(p[0].revents & (POLLIN | POLLHUP))) return false;
    const ssize_t got = read(Caller(), buf, sizeof buf);
    if (got <= 0) return false;
    Received.append(buf, static_cast<size_t>(got));
    return true;
  }

  std::string Received;

 private:
  /// The caller's end of the line.
  int Caller() const { return setup_.Tcp ? sock_ : LineFd(); }

  CallSetup setup_;
  int sock_ = -1, listener_ = -1;
};

// An archive of one long text member, stored, for the ARC read command.
std::string LongArchive() {
  std::string text;
  for (int n = 0; n < kListingLines; ++n) {
    char line[40];
    std::snprintf(line, sizeof line, "Member line %04d FILE\r\n", n);
    text += line;
  }
  return pelko::arctest::Entry(2, "LONG.TXT", text, text) + pelko::arctest::EndMark();
}

// Each long listing and the reading of a long archive member, stopped by
// one Ctrl-K a little way in: the door stops at the next line end, so the
// caller sees only what was on its way.
TEST(LineCall, OneCtrlKStopsEveryLongListing) {
  const struct {
    const char* Command;
    const char* Start;  // first text of the listing
  } cases[] = {
      {"h ns\r", "Help text line 0 "},
      {"l *.* 1 ns\r", "FILE0000"},
      {"z modem 1 ns\r", "FILE0000"},
      {"f 1 ns\r", "FILE0000"},
      {"f r long long.txt ns\r", "Member line 0000 FILE"},
  };
  for (bool tcp : {false, true}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.Command) + (tcp ? " over tcp" : " over a pty"));
      CallSetup setup;
      setup.Tcp = tcp;
      LineCall call(setup);
      WriteFile(call.Board / "dl/gen/LONG.ARC", LongArchive());
      call.Start();
      call.ToTheMenu();
      const size_t from = call.Received.size();
      call.Type(k.Command);
      ASSERT_TRUE(call.ReadUntil(k.Start, from));
      ASSERT_TRUE(call.ReadUntil("FILE", call.Received.find(k.Start, from) + 100));
      const size_t mark = call.Received.size();
      call.Type(kCtrlK);
      const size_t queued = call.CallerQueued();
      call.ReadQuiet();
      // What reaches the caller after its key: what its own kernel held
      // by then, the door's ring and kernel queue, and a line or two.
      const std::string after = call.Received.substr(mark);
      EXPECT_LT(after.size(), queued + (tcp ? kInFlight : kInFlightPty))
          << queued << " bytes queued at the Ctrl-K, then " << CountListed(after) << " lines";
      EXPECT_THAT(call.Received, Not(HasSubstr("FILE2999")));
      EXPECT_THAT(call.Received, Not(HasSubstr(" 2999 FILE")));
    }
  }
}

TEST(LineCall, SysopKeysFromTheConsoleTakeEffectDuringARemoteListing) {
  CallSetup setup;
  setup.Console = true;
  LineCall call(setup);
  call.Start();
  call.ToTheMenu();
  ASSERT_EQ(call.Sys().substr(0, 2), "-1");  // the display starts on
  // Alt with a letter that means nothing to the door is ignored, not typed
  // into the caller's command line.
  size_t from = call.Received.size();
  call.Console(std::string("\x1b") + "a");
  call.ReadQuiet(300);
  EXPECT_EQ(call.Received.substr(from), "");
  // Ctrl-K at the console stops the caller's listing.
  from = call.Received.size();
  call.Type("z modem 1 ns\r");
  ASSERT_TRUE(call.ReadUntil("FILE0100", from));
  call.Console(kCtrlK);
  call.ReadQuiet();
  EXPECT_EQ(call.Received.find("FILE2999", from), std::string::npos);
  // F9 during the next one turns the local display off; the listing goes on.
  from = call.Received.size();
  call.Type("z modem 1 ns\r");
  ASSERT_TRUE(call.ReadUntil("FILE0100", from));
  call.Console("\x1b[20~");
  ASSERT_TRUE(call.ReadUntil("FILE2999", from));
  ASSERT_TRUE(call.ReadUntil("Pelko Command? ", from));
  call.Type("q\r");
  EXPECT_EQ(call.Wait(20), 0);
  EXPECT_EQ(call.Sys().substr(0, 2), " 0");
}

// Bytes the caller receives after its Ctrl-S reached the door, until the
// door has been quiet for a while; then Ctrl-Q lets the rest through.
TEST(LineCall, CtrlSHoldsTheListingWithinAboutARing) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "over tcp" : "over a pty");
    CallSetup setup;
    setup.Tcp = tcp;
    LineCall call(setup);
    call.Start();
    call.ToTheMenu();
    const size_t from = call.Received.size();
    call.Type("z modem 1 ns\r");
    ASSERT_TRUE(call.ReadUntil("FILE0200", from));
    // A slow caller: it stops reading for a while, so that every queue on
    // the way fills. Over a pty what the kernel holds cannot be seen from
    // the door's side, so there the caller keeps reading.
    if (tcp) usleep(300 * 1000);
    const size_t mark = call.Received.size();
    call.Type("\x13");
    const size_t queued = call.CallerQueued();
    call.ReadQuiet(1000);
    const size_t held = call.Received.size() - mark;
    EXPECT_LT(held, queued + kInFlight) << queued << " bytes queued at the Ctrl-S";
    call.Type("\x11");
    ASSERT_TRUE(call.ReadUntil("Pelko Command? ", mark));
    // Nothing was lost on the way.
    const std::string listing = call.Received.substr(from);
    size_t at = 0;
    for (int n = 0; n < kListingLines; ++n) {
      at = listing.find(DirLine(n) + "\r\n", at);
      ASSERT_NE(at, std::string::npos) << "line " << n << " missing";
    }
  }
}

// The sysop starts a chat (F10); the caller pastes 3000 characters and
// stops sending whenever the door says XOFF, until it says XON.
TEST(LineCall, PasteIntoChatAgainstXonXoffLosesNothing) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "over tcp" : "over a pty");
    CallSetup setup;
    setup.Console = true;
    setup.Tcp = tcp;
    LineCall call(setup);
    call.Start();
    call.ToTheMenu();
    size_t from = call.Received.size();
    call.Console("\x1b[21~");
    ASSERT_TRUE(call.ReadUntil("this is", from));
    call.ReadQuiet(300);
    std::string paste;
    for (int i = 0; paste.size() < 3000; ++i) {
      paste += "paste " + std::to_string(i) + " abcdefghijklmnopqrstuvwxyz0123456789";
      paste += '\r';
    }
    paste.resize(3000);
    paste.back() = '\r';
    from = call.Received.size();
    bool held = false;
    int xoffs = 0;
    size_t seen = from;
    for (size_t sent = 0; sent < paste.size();) {
      if (!held) {
        // The paste starts with a burst faster than the door takes it in,
        // so that its XOFF level is passed; then it goes on a line at a time.
        const size_t n = std::min<size_t>(sent == 0 ? 1500 : 64, paste.size() - sent);
        call.Type(paste.substr(sent, n));
        sent += n;
      }
      call.Pump(held ? 50 : 5);
      for (; seen < call.Received.size(); ++seen) {
        if (call.Received[seen] == '\x13') {
          held = true;
          ++xoffs;
        }
        if (call.Received[seen] == '\x11') held = false;
      }
    }
    call.ReadQuiet(1000);
    std::string echo;
    xoffs = 0;
    for (char c : call.Received.substr(from)) {
      if (c == '\x13') ++xoffs;
      if (c != '\x13' && c != '\x11' && c != '\n') echo.push_back(c);
    }
    EXPECT_EQ(echo, paste);
    // The burst reaches the door in one piece only on a socket; a pty may
    // hand it over in parts the door keeps up with.
    if (tcp) {
      EXPECT_GE(xoffs, 2);  // the XOFF level and the repeat level
    }
  }
}

TEST(LineCall, SevenBitCallersEvenParityBytesAreRead) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "over tcp" : "over a pty");
    CallSetup setup;
    setup.MakerArgs = "--remote 2400 --graphics 7e";
    setup.Tcp = tcp;
    LineCall call(setup);
    call.Start();
    ASSERT_TRUE(call.ReadUntil("Press RETURN to continue"));
    call.ReadQuiet(100);
    call.Type("\x8d");  // CR with its parity bit
    ASSERT_TRUE(call.ReadUntil("Pelko Command? "));
    call.ReadQuiet(200);
    const size_t from = call.Received.size();
    call.Type("\xe4\x8d");  // d, CR
    EXPECT_TRUE(
        call.ReadUntil("7-E-1 Operation in Effect.  No file transfers available!", from, 10));
  }
}

TEST(LineCall, PortAndLockedSpeedFromTheBoard) {
  const struct {
    const char* Port;
    const char* Locked;
    const char* Pcb;
    const char* Maker;
    speed_t Want;  // B0 over tcp, which has no line speed
  } cases[] = {
      {"0", "2400", "", "--remote 2400", B2400},
      {"COM1", "2400", "", "--remote 2400", B2400},
      {"0", "2400", "", "--remote 2400", B0},
      {"COM1", "2400", "", "--remote 2400", B0},
      {"5", "2400", "", "--remote 9600", B9600},
      {"1", "38400", "/MLK", "--remote 2400", B38400},
      {"1", "38400", "/DTE", "--remote 9600 --reliable", B38400},
      {"1", "38400", "/DTE", "--remote 9600", B9600},
      {"1", "19200", "", "--remote 2400", B19200},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("port ") + k.Port + ", locked " + k.Locked + " " + k.Pcb +
                 (k.Want == B0 ? " over tcp" : ""));
    CallSetup setup;
    setup.MakerArgs = k.Maker;
    setup.DatItems = {{44, k.Port}, {45, k.Locked}};
    setup.PcbOptions = k.Pcb;
    setup.Tcp = k.Want == B0;
    LineCall call(setup);
    call.Start();
    call.ToTheMenu();
    EXPECT_THAT(call.ConsoleLog(), Not(HasSubstr("Error opening")));
    if (setup.Tcp) continue;
    const struct termios t = call.LineAttr();
    EXPECT_EQ(cfgetospeed(&t), k.Want);
  }
}

}  // namespace
