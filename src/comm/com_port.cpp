// The serial driver. On the PC an interrupt handler moved bytes between the
// UART and the rings; here ComService does the same work whenever the door
// polls (every wait, every output call), with the same rules: XON/XOFF both
// ways, the XOFF, XOFF-repeat and XON levels, and the full-ring loss rule.
#include "comm/com_port.h"

#include <algorithm>
#include <cstring>

namespace pelko {

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kOverrun = 0x02;

// At this many queued bytes ComSendByte moves the ring out itself, so that
// long output never waits for the next poll; below it the bytes go out
// together at the next service or flush, one write instead of one per byte
// or per line. Not above 256: there the door starts waiting for the queue.
// While the endpoint takes all it is given, a whole ring goes in one write
// instead (see BatchLevel).
constexpr int kKickLevel = 256;
// How long a flush may hold back output while more is coming.
constexpr int64_t kHoldMs = 20;
// The transmit ring of a pseudo-terminal: its kernel holds some 64 KB out of
// the door's sight, so a caller's Ctrl-S or Ctrl-K meets that much on its
// way whatever the door's ring, and a pty's writes cost most in number:
// each wakes the kernel's worker that moves the bytes to the other side.
constexpr int16_t kPtyRing = 4096;

// A flowing socket's batch. Its ring stays the design's, and what a
// listing has queued when the caller's Ctrl-K arrives still goes out ahead
// of what the door says next; three quarters of the ring keep that, the
// kernel's queue and the door's next screen within what a quarter-ring
// batch let through before.
constexpr int kSocketBatch = 3 * kKickLevel;

// The rates the line can run at; the lowest and highest bound any request.
constexpr uint16_t kRates[10] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

int16_t Next(int16_t i, int16_t size) {
  return static_cast<int16_t>(i + 1 >= size ? 0 : i + 1);
}

int16_t Held(int16_t head, int16_t tail, int16_t size) {
  int v = head - tail;
  if (v < 0) v += size;
  return static_cast<int16_t>(v);
}

// How full the ring may get before it is moved out. A pseudo-terminal or a
// socket that took all it was given last time, with output running, is
// given a ring at a time: the bytes would be gone in one write anyway, and
// a write per quarter ring costs four times the system calls. A socket
// counts as taking all only while its kernel queue was found empty at the
// write (on TCP: while the far side's window took all of it), so nothing
// piles up unsent and a Ctrl-S meets no more than before. Any sign of a
// slow or stopped line (a short write, a Ctrl-S, a handshake, a queue
// that has not drained) brings back the quarter, above which the door
// waits for the caller. A serial port keeps the quarter throughout.
int BatchLevel(const ComPort& c) {
  if (!c.Flowing || c.OutputStopped || !c.RingBatches) return kKickLevel;
  return c.QueueSeen ? std::min<int>(kSocketBatch, c.TxSize - 1) : c.TxSize - 1;
}

bool HandshakeAllows(ComPort& c) {
  if (c.RequireDsr && !c.Endpoint->DataSetReady()) return false;
  if (c.RequireCts && !c.Endpoint->ClearToSend()) return false;
  return true;
}

bool SendXoff(ComPort& c);

void ReceiveByte(ComPort& c, uint8_t b) {
  // A seven-bit caller's Ctrl-S and Ctrl-Q carry a parity bit on top.
  const uint8_t flow = c.EightBit ? b : static_cast<uint8_t>(b & 0x7F);
  if (c.XonXoff && flow == kXon) {
    c.OutputStopped = false;
    return;
  }
  if (c.XonXoff && flow == kXoff) {
    c.OutputStopped = true;
    return;
  }
  if (c.OutputStopped) {
    // Any byte from the caller restarts output an XOFF stopped; the byte
    // itself only served as the signal.
    c.OutputStopped = false;
    return;
  }
  if (c.RxErrors & kOverrun) return;
  c.RxBuf[c.RxHead] = b;
  int16_t next = Next(c.RxHead, c.RxSize);
  if (next == c.RxTail) {
    c.RxErrors |= kOverrun;  // lost, and so is all that follows until a read
  } else {
    c.RxHead = next;
    c.RxCount = Held(c.RxHead, c.RxTail, c.RxSize);
  }
  if (c.XonXoff && c.RxCount >= c.XoffLevel && (!c.XoffSent || c.RxCount == c.XoffRepeatLevel)) {
    // Out at once, as the transmitter interrupt would send it: a burst
    // read in one piece passes both levels, and each gets its XOFF.
    c.XoffPending = true;
    SendXoff(c);
  }
}

void Receive(ComPort& c) {
  unsigned char buf[512];
  for (;;) {
    // Only as much as the ring can hold: the rest waits in the kernel, so
    // a sender that stops at our XOFF loses nothing.
    const int room = c.RxSize - 1 - c.RxCount;
    if (room <= 0 || !c.Endpoint->InputMayWait()) return;
    const size_t want = std::min(sizeof buf, static_cast<size_t>(room));
    long n = c.Endpoint->Read(buf, want);
    if (n <= 0) return;
    for (long i = 0; i < n; ++i) ReceiveByte(c, buf[i]);
    if (n < static_cast<long>(want)) return;
  }
}

// Drops what can no longer be delivered once the other side has gone.
void DiscardOutput(ComPort& c) {
  c.TxTail = c.TxHead;
  c.TxCount = 0;
}

// Our XOFF goes ahead of all queued data, even while output is stopped.
// False while it still waits (handshake down, endpoint full).
bool SendXoff(ComPort& c) {
  if (!HandshakeAllows(c)) return false;
  const unsigned char x = kXoff;
  long n = c.Endpoint->Write(&x, 1);
  if (n < 0) {
    DiscardOutput(c);
    return false;
  }
  if (n == 0) return false;
  c.XoffPending = false;
  c.XoffSent = true;
  return true;
}

void Transmit(ComPort& c) {
  c.Flowing = false;
  if (c.XoffPending && !SendXoff(c)) return;
  bool drained = true;  // every look found the kernel's queue empty
  while (c.TxCount > 0 && !c.OutputStopped) {
    if (!HandshakeAllows(c)) return;
    const int16_t end = c.TxHead >= c.TxTail ? c.TxHead : c.TxSize;
    size_t want = static_cast<size_t>(end - c.TxTail);
    // The kernel's queue stands where the UART's holding register stood:
    // what is in it reaches the caller whatever happens. Where the endpoint
    // tells how much it puts on its way at once (a TCP connection), it is
    // given no more, so that nothing waits unsent; elsewhere the queue is
    // kept to about a ring. A caller's Ctrl-S or Ctrl-K then meets no more
    // than the ring and what is already on its way, and our own XOFF does
    // not wait behind a socket buffer of older output.
    const long room = c.Endpoint->OutputRoom();
    if (room >= 0) {
      if (room == 0) return;
      want = std::min(want, static_cast<size_t>(room));
    } else if (const long queued = c.Endpoint->OutputQueued(); queued >= 0) {
      drained = drained && queued == 0;
      const long limit = c.TxSize;
      if (queued >= limit) return;
      want = std::min(want, static_cast<size_t>(limit - queued));
    }
    long n = c.Endpoint->Write(&c.TxBuf[c.TxTail], want);
    if (n < 0) {
      DiscardOutput(c);
      return;
    }
    if (n == 0) return;
    if (c.Time != nullptr) c.TxWrittenAt = c.Time->RoughMs();
    c.TxTail = static_cast<int16_t>(c.TxTail + n);
    if (c.TxTail >= c.TxSize) c.TxTail = 0;
    c.TxCount = Held(c.TxHead, c.TxTail, c.TxSize);
  }
  // An empty ring starts again at its beginning, so that the next batch
  // lies in one piece and goes in one write.
  if (c.TxCount == 0) c.TxHead = c.TxTail = 0;
  c.Flowing = c.TxCount == 0 && !c.OutputStopped && drained;
}

void Kick(ComPort& c) {
  if (c.IsOpen && c.Endpoint) Transmit(c);
}

void Wait1Ms(ComPort& c) {
  if (c.Time != nullptr) c.Time->SleepMs(1);
}

}  // namespace

