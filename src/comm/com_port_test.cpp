#include "comm/com_port.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/test_clock.h"
#include "testing/test_line.h"

namespace pelko {
namespace {

struct Fixture {
  Fixture() {
    side.Timed = true;  // a serial port, whose kernel keeps no queue count
    side.Queued = -1;
    side.QueueKept = true;
    c.Time = &clock;
    ComSetupBuffers(c, 1024, 1024, 0, 0, 0);
    EXPECT_TRUE(ComOpen(c, std::make_unique<ScriptedLine>(&side), 1, 2400, 'N', 8, 1));
  }
  void Arrive(const std::string& bytes) {
    side.Typing.Now(bytes);
    ComService(c);
  }
  std::string ReadAll() {
    std::string got;
    uint8_t b;
    while (ComReadByte(c, &b)) got.push_back(static_cast<char>(b));
    return got;
  }
  TestClock clock;
  ScriptedCaller side;
  ComPort c;
};

TEST(ComSetup, LevelsAndDefaults) {
  ComPort c;
  ComSetupBuffers(c, 1024, 1024, 0, 0, 0);
  EXPECT_EQ(c.XonLevel, 255);
  EXPECT_EQ(c.XoffLevel, 765);
  EXPECT_EQ(c.XoffRepeatLevel, 918);
  EXPECT_EQ(c.TxRetries, 500);
  ComSetupBuffers(c, 0, -5, 100, 200, 50);
  EXPECT_EQ(c.RxSize, 4096);
  EXPECT_EQ(c.TxSize, 1132);
  EXPECT_EQ(c.XoffLevel, 100);
  EXPECT_EQ(c.XoffRepeatLevel, 200);
  EXPECT_EQ(c.XonLevel, 50);
}

TEST(ComOpen, ClampsPortAndRateAndBuildsTheFormat) {
  struct Case {
    int Port;
    uint16_t Rate;
    char Parity;
    int Data, Stop;
    int WantPort;
    uint16_t WantRate;
    unsigned WantLine;
    const char* WantFormat;  // parity, data bits, stop bits
    int WantPurgeMs;
  };
  const Case cases[] = {
      {0, 2400, 'N', 8, 1, 1, 2400, 2400, "N81", 4},
      {7, 19200, 'N', 8, 1, 4, 19200, 19200, "N81", 3},
      {2, 57600, 'N', 8, 1, 2, 38400, 38400, "N81", 3},
      {3, 14400, 'N', 8, 1, 3, 14400, 9600, "N81", 3},
      {1, 50, 'N', 8, 1, 1, 110, 110, "N81", 90},
      {1, 1200, 'e', 7, 2, 1, 1200, 1200, "E72", 8},
      {1, 300, 'O', 9, 1, 1, 300, 300, "O81", 33},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Rate);
    TestClock clock;
    ScriptedCaller side;
    side.Timed = true;
    side.Queued = -1;
    ComPort c;
    c.Time = &clock;
    ComSetupBuffers(c, 1024, 1024, 0, 0, 0);
    ASSERT_TRUE(ComOpen(c, std::make_unique<ScriptedLine>(&side), k.Port, k.Rate, k.Parity, k.Data,
                        k.Stop));
    EXPECT_EQ(c.PortNumber, k.WantPort);
    EXPECT_EQ(c.LineRate, k.WantRate);
    EXPECT_EQ(side.Settings.Rate, k.WantLine);
    const std::string format = std::string(1, side.Settings.Parity) +
                               std::to_string(side.Settings.DataBits) +
                               std::to_string(side.Settings.StopBits);
    EXPECT_EQ(format, k.WantFormat);
    const int64_t before = clock.MonotonicMs();
    ComPurgeInput(c);
    EXPECT_EQ(clock.MonotonicMs() - before, k.WantPurgeMs);
  }
  ComPort none;
  EXPECT_FALSE(ComOpen(none, nullptr, 1, 2400, 'N', 8, 1));
  EXPECT_FALSE(none.IsOpen);
}

TEST(ComOpen, LineFormatReachesTheEndpoint) {
  ScriptedCaller side;
  side.Timed = true;
  side.Queued = -1;
  ComPort c;
  ComSetupBuffers(c, 1024, 1024, 0, 0, 0);
  ASSERT_TRUE(ComOpen(c, std::make_unique<ScriptedLine>(&side), 1, 2400, 'e', 7, 2));
  EXPECT_EQ(side.Settings.Parity, 'E');
  EXPECT_EQ(side.Settings.DataBits, 7);
  EXPECT_EQ(side.Settings.StopBits, 2);
  EXPECT_TRUE(side.Settings.RequireCts);
  ComSetLine(c, 2400, 'x', 3, 1);  // nonsense format: no parity, 8 bits
  EXPECT_EQ(side.Settings.Parity, 'N');
  EXPECT_EQ(side.Settings.DataBits, 8);
}

TEST(ComReceive, RingTakesWhatItHoldsAndTheRestWaitsInTheKernel) {
  Fixture f;
  f.c.XonXoff = false;
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  f.Arrive(bytes);
  EXPECT_EQ(f.c.RxCount, 1023);
  EXPECT_FALSE(f.c.RxErrors & 0x02);
  EXPECT_EQ(f.side.Typing.Unread(), 3000u - 1023u);
  uint8_t b = 0;
  ASSERT_TRUE(ComReadByte(f.c, &b));
  EXPECT_EQ(b, 'a');
  ComService(f.c);
  EXPECT_EQ(f.c.RxCount, 1023);
  EXPECT_EQ(f.ReadAll(), bytes.substr(1));  // nothing lost
  EXPECT_FALSE(ComReadByte(f.c, &b));
  EXPECT_EQ(b, 0);
}

TEST(ComReceive, XonXoffNeverStoredUnlessOff) {
  Fixture f;
  f.Arrive("a\x13");
  EXPECT_TRUE(f.c.OutputStopped);
  f.Arrive(
      "\x11"
      "b");
  EXPECT_FALSE(f.c.OutputStopped);
  EXPECT_EQ(f.ReadAll(), "ab");
  f.c.XonXoff = false;
  f.Arrive("\x11\x13");
  EXPECT_EQ(f.ReadAll(), "\x11\x13");
}

TEST(ComReceive, AnyByteRestartsOutputAndIsDropped) {
  Fixture f;
  f.Arrive("\x13");
  for (char ch : std::string("held")) ComSendByte(f.c, static_cast<uint8_t>(ch));
  ComService(f.c);
  EXPECT_EQ(f.side.Sent, "");
  f.Arrive("q");
  EXPECT_EQ(f.side.Sent, "held");
  EXPECT_EQ(f.ReadAll(), "");
  f.Arrive("\x13");
  ComResumeOutput(f.c);
  EXPECT_FALSE(f.c.OutputStopped);
}

TEST(ComReceive, XoffAt765AgainAt918XonAt255) {
  Fixture f;
  f.Arrive(std::string(764, 'x'));
  EXPECT_EQ(f.side.Sent, "");
  f.Arrive("x");  // 765 held
  EXPECT_EQ(f.side.Sent, "\x13");
  EXPECT_TRUE(f.c.XoffSent);
  f.Arrive(std::string(152, 'x'));  // 917
  EXPECT_EQ(f.side.Sent, "\x13");
  f.Arrive("x");  // exactly 918
  EXPECT_EQ(f.side.Sent, "\x13\x13");
  f.Arrive("x");  // 919: no more
  EXPECT_EQ(f.side.Sent, "\x13\x13");
  uint8_t b;
  while (f.c.RxCount > 256) ComReadByte(f.c, &b);
  ComService(f.c);
  EXPECT_EQ(f.side.Sent, "\x13\x13");
  ComReadByte(f.c, &b);  // 255 left
  ComService(f.c);
  EXPECT_EQ(f.side.Sent, "\x13\x13\x11");
  EXPECT_FALSE(f.c.XoffSent);
}

TEST(ComReceive, ABurstReadInOnePiecePassesBothLevelsAndSendsTwoXoffs) {
  Fixture f;
  f.Arrive(std::string(1000, 'x'));
  EXPECT_EQ(f.c.RxCount, 1000);
  EXPECT_EQ(f.side.Sent, "\x13\x13");
}

TEST(ComReceive, OurXoffGoesAheadOfQueuedDataEvenWhenStopped) {
  Fixture f;
  f.side.Room = 0;
  ComSendByte(f.c, 'd');
  f.Arrive(std::string(765, 'x'));
  f.Arrive("\x13");
  f.side.Room = 100;
  ComService(f.c);
  EXPECT_EQ(f.side.Sent, "\x13");
  f.Arrive("\x11");
  EXPECT_EQ(f.side.Sent,
            "\x13"
            "d");
}

TEST(ComReceive, SevenBitCallerLosesBitSeven) {
  Fixture f;
  f.c.EightBit = false;
  f.Arrive("\xC1\x41\xFF");
  EXPECT_EQ(f.ReadAll(), "AA\x7F");
  f.c.EightBit = true;
  f.Arrive("\xC1");
  EXPECT_EQ(f.ReadAll(), "\xC1");
  // Ctrl-S and Ctrl-Q with even parity still hold and release the output.
  f.c.EightBit = false;
  f.Arrive("\x93");
  EXPECT_TRUE(f.c.OutputStopped);
  f.Arrive("\x11");
  EXPECT_FALSE(f.c.OutputStopped);
  EXPECT_EQ(f.ReadAll(), "");
}

TEST(ComSend, WaitsOnCtsAndDropsAfterTheRetries) {
  Fixture f;
  f.side.Cts = false;
  for (int i = 0; i < 1023; ++i) ComSendByte(f.c, 'a');
  EXPECT_EQ(f.c.TxCount, 1023);
  EXPECT_EQ(f.side.Sent, "");
  const int64_t before = f.clock.MonotonicMs();
  ComSendByte(f.c, 'b');  // full: 500 waits of a millisecond, then dropped
  EXPECT_EQ(f.clock.MonotonicMs() - before, 500);
  EXPECT_EQ(f.c.TxCount, 1023);
  f.side.Cts = true;
  ComService(f.c);
  EXPECT_EQ(f.side.Sent, std::string(1023, 'a'));
  EXPECT_EQ(f.c.TxCount, 0);
}

TEST(ComSend, LongOutputFlowsWithoutAPoll) {
  Fixture f;
  std::string text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('0' + i % 10));
  for (char ch : text) ComSendByte(f.c, static_cast<uint8_t>(ch));
  EXPECT_LE(f.c.TxCount, 256);
  ComService(f.c);
  EXPECT_EQ(f.side.Sent, text);
}

