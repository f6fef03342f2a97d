#include "platform/line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/line_termios.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

struct Pty {
  Pty() {
    EXPECT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
    Path = ttyname(Slave);
  }
  ~Pty() {
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }
  struct termios Attr() const {
    struct termios t {};
    tcgetattr(Slave, &t);
    return t;
  }
  int Master = -1, Slave = -1;
  std::string Path;
};

// A BBS listening on a loopback port for its door to connect back.
struct Listener {
  Listener() {
    Fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(Fd, 1) != 0) {
      return;
    }
    socklen_t len = sizeof a;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len);
    Port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (Fd >= 0) close(Fd);
  }
  std::string Endpoint() const { return "tcp:127.0.0.1:" + std::to_string(Port); }
  int Fd = -1;
  int Port = 0;
};

// A door's TCP line to a caller whose kernel takes in no more than about
// 4 KB while the caller reads nothing.
struct SmallWindowCall {
  SmallWindowCall() {
    const int window = 4096;
    setsockopt(Bbs.Fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    Door = OpenLine(1, Bbs.Endpoint(), LineSettings{}, nullptr);
    if (Door) Caller = accept(Bbs.Fd, nullptr, nullptr);
  }
  ~SmallWindowCall() {
    if (Caller >= 0) close(Caller);
  }
  Listener Bbs;
  std::unique_ptr<Line> Door;
  int Caller = -1;
};

std::string ReadSome(int fd) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  std::string out;
  char buf[256];
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(LineDevice, RawModeAndTheLineFormat) {
  struct Case {
    char Parity;
    int Data, Stop;
    unsigned Rate;
    tcflag_t Want, Unwanted;
    speed_t Speed;
  };
  const Case cases[] = {
      {'N', 8, 1, 2400, CS8, PARENB | CSTOPB, B2400},
      {'E', 7, 2, 1200, CS7 | PARENB | CSTOPB, PARODD | CMSPAR, B1200},
      {'O', 8, 1, 38400, CS8 | PARENB | PARODD, CMSPAR | CSTOPB, B38400},
      {'M', 7, 1, 9600, CS7 | PARENB | PARODD | CMSPAR, CSTOPB, B9600},
      {'S', 8, 1, 19200, CS8 | PARENB | CMSPAR, PARODD, B19200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Parity);
    LineSettings s;
    s.Rate = k.Rate;
    s.Parity = k.Parity;
    s.DataBits = k.Data;
    s.StopBits = k.Stop;
    // A pseudo-terminal forces eight bits and no parity, so the format is
    // checked on the settings themselves, raw mode on a real open.
    struct termios t {};
    t.c_cflag = CS8 | PARENB | HUPCL;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    t.c_oflag = OPOST;
    t.c_iflag = ICRNL | IXON;
    SetLineTermios(t, s, true);
    EXPECT_EQ(t.c_cflag & (k.Want | CSIZE), k.Want);
    EXPECT_EQ(t.c_cflag & k.Unwanted, 0u);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_EQ(cfgetospeed(&t), k.Speed);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
  }
  Pty pty;
  LineSettings s;
  s.Rate = 1200;
  s.StopBits = 2;
  ASSERT_TRUE(OpenLine(1, pty.Path, s, nullptr));
  struct termios t = pty.Attr();
  EXPECT_EQ(cfgetospeed(&t), B1200);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
}

TEST(LineDevice, BytesPassUntranslatedAndCarrierGoesWithThePeer) {
  Pty pty;
  Error err;
  std::unique_ptr<Line> line = OpenLine(1, pty.Path, LineSettings{}, &err);
  ASSERT_TRUE(line) << err.Text;
  close(pty.Slave);  // only the door holds the slave now
  pty.Slave = -1;
  const std::string out = "A\nB\r\n\x03\x1a\xff";
  EXPECT_EQ(line->Write(reinterpret_cast<const unsigned char*>(out.data()), out.size()),
            static_cast<long>(out.size()));
  EXPECT_EQ(ReadSome(pty.Master), out);
  ASSERT_EQ(write(pty.Master, "x\r\x03", 3), 3);
  line->WaitReadable(1000);
  unsigned char buf[16];
  EXPECT_EQ(line->Read(buf, sizeof buf), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "x\r\x03");
  EXPECT_EQ(line->Read(buf, sizeof buf), 0);
  EXPECT_TRUE(line->CarrierPresent());
  EXPECT_TRUE(line->ClearToSend());
  close(pty.Master);
  pty.Master = -1;
  EXPECT_EQ(line->Read(buf, sizeof buf), -1);
  EXPECT_FALSE(line->CarrierPresent());
  EXPECT_EQ(line->Write(buf, 1), -1);
}

TEST(LineCarrier, HangUpWithInputStillWaitingIsCarrierLost) {
  // A closed pseudo-terminal and a socket whose peer has gone both report
  // the hang-up together with readable input.
  {
    Pty pty;
    std::unique_ptr<Line> line = OpenLine(1, pty.Path, LineSettings{}, nullptr);
    ASSERT_TRUE(line);
    close(pty.Slave);
    pty.Slave = -1;
    EXPECT_TRUE(line->CarrierPresent());
    ASSERT_EQ(write(pty.Master, "bye", 3), 3);
    close(pty.Master);
    pty.Master = -1;
    usleep(10 * 1000);  // past the carrier check's few milliseconds of memory
    EXPECT_FALSE(line->CarrierPresent());
  }
  for (bool wait_first : {false, true}) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::unique_ptr<Line> line =
        OpenLine(1, "fd:" + std::to_string(sv[0]), LineSettings{}, nullptr);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->CarrierPresent());
    ASSERT_EQ(write(sv[1], "bye", 3), 3);
    close(sv[1]);
    if (wait_first) line->WaitReadable(100);
    usleep(10 * 1000);  // past the carrier check's few milliseconds of memory
    EXPECT_FALSE(line->CarrierPresent()) << wait_first;
  }
}