void ComSetupBuffers(ComPort& c, int16_t rx_size, int16_t tx_size, int16_t xoff_level,
                     int16_t xoff_repeat_level, int16_t xon_level) {
  c.RxSize = rx_size > 0 ? rx_size : 4096;
  c.TxSize = tx_size > 0 ? tx_size : 1132;
  c.RxHead = c.RxTail = c.RxCount = 0;
  c.TxHead = c.TxTail = c.TxCount = 0;
  c.XoffSent = c.XoffPending = c.OutputStopped = false;
  c.TxRetries = 500;
  c.RxErrors = 0;
  const int m = c.RxSize - 1;
  c.XonLevel = static_cast<int16_t>(xon_level > 0 ? xon_level : m / 4);
  c.XoffLevel = static_cast<int16_t>(xoff_level > 0 ? xoff_level : (m / 4) * 3);
  c.XoffRepeatLevel =
      static_cast<int16_t>(xoff_repeat_level > 0 ? xoff_repeat_level : (m / 10) * 9);
  c.RxBuf.assign(static_cast<size_t>(c.RxSize), 0);
  c.TxBuf.assign(static_cast<size_t>(c.TxSize), 0);
}

void ComSetLine(ComPort& c, uint16_t rate, char parity, int data_bits, int stop_bits) {
  rate = std::clamp<uint16_t>(rate, 110, 38400);
  c.LineRate = rate;
  // A rate the table lacks runs at 9600: its rate code is the one 9600
  // shares with 19200 and 38400, and only those two get a divisor of their
  // own on top of it.
  bool listed = false;
  for (uint16_t r : kRates) listed = listed || r == rate;
  c.ActualRate = listed ? rate : 9600;
  const char p = (parity >= 'a' && parity <= 'z') ? static_cast<char>(parity - 'a' + 'A') : parity;
  int w = data_bits - 5;
  if (w < 0 || w > 3) w = 3;
  if (c.Endpoint) {
    LineSettings s;
    s.Rate = c.ActualRate;
    s.Parity = (p == 'E' || p == 'O' || p == 'M' || p == 'S') ? p : 'N';
    s.DataBits = w + 5;
    s.StopBits = stop_bits == 2 ? 2 : 1;
    s.RequireCts = c.RequireCts;
    c.Endpoint->Configure(s);
  }
}