TEST(ComSend, QueuedRunsMatchBytesSentOneByOne) {
  struct Case {
    const char* Name;
    int Before;  // bytes queued first
    int Skew;    // bytes sent and taken first, so the ring's end comes sooner
    bool Cts;
  };
  const Case cases[] = {
      {"empty", 0, 0, true},
      {"below the kick level", 200, 0, true},
      {"at the kick level", 255, 0, true},
      {"near the ring's end", 10, 1000, true},
      {"held by CTS", 0, 0, false},
      {"full and held", 1023, 0, false},
  };
  std::string text;
  for (int i = 0; i < 600; ++i) text.push_back(static_cast<char>('a' + i % 26));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Fixture one, run;
    for (Fixture* f : {&one, &run}) {
      for (int i = 0; i < k.Skew; ++i) ComSendByte(f->c, '-');
      ComFlushOutput(f->c);
      f->side.Cts = k.Cts;
      for (int i = 0; i < k.Before; ++i) ComSendByte(f->c, '=');
    }
    for (char ch : text) ComSendByte(one.c, static_cast<uint8_t>(ch));
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
      const int before = run.c.TxCount;
      const size_t n = ComQueueBytes(run.c, p + i, text.size() - i);
      ASSERT_GE(n, 1u);
      // A run never carries the queue past the point where it goes out.
      if (n > 1) {
        EXPECT_LT(before + static_cast<int>(n), 256);
      }
      i += n;
    }
    EXPECT_EQ(run.side.Sent, one.side.Sent);
    EXPECT_EQ(run.c.TxCount, one.c.TxCount);
    EXPECT_EQ(run.c.TxHead, one.c.TxHead);
    EXPECT_EQ(run.c.TxBuf, one.c.TxBuf);
  }
}