TEST(LineDevice, KeepingTheLineClearsHupclHangingUpDropsTheRate) {
  {
    Pty pty;
    std::unique_ptr<Line> line = OpenLine(1, pty.Path, LineSettings{}, nullptr);
    ASSERT_TRUE(line);
    EXPECT_TRUE(pty.Attr().c_cflag & HUPCL);
    line->Close(false);
    EXPECT_FALSE(pty.Attr().c_cflag & HUPCL);
    struct termios t = pty.Attr();
    EXPECT_EQ(cfgetospeed(&t), B2400);
  }
  {
    Pty pty;
    std::unique_ptr<Line> line = OpenLine(1, pty.Path, LineSettings{}, nullptr);
    ASSERT_TRUE(line);
    line->Close(true);
    struct termios t = pty.Attr();
    EXPECT_EQ(cfgetospeed(&t), B0);
  }
}

TEST(LineDevice, ChildGetsBlockingIoForAsLongAsTheLoanLives) {
  Pty pty;
  std::unique_ptr<Line> line = OpenLine(1, pty.Path, LineSettings{}, nullptr);
  ASSERT_TRUE(line);
  int fd = -1;
  {
    const LineLoan loan = line->Lend();
    fd = loan.Handle();
    EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  }
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  unsigned char b;
  EXPECT_EQ(line->Read(&b, 1), 0);  // would block were it still lent out
}

// Waits for the kernel's word of an arrival (a signal, so it comes a little
// after the write); true once the line says input may wait.
bool ComesToSay(Line& line) {
  for (int i = 0; i < 200 && !line.InputMayWait(); ++i) usleep(5000);
  return line.InputMayWait();
}