bool ComOpen(ComPort& c, std::unique_ptr<Line> endpoint, int port, uint16_t rate, char parity,
             int data_bits, int stop_bits) {
  if (c.IsOpen) ComClose(c, false);
  c.PortNumber = static_cast<int16_t>(std::clamp(port, 1, 4));
  if (!endpoint) return false;
  if (c.RxBuf.empty() || c.TxBuf.empty()) ComSetupBuffers(c, 0, 0, 0, 0, 0);
  c.Endpoint = std::move(endpoint);
  c.RingBatches = !c.Endpoint->CharacterTimed();
  c.QueueSeen = c.Endpoint->OutputQueued() >= 0;
  if (c.RingBatches && !c.QueueSeen && c.TxSize < kPtyRing && c.TxCount == 0) {
    c.TxSize = kPtyRing;
    c.TxBuf.assign(static_cast<size_t>(kPtyRing), 0);
    c.TxHead = c.TxTail = 0;
  }
  ComSetLine(c, rate, parity, data_bits, stop_bits);
  c.IsOpen = true;
  return true;
}

void ComClose(ComPort& c, bool hang_up) {
  if (!c.IsOpen) return;
  // What the kernel will still take goes out; a kept line delivers it.
  if (!hang_up) Kick(c);
  c.Endpoint->Close(hang_up);
  c.Endpoint.reset();
  c.IsOpen = false;
  c.XoffSent = false;
}

void ComSendByte(ComPort& c, uint8_t b) {
  if (c.TxBuf.empty()) return;
  c.TxBuf[c.TxHead] = b;
  int16_t next = Next(c.TxHead, c.TxSize);
  if (next == c.TxTail) {
    const int16_t tail = c.TxTail;
    Kick(c);
    bool moved = c.TxTail != tail;
    for (int i = 0; !moved && i < c.TxRetries && c.IsOpen; ++i) {
      Wait1Ms(c);
      ComService(c);
      moved = c.TxTail != tail;
    }
    if (!moved) return;  // dropped without a word, as a full ring does
    c.TxBuf[c.TxHead] = b;
  }
  if (c.TxCount == 0 && c.Time != nullptr) c.TxQueuedAt = c.Time->RoughMs();
  c.TxHead = next;
  c.TxCount = Held(c.TxHead, c.TxTail, c.TxSize);
  if (c.TxCount >= BatchLevel(c)) Kick(c);
}