TEST(ComSend, ListingLinesGoOutInBatches) {
  Fixture f;
  f.clock.Advance(1000);
  auto line = [&f](const std::string& text) {
    for (char ch : text) ComSendByte(f.c, static_cast<uint8_t>(ch));
    ComFlushBatched(f.c);
  };
  line("first\r\n");  // the line was idle: at once
  EXPECT_EQ(f.side.Sent, "first\r\n");
  line("second\r\n");  // more is coming: held
  EXPECT_EQ(f.side.Sent, "first\r\n");
  f.clock.Advance(19);
  line("third\r\n");
  EXPECT_EQ(f.side.Sent, "first\r\n");
  f.clock.Advance(1);  // the oldest has waited long enough
  line("fourth\r\n");
  EXPECT_EQ(f.side.Sent, "first\r\nsecond\r\nthird\r\nfourth\r\n");
  // The 256th byte sends the batch, without waiting for the clock.
  line(std::string(250, 'x'));
  EXPECT_EQ(f.side.Sent.size(), 30u);
  line("12345\r\n");
  EXPECT_EQ(f.side.Sent.size(), 30u + 256u);
  // An ordinary flush takes whatever is held.
  line("rest");
  EXPECT_EQ(f.side.Sent.size(), 286u);
  ComFlushOutput(f.c);
  EXPECT_EQ(f.side.Sent.substr(286), "\nrest");
}

