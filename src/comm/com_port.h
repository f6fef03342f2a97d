// The serial driver: two rings between the door and the caller's line, with
// XON/XOFF and CTS flow control, carrier watch, and keep-or-hang-up close.
// The line is serviced by polling (ComService) from every wait and output
// call, with the rules an interrupt handler would apply.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"

namespace pelko {

struct ComPort {
  bool IsOpen = false;
  int16_t TxCount = 0;
  std::unique_ptr<Line> Endpoint;
  Clock* Time = nullptr;

  int16_t PortNumber = 1;
  uint16_t LineRate = 2400;    // as requested, after clamping
  unsigned ActualRate = 2400;  // what the line runs at

  std::vector<uint8_t> RxBuf, TxBuf;
  int16_t RxSize = 0, TxSize = 0;
  int16_t RxHead = 0, RxTail = 0, RxCount = 0;
  int16_t TxHead = 0, TxTail = 0;
  int16_t XonLevel = 0, XoffLevel = 0, XoffRepeatLevel = 0;
  bool XoffSent = false, XoffPending = false, OutputStopped = false;

  bool RequireCts = true, RequireDsr = false, XonXoff = true, IgnoreCarrier = false;
  bool EightBit = true;

  uint8_t RxErrors = 0;
  int16_t TxRetries = 500;

  // Monotonic milliseconds, read roughly: when the oldest queued byte was
  // queued, and when the endpoint last took output.
  int64_t TxQueuedAt = 0, TxWrittenAt = 0;
  // The endpoint took everything at the last transmit, with output running
  // and the kernel's queue found empty.
  bool Flowing = false;
  // Output may gather a ring at a time while the endpoint takes it all: an
  // endpoint without character timing (a pseudo-terminal, whose ring is made
  // 4096 bytes at the open, or a socket).
  bool RingBatches = false;
  // The kernel's output queue can be seen (a socket, a pipe, a serial port).
  bool QueueSeen = false;
};

/// Sizes of 0 or less take 4096 / 1132; levels of 0 or less are derived
/// from the receive size.
void ComSetupBuffers(ComPort& c, int16_t rx_size, int16_t tx_size, int16_t xoff_level,
                     int16_t xoff_repeat_level, int16_t xon_level);
/// Takes over an opened endpoint (see platform/line.h) for port 1..4.
/// False when there is none.
bool ComOpen(ComPort& c, std::unique_ptr<Line> endpoint, int port, uint16_t rate, char parity,
             int data_bits, int stop_bits);
/// Clamps the rate and works out the line format; tells the endpoint.
void ComSetLine(ComPort& c, uint16_t rate, char parity, int data_bits, int stop_bits);
void ComClose(ComPort& c, bool hang_up);
/// Queues one byte; a ring that stays full for TxRetries milliseconds
/// drops it.
void ComSendByte(ComPort& c, uint8_t b);
/// Queues bytes from p as that many ComSendByte calls would, but stops at
/// the byte after which the queue must be looked at again (the one that
/// moves it out to the endpoint); returns how many it took, at least one
/// when n is not 0.
size_t ComQueueBytes(ComPort& c, const uint8_t* p, size_t n);
bool ComReadByte(ComPort& c, uint8_t* b);
bool ComCarrierLost(ComPort& c);
void ComResumeOutput(ComPort& c);
/// Discards input until the line has been quiet for about a character time
/// (on a line without character timing: what is pending). True when one of
/// the discarded bytes is in keep, so that an interruption key is never
/// thrown away unseen.
bool ComPurgeInput(ComPort& c, std::string_view keep = {});
/// True where the line has character timing (a serial port), so that a
/// purge waits for a quiet line; false for a pty, a socket or a pipe.
bool ComLineTimed(ComPort& c);
/// Hands queued output to the endpoint, without reading.
void ComFlushOutput(ComPort& c);
/// The same for a stream of short prints (the lines of a listing): at once
/// when the line has been idle, else only once a batch has gathered or its
/// first byte has waited a moment, so that the stream costs few writes.
void ComFlushBatched(ComPort& c);
/// True when the door must wait for the caller before it queues more: over
/// a quarter of the ring waits and the line is not taking output as fast as
/// it comes.
bool ComMustWait(const ComPort& c);
/// Moves bytes between the endpoint and the rings.
void ComService(ComPort& c);
/// Waits up to ms for the endpoint to take queued output (or for input);
/// false when output is held (XOFF, handshake) or the endpoint cannot wait
/// so, and the caller should sleep instead.
bool ComWaitForRoom(ComPort& c, int ms);

}  // namespace pelko
