// The protocol driver on a telnet line. A driver (lrzsz, or a sysop's own)
// speaks plain bytes, so it never gets the telnet socket itself: it gets one
// end of a socket pair, and a relay thread carries its bytes to the caller
// and back with the line's escaping, as fast as both sides take them. The
// telnet line starts a relay when it is lent (Line::Lend) and stops it when
// the loan ends, so the relay lives exactly as long as the driver holds the
// line.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/scoped_fd.h"
#include "platform/telnet.h"

namespace pelko {

class TelnetRelay {
 public:
  /// Relays between caller_fd and a new socket pair, through codec, which
  /// the relay owns until Stop. to_caller (already encoded) and to_driver
  /// (decoded input the door had not read) go first. nullptr when no
  /// socket pair can be made.
  static std::unique_ptr<TelnetRelay> Start(int caller_fd, TelnetCodec* codec,
                                            std::string to_caller, std::string to_driver);
  ~TelnetRelay();
  TelnetRelay(const TelnetRelay&) = delete;
  TelnetRelay& operator=(const TelnetRelay&) = delete;

  /// The driver's end: its standard input and output.
  int DriverHandle() const { return driver_end_.Get(); }
  /// True once the caller's side has gone; the driver's end is then shut
  /// down, so that the driver ends too.
  bool CallerGone() const { return caller_gone_.load(); }

  /// Ends the relay at once and hands back what was still on its way:
  /// bytes for the caller (encoded) and bytes from the caller (decoded)
  /// that the driver did not read. Nothing is lost and nothing waits.
  void Stop(std::string* to_caller, std::string* from_caller);

 private:
  TelnetRelay() = default;
  void Run();

  int caller_fd_ = -1;
  bool caller_is_socket_ = false;
  ScopedFd relay_end_, driver_end_;
  ScopedFd wake_read_, wake_write_;
  TelnetCodec* codec_ = nullptr;
  std::string to_caller_, to_driver_;
  size_t to_caller_at_ = 0, to_driver_at_ = 0;
  std::atomic<bool> caller_gone_{false};
  std::thread thread_;
};

}  // namespace pelko
