#include "platform/telnet_line.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/telnet.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

using namespace std::string_literals;

const std::string kOffer =
    "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x1f\xff\xfd\x18"s;

// A telnet line on one end of a socket pair, the test as the caller on the
// other.
struct TelnetPair {
  TelnetPair() {
    int sv[2];
    // The caller's end must not live on in a driver the test starts.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Caller = sv[0];
    Error err;
    Door = OpenLine(1, "telnet:fd:" + std::to_string(sv[1]), LineSettings{}, &err);
    EXPECT_TRUE(Door) << err.Text;
  }
  ~TelnetPair() {
    if (Door) Door->Close(false);
    if (Caller >= 0) close(Caller);
  }
  void Send(const std::string& s) {
    ASSERT_EQ(write(Caller, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  /// What the caller receives until the line is quiet for ms.
  std::string Receive(int ms = 200) {
    std::string out;
    char buf[4096];
    pollfd p{Caller, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      const ssize_t n = read(Caller, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  /// What the door reads until the line is quiet.
  std::string DoorReads() {
    std::string out;
    unsigned char buf[512];
    for (int quiet = 0; quiet < 20;) {
      Door->WaitReadable(10);
      const long n = Door->Read(buf, sizeof buf);
      if (n > 0) {
        out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    return out;
  }
  int Caller = -1;
  std::unique_ptr<Line> Door;
};

TEST(TelnetLine, OffersAtOnceAndDecodesWhatTheCallerSends) {
  TelnetPair t;
  ASSERT_TRUE(t.Door);
  EXPECT_EQ(t.Receive(), kOffer);
  t.Send(
      "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00"  // our offers accepted
      "\xff\xfb\x1f\xff\xfb\x18"                          // window size, terminal type
      "d qmo\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
      "dem45.zip\r\0"s);
  EXPECT_EQ(t.DoorReads(), "d qmodem45.zip\r");
  // Window size and terminal type, asked for at the start, are taken up,
  // and the name asked for.
  EXPECT_EQ(t.Receive(), "\xff\xfa\x18\x01\xff\xf0"s);
  EXPECT_TRUE(t.Door->CarrierPresent());
  t.Send("\xff\xfa\x18\x00VT100\xff\xf0"s);
  t.DoorReads();
  const TerminalInfo term = t.Door->CallerTerminal();
  EXPECT_EQ(term.Type, "VT100");
  EXPECT_EQ(term.Columns, 80);
  EXPECT_EQ(term.Rows, 24);
}

TEST(TelnetLine, OutputDenseInIacArrivesWholeThroughAFullSocket) {
  TelnetPair t;
  ASSERT_TRUE(t.Door);
  t.Receive();
  t.Send("\xff\xfd\x00"s);  // binary towards the caller: only IAC is doubled
  EXPECT_EQ(t.DoorReads(), "");
  std::mt19937 gen(7);
  std::string data(300000, '\xff');
  for (char& c : data) {
    if (gen() % 3 == 0) c = static_cast<char>(gen());
  }
  // The door writes as the line takes it while the caller reads slowly.
  std::string wire;
  size_t at = 0;
  char buf[4096];
  while (at < data.size() || wire.size() < data.size()) {
    if (at < data.size()) {
      const long n =
          t.Door->Write(reinterpret_cast<const unsigned char*>(data.data()) + at, data.size() - at);
      ASSERT_GE(n, 0);
      at += static_cast<size_t>(n);
    }
    pollfd p{t.Caller, POLLIN, 0};
    if (poll(&p, 1, at < data.size() ? 0 : 1000) <= 0) {
      if (at < data.size()) continue;
      break;
    }
    const ssize_t n = read(t.Caller, buf, sizeof buf);
    if (n <= 0) break;
    wire.append(buf, static_cast<size_t>(n));
    // The door's queue moves on with every call on the line.
    unsigned char none[1];
    t.Door->Read(none, 0);
  }
  std::string decoded;
  for (size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\xff') {
      ASSERT_LT(i + 1, wire.size());
      ASSERT_EQ(wire[i + 1], '\xff') << "at " << i;
      ++i;
    }
    decoded += wire[i];
  }
  EXPECT_EQ(decoded.size(), data.size());
  EXPECT_TRUE(decoded == data);
}

TEST(TelnetLine, TheEndpointMustBeNamedOnce) {
  for (const char* bad : {"telnet:", "telnet:telnet:stdio"}) {
    Error err;
    EXPECT_FALSE(OpenLine(1, bad, LineSettings{}, &err)) << bad;
    EXPECT_THAT(err.Text, HasSubstr("telnet: needs one endpoint")) << err.Text;
  }
  Error err;
  EXPECT_FALSE(OpenLine(1, "telnet:fd:987", LineSettings{}, &err));
  EXPECT_EQ(err.Text, "no open descriptor 987");
}

TEST(TelnetLine, TheDriverGetsPlainBytesAndWhatItLeavesComesBack) {
  TelnetPair t;
  ASSERT_TRUE(t.Door);
  t.Receive();
  t.Send(
      "\xff\xfd\x00\xff\xfb\x00"s  // binary both ways
      "x\xff\xff\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
      "y\r\0after"s);
  // dd reads one byte at a time, so it takes exactly its four and leaves
  // the rest, as a protocol driver leaves what follows its transfer.
  int word = -1;
  Error err;
  {
    const LineLoan loan = t.Door->Lend();
    ChildIo io;
    io.StdinFd = io.StdoutFd = loan.Handle();
    io.StderrFd = -2;
    auto progs = MakePosixPrograms();
    ASSERT_TRUE(progs->Run("dd", {"bs=1", "count=4", "status=none"}, io, &word, &err));
  }
  EXPECT_EQ(word, 0);
  EXPECT_EQ(t.DoorReads(), "\0after"s);
  EXPECT_EQ(t.Receive(), "x\xff\xffy\r");
}

TEST(TelnetLine, ACallerWhoHangsUpEndsTheDriver) {
  TelnetPair t;
  ASSERT_TRUE(t.Door);
  t.Receive();
  std::optional<LineLoan> loan(t.Door->Lend());
  const int fd = loan->Handle();
  std::thread hang_up([&] {
    usleep(200 * 1000);
    close(t.Caller);
    t.Caller = -1;
  });
  ChildIo io;
  io.StdinFd = io.StdoutFd = fd;
  io.StderrFd = -2;
  int word = -1;
  Error err;
  auto progs = MakePosixPrograms();
  // cat waits for input for ever; timeout would end it with 124.
  const bool ran = progs->Run("timeout", {"20", "cat"}, io, &word, &err);
  hang_up.join();
  // The relay knows of the hang-up while the loan lives.
  EXPECT_FALSE(t.Door->CarrierPresent());
  loan.reset();
  ASSERT_TRUE(ran);
  EXPECT_EQ(word, 0) << "the driver ran into its time-out";
  EXPECT_FALSE(t.Door->CarrierPresent());
  unsigned char b;
  EXPECT_EQ(t.Door->Read(&b, 1), -1);
}

}  // namespace
}  // namespace pelko