// A pseudo-terminal (no character timing, no kernel queue count) that takes
// everything gets a ring per write; a short write or a Ctrl-S brings back
// the quarter ring, above which the door waits for the caller.
TEST(ComSend, AFlowingPseudoTerminalTakesARingPerWrite) {
  TestClock clock;
  ScriptedCaller side;
  side.Queued = -1;
  std::vector<size_t> writes;
  side.OnWrite = [&writes](size_t k) {
    if (k > 0) writes.push_back(k);
  };
  ComPort c;
  c.Time = &clock;
  ComSetupBuffers(c, 1024, 1024, 0, 0, 0);
  ASSERT_TRUE(ComOpen(c, std::make_unique<ScriptedLine>(&side), 1, 38400, 'N', 8, 1));
  std::string text;
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  for (char ch : text) {
    ComSendByte(c, static_cast<uint8_t>(ch));
    EXPECT_FALSE(ComMustWait(c));
  }
  ComFlushOutput(c);
  EXPECT_EQ(side.Sent, text);
  // The ring is a pty's; the first write is a quarter of the design's ring,
  // the next ones a ring each.
  EXPECT_EQ(c.TxSize, 4096);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], 256u);
  for (size_t i = 1; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], 4095u) << i;

  // The far side fills up: the next write is short, and from there on more
  // than a quarter ring waiting means waiting for the caller.
  side.Room = 100;
  for (int i = 0; i < 4095; ++i) ComSendByte(c, 'x');
  EXPECT_EQ(side.Sent.size(), text.size() + 100);
  for (int i = 0; i < 50; ++i) ComSendByte(c, 'y');
  EXPECT_TRUE(ComMustWait(c));
  side.Room = SIZE_MAX;
  ComService(c);  // the caller took it all: flowing again
  EXPECT_EQ(c.TxCount, 0);
  EXPECT_FALSE(ComMustWait(c));

  // A Ctrl-S holds output and brings back the quarter at once.
  for (int i = 0; i < 300; ++i) ComSendByte(c, 'z');
  EXPECT_FALSE(ComMustWait(c));
  side.Typing.Now("\x13");
  ComService(c);
  EXPECT_TRUE(c.OutputStopped);
  EXPECT_TRUE(ComMustWait(c));
  EXPECT_EQ(side.Sent.back(), 'y');  // the 300 held in the ring
  side.Typing.Now("\x11");
  ComService(c);
  EXPECT_EQ(side.Sent.substr(side.Sent.size() - 300), std::string(300, 'z'));
}