size_t ComQueueBytes(ComPort& c, const uint8_t* p, size_t n) {
  if (n == 0) return 0;
  // Bytes that leave the queue short of the kick level and fit before the
  // end of the ring are copied in one go; the rest go one at a time.
  const int below = BatchLevel(c) - 1 - c.TxCount;
  const int free = c.TxSize - 1 - c.TxCount;
  const int to_end = c.TxSize - c.TxHead;
  const size_t k = std::min({n, static_cast<size_t>(std::max(0, std::min({below, free, to_end})))});
  if (k == 0 || c.TxBuf.empty()) {
    ComSendByte(c, p[0]);
    return 1;
  }
  if (c.TxCount == 0 && c.Time != nullptr) c.TxQueuedAt = c.Time->RoughMs();
  std::memcpy(&c.TxBuf[c.TxHead], p, k);
  c.TxHead = static_cast<int16_t>(c.TxHead + static_cast<int16_t>(k));
  if (c.TxHead >= c.TxSize) c.TxHead = 0;
  c.TxCount = Held(c.TxHead, c.TxTail, c.TxSize);
  return k;
}

bool ComReadByte(ComPort& c, uint8_t* b) {
  // The line is asked only when the ring has nothing: bytes already held
  // come first anyway, and every call would otherwise cost a system call.
  if (c.IsOpen && c.Endpoint && c.RxTail == c.RxHead) Receive(c);
  if (c.RxTail == c.RxHead) {
    *b = 0;
    c.RxErrors &= ~kOverrun;
    return false;
  }
  uint8_t v = c.RxBuf[c.RxTail];
  if (!c.EightBit) v &= 0x7F;
  *b = v;
  c.RxTail = Next(c.RxTail, c.RxSize);
  c.RxCount = Held(c.RxHead, c.RxTail, c.RxSize);
  if (c.XoffSent && c.RxCount <= c.XonLevel) {
    ComSendByte(c, kXon);  // behind the queued data, under the same handshake
    c.XoffSent = false;
  }
  c.RxErrors &= ~kOverrun;
  return true;
}

bool ComCarrierLost(ComPort& c) {
  if (c.IgnoreCarrier) return false;
  if (!c.IsOpen || !c.Endpoint) return true;
  return !c.Endpoint->CarrierPresent();
}

void ComResumeOutput(ComPort& c) {
  c.OutputStopped = false;
  Kick(c);
}

bool ComPurgeInput(ComPort& c, std::string_view keep) {
  bool seen = false;
  uint8_t b;
  auto drain = [&] {
    bool any = false;
    while (ComReadByte(c, &b)) {
      any = true;
      if (keep.find(static_cast<char>(b)) != std::string_view::npos) seen = true;
    }
    return any;
  };
  if (!c.IsOpen || !c.Endpoint || !c.Endpoint->CharacterTimed()) {
    // Without character timing a quiet line means nothing: a pseudo-
    // terminal or socket hands over in one read what is pending, and a
    // wait would only catch the caller's next key and throw it away.
    drain();
    return seen;
  }
  int n = c.LineRate > 0 ? 10000 / c.LineRate : 0;
  if (n <= 0) n = 3;
  for (;;) {
    if (c.Time != nullptr) c.Time->SleepMs(n);
    if (!drain()) return seen;
  }
}

bool ComLineTimed(ComPort& c) {
  return c.IsOpen && c.Endpoint && c.Endpoint->CharacterTimed();
}

void ComFlushOutput(ComPort& c) {
  Kick(c);
}

void ComFlushBatched(ComPort& c) {
  if (c.TxCount == 0) return;
  if (c.Time != nullptr && c.TxCount < BatchLevel(c)) {
    const int64_t now = c.Time->RoughMs();
    if (now - c.TxQueuedAt < kHoldMs && now - c.TxWrittenAt < kHoldMs) return;
  }
  Kick(c);
}

bool ComMustWait(const ComPort& c) {
  return c.TxCount > kKickLevel && BatchLevel(c) == kKickLevel;
}

bool ComWaitForRoom(ComPort& c, int ms) {
  if (!c.IsOpen || !c.Endpoint || c.OutputStopped || !HandshakeAllows(c)) return false;
  const long room = c.Endpoint->OutputRoom();
  if (room == 0 || (room < 0 && c.Endpoint->OutputQueued() >= c.TxSize)) {
    // The kernel's queue is at its bound, or the far side's window shut;
    // either opens as the far side takes its bytes in, which no wait can
    // be told of, so the queue is looked at in short steps.
    if (room == 0 ? c.Endpoint->WaitOutputRoom(ms) : c.Endpoint->WaitQueueBelow(c.TxSize, ms)) {
      return true;
    }
    if (c.Time == nullptr) return false;
    c.Time->SleepMs(1);
    return true;
  }
  return c.Endpoint->WaitWritable(ms);
}

void ComService(ComPort& c) {
  if (!c.IsOpen || !c.Endpoint) return;
  Receive(c);
  Transmit(c);
}

}  // namespace pelko
