// The caller's line: a serial device, a pseudo-terminal, an inherited socket,
// the door's own stdio, or a TCP connection back to the BBS. The serial
// driver above it keeps the rings and the flow-control rules; this seam only
// moves bytes and reports the modem lines.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/hangup_signal.h"

namespace pelko {

/// Line settings asked for by the driver.
struct LineSettings {
  unsigned Rate = 2400;
  char Parity = 'N';  // N E O M S
  int DataBits = 8;
  int StopBits = 1;
  bool RequireCts = true;
};

/// What the caller's client told of its terminal: empty and 0 where it
/// told nothing (or the line carries no such word).
struct TerminalInfo {
  std::string Type;
  int Columns = 0, Rows = 0;
};

/// The line lent to a child program. While a loan lives the child owns the
/// line: Handle() is the descriptor it gets as its standard input and
/// output, in blocking mode, and the door neither reads nor writes the line
/// (on a telnet line a relay thread runs between Handle() and the caller
/// for exactly that long). Destroying the loan takes the line back, with
/// whatever was still on its way; it must end before its line does.
class LineLoan {
 public:
  LineLoan(int handle, std::function<void()> give_back)
      : handle_(handle), give_back_(std::move(give_back)) {}
  ~LineLoan() {
    if (give_back_) give_back_();
  }
  LineLoan(LineLoan&& o) noexcept : handle_(o.handle_), give_back_(std::move(o.give_back_)) {
    o.give_back_ = nullptr;
  }
  LineLoan(const LineLoan&) = delete;
  LineLoan& operator=(const LineLoan&) = delete;
  LineLoan& operator=(LineLoan&&) = delete;

  int Handle() const { return handle_; }

 private:
  int handle_;
  std::function<void()> give_back_;
};

class Line {
 public:
  virtual ~Line() = default;
  /// Non-blocking read; returns bytes read, 0 when none waiting, -1 when
  /// the other side has gone (end of file, EIO, hang-up).
  virtual long Read(unsigned char* buf, size_t n) = 0;
  /// Non-blocking write; returns bytes taken (0 when the endpoint is full),
  /// -1 when the other side has gone.
  virtual long Write(const unsigned char* buf, size_t n) = 0;
  /// Waits up to ms milliseconds for input to arrive (or the line to drop).
  virtual void WaitReadable(int ms) = 0;
  /// False once carrier is gone (modem line, or hang-up on endpoints
  /// without one, or SIGHUP / SIGTERM received).
  virtual bool CarrierPresent() = 0;
  /// Clear to send (always true where the endpoint has no such line).
  virtual bool ClearToSend() = 0;
  virtual bool DataSetReady() = 0;
  /// Closes; hang_up drops DTR / shuts the socket down, otherwise the
  /// caller stays connected (HUPCL cleared first on a tty).
  virtual void Close(bool hang_up) = 0;
  /// Lends the line to a child program for as long as the loan lives.
  virtual LineLoan Lend() = 0;
  /// Sets the line's rate and format again (a tty only).
  virtual void Configure(const LineSettings& s) = 0;
  /// True where bytes arrive at the pace of a real serial line, so that a
  /// character time means something (a serial port or USB adapter); false
  /// for a pseudo-terminal, a socket or a pipe.
  virtual bool CharacterTimed() { return false; }
  /// Waits up to ms until the endpoint can take output or has input; false
  /// where it cannot wait so (the caller then sleeps instead).
  virtual bool WaitWritable(int ms) { return false; }
  /// Bytes written that the kernel still holds for the other side (the
  /// tty's or socket's output queue); -1 where the kernel keeps no such
  /// count (a pseudo-terminal).
  virtual long OutputQueued() { return 0; }
  /// Waits up to ms, in short steps, for OutputQueued() to fall below
  /// level; false where the endpoint cannot wait so (the caller then sleeps
  /// instead). A fast far side takes its queue in microseconds, which a
  /// millisecond's sleep would waste.
  virtual bool WaitQueueBelow(long level, int ms) { return false; }
  /// How much more output the endpoint would put on its way at once, where
  /// it can tell: on a TCP connection what the far side's window (and the
  /// congestion window) still take, none while written bytes wait unsent.
  /// -1 where it cannot tell (then OutputQueued() is the measure).
  virtual long OutputRoom() { return -1; }
  /// Waits up to ms, in short steps, for OutputRoom() to be more than 0;
  /// false where the endpoint cannot wait so.
  virtual bool WaitOutputRoom(int ms) { return false; }
  /// False only when nothing can have arrived since the last read found
  /// the line empty (the kernel tells the door of every arrival), so that
  /// a look at a quiet line costs no system call; true where unsure.
  virtual bool InputMayWait() { return true; }
  /// Blocks up to ms until input arrives, the line drops or a hang-up
  /// signal comes; false where the endpoint cannot wait so (the caller then
  /// sleeps in short steps instead).
  virtual bool WaitForInput(int ms) { return false; }
  /// False where the caller's own side echoes what it types (a telnet
  /// client the door agreed to stop echoing for); the door then shows the
  /// keys on its local screen only, so that the caller sees each once.
  virtual bool EchoWanted() { return true; }
  /// The caller's terminal as its client reported it.
  virtual TerminalInfo CallerTerminal() { return {}; }
};

/// Opens endpoint (device path, "stdio", "fd:N", "tcp:HOST:PORT", or one of
/// these after "telnet:") for COM port n. nullptr (and *err) when it cannot
/// be opened.
std::unique_ptr<Line> OpenLine(int port, const std::string& endpoint, const LineSettings& s,
                               Error* err);

class Programs;

/// PELKO_COM<port> of env's environment when set, else /dev/ttyS<port-1>.
std::string DefaultLineEndpoint(int port, Programs& env);

}  // namespace pelko