// A serial port keeps the quarter ring whatever the line takes. A socket
// whose kernel queue is found empty at each write gets three quarters of a
// ring per write, its ring staying the design's; one whose queue has not
// drained (a slow caller) is back at the quarter.
TEST(ComSend, SocketsBatchWhileTheirQueueDrains) {
  struct Case {
    const char* Name;
    bool Timed;
    bool QueueKept;  // the far side leaves what it is sent in the kernel
    size_t Largest;  // the largest write
  };
  for (const Case& k : {Case{"serial port", true, false, 256}, Case{"socket", false, false, 768},
                        Case{"socket not drained", false, true, 256}}) {
    SCOPED_TRACE(k.Name);
    TestClock clock;
    ScriptedCaller side;
    side.Timed = k.Timed;
    side.Queued = k.Timed ? -1 : k.QueueKept ? 1 : 0;
    side.QueueKept = k.QueueKept;
    size_t largest = 0, writes = 0;
    side.OnWrite = [&](size_t n) {
      largest = std::max(largest, n);
      ++writes;
      // A slow caller: earlier output, and then half of each write, is
      // still queued at the next look.
      if (side.QueueKept) side.Queued = static_cast<long>(n / 2);
    };
    ComPort c;
    c.Time = &clock;
    ComSetupBuffers(c, 1024, 1024, 0, 0, 0);
    ASSERT_TRUE(ComOpen(c, std::make_unique<ScriptedLine>(&side), 1, 38400, 'N', 8, 1));
    std::string text;
    for (int i = 0; i < 20000; ++i) text.push_back(static_cast<char>('a' + i % 26));
    for (char ch : text) ComSendByte(c, static_cast<uint8_t>(ch));
    ComFlushOutput(c);
    EXPECT_EQ(side.Sent, text);
    EXPECT_EQ(c.TxSize, 1024);
    EXPECT_EQ(largest, k.Largest);
    if (k.Largest == 768) {
      EXPECT_LE(writes, text.size() / 767 + 2);
    }
  }
}

TEST(ComSend, TheKernelQueueIsKeptToAboutARing) {
  Fixture f;
  f.side.Queued = 0;
  for (int i = 0; i < 1500; ++i) ComSendByte(f.c, 'q');
  ComService(f.c);
  EXPECT_EQ(f.side.Sent.size(), 1024u);
  // Held by Ctrl-S: what the kernel has still goes, nothing more.
  f.Arrive("\x13");
  f.side.Queued = 0;
  ComService(f.c);
  EXPECT_EQ(f.side.Sent.size(), 1024u);
  // Our own XOFF is not held back by a full kernel queue (the first byte
  // only releases the caller's hold).
  f.side.Queued = 5000;
  f.Arrive(std::string(766, 'x'));
  EXPECT_EQ(f.side.Sent.size(), 1025u);
  EXPECT_EQ(f.side.Sent.back(), '\x13');
  f.side.Queued = 0;
  f.Arrive("\x11");
  EXPECT_EQ(f.side.Sent, std::string(1024, 'q') + "\x13" + std::string(476, 'q'));
}