// A quiet line is looked at without a system call; every byte that arrives
// after the line was found empty is still read, on a pty and on a socket.
TEST(LineArrivals, AQuietLineCostsNoReadAndNoArrivalIsMissed) {
  Pty pty;
  std::unique_ptr<Line> dev = OpenLine(1, pty.Path, LineSettings{}, nullptr);
  ASSERT_TRUE(dev);
  Listener bbs;
  ASSERT_GE(bbs.Fd, 0);
  std::unique_ptr<Line> tcp = OpenLine(1, bbs.Endpoint(), LineSettings{}, nullptr);
  ASSERT_TRUE(tcp);
  const int peer = accept(bbs.Fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  struct Case {
    const char* Name;
    Line* L;
    int Far;
  };
  for (const Case& k : {Case{"pty", dev.get(), pty.Master}, Case{"tcp", tcp.get(), peer}}) {
    SCOPED_TRACE(k.Name);
    unsigned char buf[64];
    EXPECT_TRUE(k.L->InputMayWait());  // nothing known yet
    EXPECT_EQ(k.L->Read(buf, sizeof buf), 0);
    EXPECT_FALSE(k.L->InputMayWait());
    for (const std::string& typed : {std::string("a"), std::string("bc"), std::string(40, 'd')}) {
      ASSERT_EQ(write(k.Far, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
      ASSERT_TRUE(ComesToSay(*k.L));
      std::string got;
      for (int i = 0; i < 100 && got.size() < typed.size(); ++i) {
        const long n = k.L->Read(buf, sizeof buf);
        if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        if (got.size() < typed.size()) usleep(2000);
      }
      EXPECT_EQ(got, typed);
      EXPECT_EQ(k.L->Read(buf, sizeof buf), 0);
      EXPECT_FALSE(k.L->InputMayWait());
    }
    // A read that fills the buffer leaves the line to be read again.
    ASSERT_EQ(write(k.Far, "xyz", 3), 3);
    ASSERT_TRUE(ComesToSay(*k.L));
    for (int i = 0; i < 100 && k.L->Read(buf, 1) == 0; ++i) usleep(2000);
    EXPECT_TRUE(k.L->InputMayWait());
    while (k.L->Read(buf, sizeof buf) > 0) {
    }
    // Output makes a pty be read once more, signal or not: its kernel may
    // hold the caller's bytes unsignalled while it is busy. A socket signals
    // every arrival as it lands, so output leaves a quiet one unread, and a
    // key that comes after the output is still seen.
    EXPECT_FALSE(k.L->InputMayWait());
    const unsigned char out[] = "out";
    ASSERT_EQ(k.L->Write(out, 3), 3);
    const bool is_pty = k.L == dev.get();
    EXPECT_EQ(k.L->InputMayWait(), is_pty);
    EXPECT_EQ(ReadSome(k.Far).substr(0, 3), "out");
    if (!is_pty) {
      ASSERT_EQ(write(k.Far, "\x0b", 1), 1);
      ASSERT_TRUE(ComesToSay(*k.L));
      for (int i = 0; i < 100 && k.L->Read(buf, sizeof buf) == 0; ++i) usleep(2000);
      EXPECT_EQ(buf[0], '\x0b');
    }
  }
  // A line lent to a child program may hold what the child left behind,
  // and the child gets it without the door's signals.
  std::optional<LineLoan> loan(dev->Lend());
  const int fd = loan->Handle();
  EXPECT_FALSE(fcntl(fd, F_GETFL) & O_ASYNC);
  EXPECT_TRUE(dev->InputMayWait());
  loan.reset();
  EXPECT_TRUE(dev->InputMayWait());
  unsigned char b;
  while (dev->Read(&b, 1) > 0) {
  }
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_ASYNC);
  close(peer);
}

// A wait on the line ends with the caller's first key, and with the caller's
// hang-up, which the line then knows of.
TEST(LineArrivals, AWaitEndsWithAKeyOrTheHangUp) {
  Pty pty;
  std::unique_ptr<Line> line = OpenLine(1, pty.Path, LineSettings{}, nullptr);
  ASSERT_TRUE(line);
  ASSERT_EQ(write(pty.Master, "k", 1), 1);
  ASSERT_TRUE(line->WaitForInput(60000));
  unsigned char b = 0;
  for (int i = 0; i < 100 && line->Read(&b, 1) == 0; ++i) usleep(2000);
  EXPECT_EQ(b, 'k');
  close(pty.Master);
  pty.Master = -1;
  ASSERT_TRUE(line->WaitForInput(60000));
  EXPECT_FALSE(line->CarrierPresent());
}

// A descriptor the BBS handed over is shared with it: the door never asks
// the kernel to signal it, and simply reads.
TEST(LineArrivals, AnInheritedDescriptorIsNeverSetToSignal) {
  Pty pty;
  int fd = dup(pty.Slave);
  std::unique_ptr<Line> line = OpenLine(1, "fd:" + std::to_string(fd), LineSettings{}, nullptr);
  ASSERT_TRUE(line);
  EXPECT_FALSE(fcntl(fd, F_GETFL) & O_ASYNC);
  unsigned char b;
  EXPECT_EQ(line->Read(&b, 1), 0);
  EXPECT_TRUE(line->InputMayWait());
}

TEST(LineFd, InheritedTerminalGoesRawAndComesBackAsItWas) {
  Pty pty;
  int fd = dup(pty.Slave);
  ASSERT_TRUE(pty.Attr().c_lflag & ICANON);
  Error err;
  std::unique_ptr<Line> line = OpenLine(1, "fd:" + std::to_string(fd), LineSettings{}, &err);
  ASSERT_TRUE(line) << err.Text;
  EXPECT_FALSE(pty.Attr().c_lflag & (ICANON | ECHO | ISIG));
  line->Close(false);
  EXPECT_TRUE(pty.Attr().c_lflag & ICANON);
  EXPECT_TRUE(pty.Attr().c_lflag & ECHO);
}

// The wait for a socket's queue ends with the time given while the caller
// reads nothing, and finds the queue short once the caller has read; a pty,
// whose queue cannot be seen, leaves the waiting to the caller.
TEST(LineTcp, AWaitForTheQueueEndsWhenItDrainsOrTheTimeIsUp) {
  SmallWindowCall call;
  ASSERT_GE(call.Bbs.Fd, 0);
  ASSERT_TRUE(call.Door);
  ASSERT_GE(call.Caller, 0);
  Line* line = call.Door.get();
  const int peer = call.Caller;
  const std::string block(4096, 'q');
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  for (int i = 0; i < 1000 && line->Write(p, block.size()) > 0; ++i) {
  }
  ASSERT_GE(line->OutputQueued(), 1024);
  EXPECT_TRUE(line->WaitQueueBelow(1024, 20));
  EXPECT_GE(line->OutputQueued(), 1024);
  EXPECT_FALSE(ReadSome(peer).empty());
  EXPECT_TRUE(line->WaitQueueBelow(1024, 5000));
  EXPECT_LT(line->OutputQueued(), 1024);

  Pty pty;
  std::unique_ptr<Line> dev = OpenLine(1, pty.Path, LineSettings{}, nullptr);
  ASSERT_TRUE(dev);
  EXPECT_FALSE(dev->WaitQueueBelow(1024, 20));
}

// A caller that stops reading: the door is let write only what goes on
// the wire at once, so that once the caller's window is full nothing waits
// unsent in the door's kernel (it would reach the caller after a Ctrl-K or
// Ctrl-S); the room opens again as the caller reads.
TEST(LineTcp, OnlyWhatGoesOnTheWireIsHandedToTheKernel) {
  SmallWindowCall call;
  ASSERT_GE(call.Bbs.Fd, 0);
  ASSERT_TRUE(call.Door);
  ASSERT_GE(call.Caller, 0);
  Line* line = call.Door.get();
  const int peer = call.Caller;
  const std::string block(768, 'q');
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  size_t sent = 0;
  for (int i = 0; i < 1000; ++i) {
    const long room = line->OutputRoom();
    ASSERT_GE(room, 0);
    if (room == 0) break;
    const long w = line->Write(p, std::min<size_t>(block.size(), static_cast<size_t>(room)));
    ASSERT_GT(w, 0);
    sent += static_cast<size_t>(w);
  }
  EXPECT_GE(sent, 1024u);
  EXPECT_EQ(line->OutputRoom(), 0);
  EXPECT_EQ(line->OutputQueued(), 0);  // all of it with the caller's kernel
  size_t got = 0;
  while (got < sent) {
    const std::string part = ReadSome(peer);
    ASSERT_FALSE(part.empty());
    got += part.size();
  }
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(line->WaitOutputRoom(5000));
  EXPECT_GT(line->OutputRoom(), 0);
}

// A connection the BBS hands over has Nagle's delay off while the door
// has it (a short write would otherwise wait for the caller's delayed
// acknowledgement), and gets its own setting back at the close.
TEST(LineFd, InheritedConnectionSendsAtOnceAndGetsItsSettingBack) {
  Listener bbs;
  ASSERT_GE(bbs.Fd, 0);
  const int door_end = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(bbs.Fd, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(connect(door_end, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int peer = accept(bbs.Fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  auto nodelay = [door_end] {
    int v = -1;
    socklen_t n = sizeof v;
    getsockopt(door_end, IPPROTO_TCP, TCP_NODELAY, &v, &n);
    return v;
  };
  ASSERT_EQ(nodelay(), 0);
  std::unique_ptr<Line> line =
      OpenLine(1, "fd:" + std::to_string(dup(door_end)), LineSettings{}, nullptr);
  ASSERT_TRUE(line);
  EXPECT_NE(nodelay(), 0);
  line->Close(false);
  EXPECT_EQ(nodelay(), 0);
  close(peer);
  close(door_end);
}

TEST(LineTcp, ConnectsBackAndShutsDownOnHangUp) {
  Listener bbs;
  ASSERT_GE(bbs.Fd, 0);
  Error err;
  std::unique_ptr<Line> line = OpenLine(1, bbs.Endpoint(), LineSettings{}, &err);
  ASSERT_TRUE(line) << err.Text;
  int peer = accept(bbs.Fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  const unsigned char hi[] = "hi";
  EXPECT_EQ(line->Write(hi, 2), 2);
  EXPECT_EQ(ReadSome(peer).substr(0, 2), "hi");
  line->Close(true);
  char buf[4];
  EXPECT_EQ(read(peer, buf, sizeof buf), 0);  // the BBS sees the hang-up
  close(peer);
}

TEST(LineOpen, EndpointsThatCannotBeOpened) {
  for (const char* ep : {"fd:abc", "fd:987", "fd:", "/nonexistent/tty", "/dev/null",
                         "tcp:127.0.0.1:1", "tcp:nohostport"}) {
    Error err;
    EXPECT_FALSE(OpenLine(1, ep, LineSettings{}, &err)) << ep;
    EXPECT_FALSE(err.Text.empty()) << ep;
  }
}

TEST(LineOpen, DefaultEndpointFromTheEnvironment) {
  TestPrograms env;
  EXPECT_EQ(DefaultLineEndpoint(3, env), "/dev/ttyS2");
  env.Env["PELKO_COM3"] = "fd:5";
  EXPECT_EQ(DefaultLineEndpoint(3, env), "fd:5");
  EXPECT_EQ(DefaultLineEndpoint(1, env), "/dev/ttyS0");
}

TEST(LineSignals, HangupAndTermCountAsCarrierLost) {
  for (int sig : {SIGHUP, SIGTERM}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Pty pty;
      std::unique_ptr<Line> line = OpenLine(1, pty.Path, LineSettings{}, nullptr);
      InstallHangupSignals();
      bool before = line && line->CarrierPresent() && !HangupSignalled();
      raise(sig);
      bool after = HangupSignalled() && !line->CarrierPresent();
      _exit(before && after ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sig;
  }
}

}  // namespace
}  // namespace pelko
