// The real door on a remote call: a sample board, the line on a
// pseudo-terminal named by PELKO_COM1, and a scripted caller on the other
// side that checks every byte it receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "testing/pty_call.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using pelko::ReadFileBytes;
using Clock = std::chrono::steady_clock;

class RemoteCall : public pty_call::DoorCall {
 public:
  // The logon time to the second, so minutes left read 60 throughout.
  RemoteCall()
      : DoorCall({.MakerArgs = "--remote 2400",
                  .Name = "pelko-remote",
                  .LogonNow = true,
                  .Dsz = false}) {
    SysBefore = ReadFileBytes(Board / "pcb/main/PCBOARD.SYS");
  }

  /// Starts the door. With on_stdio the line is the door's own standard
  /// input and output, a pseudo-terminal left in line mode, as a BBS may
  /// hand it over.
  void Start(bool on_stdio = false) {
    ASSERT_TRUE(
        StartDoor({.Line = on_stdio ? pty_call::LineKind::kPtyStdio : pty_call::LineKind::kPty,
                   .NewSession = false}));
  }

  /// What the door sends until the line has been quiet for quiet_ms (the
  /// door waits for the caller then) or the door has gone.
  std::string ReadQuiet(int quiet_ms = 300) {
    std::string out;
    char buf[4096];
    for (;;) {
      struct pollfd p {
        LineFd(), POLLIN, 0
      };
      int r = poll(&p, 1, quiet_ms);
      if (r <= 0) break;
      ssize_t n = read(LineFd(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    Received += out;
    return out;
  }
  void Type(const std::string& s) {
    ASSERT_EQ(write(LineFd(), s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  /// The caller's side goes away.
  void HangUp() { CloseLine(); }
  /// Waits for the door to end; its exit status, -1 on time-out.
  int Wait(double seconds) {
    const std::optional<int> status = WaitStatus(seconds, [this] {
      ReadQuietNoWait();
      usleep(2000);
    });
    return status ? pelko::ExitCode(*status) : -1;
  }
  /// The line's settings as the door left them (the test's own descriptor
  /// of the pseudo-terminal outlives the door's).
  struct termios LineAttr() const {
    struct termios t {};
    tcgetattr(LineSlave(), &t);
    return t;
  }
  std::string Display(const char* name) const { return ReadFileBytes(Board / "pelko" / name); }
  std::string CallerLog() const { return ReadFileBytes(Board / "pcb/main/CALLER"); }
  std::string Sys() const { return ReadFileBytes(Board / "pcb/main/PCBOARD.SYS"); }

  std::string SysBefore, Received;

 private:
  void ReadQuietNoWait() {
    if (LineFd() < 0) return;
    char buf[4096];
    struct pollfd p {
      LineFd(), POLLIN, 0
    };
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(LineFd(), buf, sizeof buf);
      if (n <= 0) break;
      Received.append(buf, static_cast<size_t>(n));
    }
  }
};

const std::string kEsc = "\x1b";
std::string Y() {
  return kEsc + "[0;1;33;40m";
}
std::string G() {
  return kEsc + "[0;1;32;40m";
}
std::string YB() {
  return kEsc + "[0;1;33;44m";
}
std::string CB() {
  return kEsc + "[0;1;36;44m";
}

std::string MenuBox() {
  auto h = [](int n) { return std::string(static_cast<size_t>(n), '\xc4'); };
  auto row = [&](const std::string& a, const std::string& at, const std::string& b,
                 const std::string& bt, const std::string& c, const std::string& ct) {
    return YB() + "\xb3 " + a + CB() + at + YB() + b + CB() + bt + YB() + c + CB() + ct + YB() +
           "\xb3" + Y() + "\r\n";
  };
  return YB() + "\xda" + h(17) + "\xc2" + h(21) + "\xbf" + Y() + "\r\n" + YB() + "\xb3" + kEsc +
         "[0;1;37;44m Pelko Main Menu " + YB() + "\xb3 H" + CB() + ")elp with commands " + YB() +
         "\xb3" + Y() + "\r\n" + YB() + "\xc3" + h(17) + "\xc1" + h(21) + "\xc1" + h(22) + "\xbf" +
         Y() + "\r\n" +
         row("U", ")pload a file       ", "L", ")ocate a file       ", "X", ")pert mode        ") +
         row("D", ")ownload a file     ", "N", ")ew file scan       ", "G", ")oodbye (Hang up) ") +
         row("T", ")ransfer Protocol   ", "Z", ")ippy file scan     ", "Q", ")uit Pelko        ") +
         row("F", ")ile & ARC submenu  ", "V", ")iew Statistics     ", "O", ")perator Page     ") +
         row("J", ")oin Conference     ", "A", ")bandon Conference  ", "M", ")ode (Graphics)   ") +
         YB() + "\xc0" + h(62) + "\xd9" + Y() + "\r\n";
}

std::string CommandPrompt() {
  return Y() + "(" + kEsc + "[0;1;31;40m60" + Y() + " min. left) Main Board\r\nPelko Command? " +
         G();
}

// Up to the first prompt, and from the answer to the command prompt.
void CallToTheMenu(RemoteCall& call) {
  EXPECT_EQ(
      call.ReadQuiet(),
      "\r\nPelko (tm) File Transfer Door, Version 2.06\r\nCompiled on Mar. 20, 1988\r\n\r\n\r\n" +
          call.Display("OPENG") + Y() + "Press RETURN to continue" + G());
  call.Type("\r");
  EXPECT_EQ(call.ReadQuiet(), "\r" + std::string(24, ' ') + "\r\r\n" + call.Display("NEWSG") +
                                  "\r\n" + MenuBox() + CommandPrompt());
}

TEST(RemoteCall, GoodbyeWholeCallAndHangUp) {
  RemoteCall call;
  call.Start();
  CallToTheMenu(call);
  call.Type("g\r");
  EXPECT_EQ(call.Wait(10), 0);
  const std::string tail =
      call.Received.substr(call.Received.find("Pelko Command? ") + 15 + G().size());
  EXPECT_EQ(tail, "g\r\n\r\n\r\n\r\n" + call.Display("BYEG") +
                      "\r\n\r\nMinutes used: 0\r\nThanks for calling, FIRST.\r\n");
  const std::string log = call.CallerLog();
  ASSERT_EQ(log.size(), 3u * 64) << log;
  EXPECT_EQ(log.substr(0, 64), "      Minutes Used: 0" + std::string(41, ' ') + "\r\n");
  EXPECT_THAT(log, HasSubstr("  FIRST CALLER Off Normally")) << log;
  const std::string sys = call.Sys();
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(10), std::string(118, ' '));
  const struct termios t = call.LineAttr();
  EXPECT_EQ(cfgetospeed(&t), B0);  // DTR dropped
}

TEST(RemoteCall, StdioLineIsPutIntoRawModeAndHandedBack) {
  RemoteCall call;
  call.Start(true);
  // Bytes go through unchanged (no LF to CR LF, no echo of what is typed).
  CallToTheMenu(call);
  call.Type("q\r");
  EXPECT_EQ(call.Wait(10), 0);
  EXPECT_THAT(call.Received, HasSubstr("q\r\n\r\n\r\nReturning to PCBoard ... Please wait.\r\n"));
  // The line the BBS handed over gets its own mode back.
  const struct termios t = call.LineAttr();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
}

TEST(RemoteCall, QuitKeepsTheLine) {
  RemoteCall call;
  call.Start();
  CallToTheMenu(call);
  call.Type("q\r");
  EXPECT_EQ(call.Wait(10), 0);
  EXPECT_THAT(call.Received, HasSubstr("q\r\n\r\n\r\nReturning to PCBoard ... Please wait.\r\n"));
  const struct termios t = call.LineAttr();
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_FALSE(t.c_cflag & HUPCL);  // closing did not drop DTR
  EXPECT_EQ(call.CallerLog(), "");
}

TEST(RemoteCall, CarrierLostWritesBackAtOnce) {
  for (bool mid_output : {false, true}) {
    SCOPED_TRACE(mid_output ? "during the help text" : "at the command prompt");
    RemoteCall call;
    call.Start();
    CallToTheMenu(call);
    if (mid_output) call.Type("h\r");
    const auto hung_up = Clock::now();
    call.HangUp();
    EXPECT_EQ(call.Wait(10), 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - hung_up).count();
    // Not a speed figure: the designed pause after a hang-up would take 2 s,
    // and a door that skips it is written back long before that.
    EXPECT_LT(seconds, 1.5) << "write-back took " << seconds << " s after the hang-up";
    const std::string log = call.CallerLog();
    EXPECT_THAT(log, HasSubstr("      Carrier Lost ...")) << log;
    EXPECT_THAT(log, HasSubstr("  FIRST CALLER Off Abnormally")) << log;
    const std::string sys = call.Sys();
    ASSERT_EQ(sys.size(), 128u);
    EXPECT_EQ(sys.substr(10), std::string(118, ' '));
  }
}

}  // namespace