TEST(ComCarrier, LostWhenTheFarSideGoes) {
  Fixture f;
  EXPECT_FALSE(ComCarrierLost(f.c));
  f.side.Carrier = false;
  EXPECT_TRUE(ComCarrierLost(f.c));
  f.c.IgnoreCarrier = true;
  EXPECT_FALSE(ComCarrierLost(f.c));
  f.c.IgnoreCarrier = false;
  f.side.Carrier = true;
  // Once the far side has gone, queued output is dropped, never waited on.
  for (int i = 0; i < 300; ++i) ComSendByte(f.c, 'z');
  f.side.Gone = true;
  const int64_t before = f.clock.MonotonicMs();
  for (int i = 0; i < 3000; ++i) ComSendByte(f.c, 'z');
  EXPECT_EQ(f.clock.MonotonicMs(), before);
  EXPECT_TRUE(ComCarrierLost(f.c));
}

TEST(ComClose, KeepsOrHangsUp) {
  for (bool hang_up : {false, true}) {
    Fixture f;
    f.Arrive(std::string(800, 'x'));
    ASSERT_TRUE(f.c.XoffSent);
    ComSendByte(f.c, 'k');
    ComClose(f.c, hang_up);
    EXPECT_FALSE(f.c.IsOpen);
    EXPECT_FALSE(f.c.XoffSent);
    EXPECT_EQ(f.side.Closes, 1);
    EXPECT_EQ(f.side.HungUp, hang_up);
    ComClose(f.c, true);  // closed already: nothing
    EXPECT_EQ(f.side.Closes, 1);
    EXPECT_EQ(f.side.HungUp, hang_up);
  }
}

TEST(ComPurge, WaitsForAQuietLineOnlyWhereCharactersHaveTiming) {
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "serial port" : "pseudo-terminal");
    Fixture f;
    f.side.Timed = timed;
    f.Arrive("typed ahead");
    const int64_t before = f.clock.MonotonicMs();
    EXPECT_FALSE(ComPurgeInput(f.c, "\x0b\x18"));
    EXPECT_EQ(f.clock.MonotonicMs() - before, timed ? 8 : 0);  // two waits of 4 ms at 2400
    uint8_t b;
    EXPECT_FALSE(ComReadByte(f.c, &b));
    // An interruption key among the discarded bytes is reported; with
    // bit 7 stripped for a seven-bit caller too.
    f.Arrive("ab\x0b" + std::string(2000, 'c'));
    EXPECT_TRUE(ComPurgeInput(f.c, "\x0b\x18"));
    EXPECT_FALSE(f.side.Typing.Waiting());
    f.c.EightBit = false;
    f.Arrive("\x98");
    EXPECT_TRUE(ComPurgeInput(f.c, "\x0b\x18"));
  }
}

// The driver over a real socket pair: the door's end through "fd:N".
TEST(ComOverSocket, BytesBothWaysAndHangUp) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Error err;
  std::unique_ptr<Line> line = OpenLine(1, "fd:" + std::to_string(sv[0]), LineSettings{}, &err);
  ASSERT_TRUE(line) << err.Text;
  TestClock clock;
  ComPort c;
  c.Time = &clock;
  ComSetupBuffers(c, 1024, 1024, 0, 0, 0);
  ASSERT_TRUE(ComOpen(c, std::move(line), 1, 38400, 'N', 8, 1));
  for (char ch : std::string("hello\r\n")) ComSendByte(c, static_cast<uint8_t>(ch));
  ComService(c);
  char buf[64];
  ASSERT_EQ(read(sv[1], buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "hello\r\n");
  ASSERT_EQ(write(sv[1], "G\r", 2), 2);
  c.Endpoint->WaitReadable(1000);
  uint8_t b = 0;
  ASSERT_TRUE(ComReadByte(c, &b));
  EXPECT_EQ(b, 'G');
  EXPECT_FALSE(ComCarrierLost(c));
  close(sv[1]);
  c.Endpoint->WaitReadable(1000);
  ComService(c);
  EXPECT_TRUE(ComCarrierLost(c));
  ComClose(c, true);
}

}  // namespace
}  // namespace pelko
