// The caller's line on POSIX: a serial device or pseudo-terminal, the door's
// own stdio, an inherited descriptor, or a TCP connection. Every endpoint is
// non-blocking for the door's polling; a terminal endpoint is put in raw mode.
#include "platform/line.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include "platform/hangup_signal.h"
#include "platform/line_termios.h"
#include "platform/process.h"
#include "platform/telnet_line.h"

namespace pelko {

namespace {

void OnPipe(int) {}

// The kernel's connection states in which the far side still takes data.
constexpr unsigned kTcpEstablished = 1, kTcpCloseWait = 8;
// A TCP connection's room is looked at again once less than this is left
// of what the last look found.
constexpr long kRoomLookAgain = 4096;

// Arrivals on the lines the kernel reports them for (O_ASYNC): the handler
// counts them, and a line reads again only once the count has moved on
// from where it stood before the read that found it empty.
std::atomic<unsigned> g_arrivals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void OnArrival(int) {
  g_arrivals.fetch_add(1, std::memory_order_relaxed);
}

void InstallArrivalSignal() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_handler = OnArrival;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGIO, &sa, nullptr) == 0;
  }();
  (void)installed;
}

speed_t SpeedFor(unsigned rate) {
  switch (rate) {
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    default:
      return rate > 38400 ? B38400 : rate > 9600 ? B19200 : B9600;
  }
}

enum class Kind { kDevice, kStdio, kFd, kTcp };

class PosixLine : public Line {
 public:
  PosixLine(Kind kind, int rfd, int wfd) : kind_(kind), rfd_(rfd), wfd_(wfd) {
    is_tty_ = isatty(rfd_) == 1;
    struct stat st {};
    is_socket_ = fstat(rfd_, &st) == 0 && S_ISSOCK(st.st_mode);
    if (is_socket_) {
      int proto = 0;
      socklen_t len = sizeof proto;
      is_tcp_ =
          getsockopt(wfd_, SOL_SOCKET, SO_PROTOCOL, &proto, &len) == 0 && proto == IPPROTO_TCP;
    }
    if (is_tcp_ && kind_ == Kind::kFd) {
      // A connection the BBS hands over may still hold small writes back
      // until the last one is acknowledged (Nagle), and a caller's kernel
      // may take up to 40 ms or more to acknowledge a short one: every
      // prompt and echo would wait so. The door's writes are whole batches
      // already; the setting goes back as it was at the close.
      socklen_t len = sizeof saved_nodelay_;
      if (getsockopt(wfd_, IPPROTO_TCP, TCP_NODELAY, &saved_nodelay_, &len) != 0) {
        saved_nodelay_ = -1;
      }
      const int one = 1;
      setsockopt(wfd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    struct stat wst {};
    is_pipe_ = fstat(wfd_, &wst) == 0 && S_ISFIFO(wst.st_mode);
    if (is_tty_) {
      have_saved_ = tcgetattr(rfd_, &saved_) == 0;
      int bits = 0;
      // A pseudo-terminal has no modem lines; a serial port has.
      modem_lines_ = kind_ == Kind::kDevice && ioctl(rfd_, TIOCMGET, &bits) == 0;
    }
    saved_rflags_ = fcntl(rfd_, F_GETFL);
    saved_wflags_ = fcntl(wfd_, F_GETFL);
    SetNonBlocking(true);
    // Only on a descriptor the door opened itself: one shared with the BBS
    // would go on signalling this process's number after the door ends.
    if (kind_ == Kind::kDevice || kind_ == Kind::kTcp) {
      InstallArrivalSignal();
      signalled_ = fcntl(rfd_, F_SETOWN, getpid()) == 0 && SetAsync(true);
    }
  }

  ~PosixLine() override {
    if (!closed_) Close(false);
  }

  long Read(unsigned char* buf, size_t n) override {
    if (gone_ || closed_) return -1;
    const unsigned mark = g_arrivals.load(std::memory_order_relaxed);
    ssize_t r = is_socket_ ? recv(rfd_, buf, n, MSG_DONTWAIT) : read(rfd_, buf, n);
    // Less than asked for: the kernel held no more when the count stood at
    // mark. All asked for: more may wait.
    if (r >= 0 && static_cast<size_t>(r) < n) empty_at_ = mark;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) empty_at_ = mark;
    if (r > 0) return r;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    gone_ = true;  // end of file, EIO from a pty whose master went, a reset
    return -1;
  }

  long Write(const unsigned char* buf, size_t n) override {
    if (gone_ || closed_) return -1;
    ssize_t r = is_socket_ ? send(wfd_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(wfd_, buf, n);
    // A pty's kernel can hold the caller's bytes for a while before its
    // worker hands them on (and only then signals them), most of all while
    // the door's own output keeps it busy; a read hands them on at once. So
    // after each write the line is read once whatever the signals say: a
    // Ctrl-K is seen within a ring of output. A socket signals each arrival
    // as it lands, so a quiet one is left unread.
    if (r > 0 && !is_socket_) empty_at_.reset();
    if (r > 0) room_left_ = std::max(0L, room_left_ - static_cast<long>(r));
    if (r >= 0) return r;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    gone_ = true;
    return -1;
  }

  void WaitReadable(int ms) override { WaitForInput(ms); }

  bool CarrierPresent() override {
    if (HangupSignalled() || gone_ || closed_) return false;
    // The door asks before every byte it sends; the line itself is looked
    // at every few milliseconds (a failed read or write notices at once).
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    if (ms - last_check_ms_ < 5 && ms >= last_check_ms_) return carrier_;
    last_check_ms_ = ms;
    carrier_ = LookAtCarrier();
    return carrier_;
  }

  bool LookAtCarrier() {
    if (modem_lines_) {
      int bits = 0;
      if (ioctl(rfd_, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
    }
    struct pollfd p {
      rfd_, HangupEvents(), 0
    };
    if (poll(&p, 1, 0) > 0 && HungUp(p.revents)) {
      gone_ = true;
      return false;
    }
    return true;
  }

  // A closed pseudo-terminal or a socket whose peer has gone reports the
  // hang-up together with POLLIN (the end of file is readable), so the
  // hang-up counts even with input still waiting: the caller is gone.
  short HangupEvents() const { return static_cast<short>(POLLIN | (is_socket_ ? POLLRDHUP : 0)); }
  static bool HungUp(short revents) {
    return (revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
  }

  bool ClearToSend() override { return ModemBit(TIOCM_CTS); }
  bool DataSetReady() override { return ModemBit(TIOCM_DSR); }

  void Close(bool hang_up) override {
    if (closed_) return;
    closed_ = true;
    if (signalled_) SetAsync(false);
    if (is_tty_) {
      struct termios t {};
      if (tcgetattr(rfd_, &t) == 0) {
        if (hang_up) {
          // Rate 0 drops DTR; the modem hangs up.
          cfsetospeed(&t, B0);
          cfsetispeed(&t, B0);
          t.c_cflag |= HUPCL;
          tcsetattr(rfd_, TCSANOW, &t);
          int dtr = TIOCM_DTR;
          ioctl(rfd_, TIOCMBIC, &dtr);
        } else if (kind_ == Kind::kDevice) {
          // Closing must not drop DTR: the caller stays on for the BBS.
          t.c_cflag &= ~HUPCL;
          tcsetattr(rfd_, TCSANOW, &t);
        }
      }
      // A line the BBS handed over goes back in the mode it came in.
      if (kind_ != Kind::kDevice && have_saved_ && !hang_up) tcsetattr(rfd_, TCSANOW, &saved_);
    }
    if (saved_nodelay_ >= 0) {
      setsockopt(wfd_, IPPROTO_TCP, TCP_NODELAY, &saved_nodelay_, sizeof saved_nodelay_);
    }
    if (hang_up && is_socket_) shutdown(rfd_, SHUT_RDWR);
    if (kind_ == Kind::kStdio || (kind_ == Kind::kFd && !hang_up)) {
      if (saved_rflags_ >= 0) fcntl(rfd_, F_SETFL, saved_rflags_);
      if (saved_wflags_ >= 0) fcntl(wfd_, F_SETFL, saved_wflags_);
    }
    if (kind_ != Kind::kStdio) close(rfd_);
  }

  LineLoan Lend() override {
    // A child program expects ordinary blocking I/O, without the door's
    // arrival signals; the line is non-blocking again once it is back.
    SetNonBlocking(false);
    if (signalled_) SetAsync(false);
    lent_ = true;
    empty_at_.reset();
    room_left_ = 0;  // the child's writes take room the door does not see
    return LineLoan(rfd_, [this] { Reclaim(); });
  }

  bool CharacterTimed() override { return modem_lines_; }

  bool WaitForInput(int ms) override {
    if (gone_ || closed_ || HangupSignalled()) return true;
    struct pollfd p[2] = {{rfd_, HangupEvents(), 0}, {HangupWakeFd(), POLLIN, 0}};
    if (poll(p, p[1].fd >= 0 ? 2 : 1, ms) > 0 && HungUp(p[0].revents)) gone_ = true;
    return true;
  }

  bool WaitWritable(int ms) override {
    if (gone_ || closed_ || HangupSignalled()) return false;
    struct pollfd p[2] = {{rfd_, POLLIN, 0}, {wfd_, POLLOUT, 0}};
    if (rfd_ == wfd_) p[0].events |= POLLOUT;
    poll(p, rfd_ == wfd_ ? 1 : 2, ms);
    return true;
  }

  bool InputMayWait() override {
    if (!signalled_ || lent_ || !empty_at_) return true;
    return g_arrivals.load(std::memory_order_relaxed) != *empty_at_;
  }

  bool WaitQueueBelow(long level, int ms) override {
    if (!is_socket_ || gone_ || closed_) return false;
    WaitInSteps(ms, [&] {
      const long queued = OutputQueued();
      return queued < 0 || queued < level;
    });
    return true;
  }

  // A socket's queue is what the kernel has not yet sent: that part stands
  // where a UART's holding register stood, bound to reach the caller
  // whatever a Ctrl-S or Ctrl-K says, so the driver keeps it short. What is
  // sent and not yet acknowledged is on the wire already (on a pty the
  // kernel holds as much out of sight): bounding that as well would cap a
  // caller across the Internet at a ring per round trip, and a caller's
  // kernel that acknowledges a short flight only after its delayed-ACK
  // timer would stall the door each time. A socket of another family counts
  // what its peer has not yet read.
  long OutputQueued() override {
    int n = 0;
    if (is_socket_) return ioctl(wfd_, is_tcp_ ? SIOCOUTQNSD : SIOCOUTQ, &n) == 0 ? n : -1;
    if (is_pipe_) return ioctl(wfd_, FIONREAD, &n) == 0 ? n : -1;
    // A pseudo-terminal's output queue always reads as empty: what the door
    // wrote sits on the other side, out of its sight.
    if (modem_lines_) return ioctl(wfd_, TIOCOUTQ, &n) == 0 ? n : -1;
    return -1;
  }

  // On TCP the door hands the kernel no more than goes on the wire at
  // once: the far side's open window (and the congestion window) less what
  // is in flight, and nothing while bytes still wait unsent. A caller that
  // stops reading then finds the door's bytes in its own kernel or the
  // door's ring, never in a send queue behind its Ctrl-K.
  long OutputRoom() override {
    if (!is_tcp_ || gone_ || closed_) return -1;
    // The room only grows as the far side acknowledges, and the door's own
    // writes are counted off it: while much of it is left, the last look
    // stands, and a fast caller costs a look per several writes.
    if (room_left_ >= kRoomLookAgain) return room_left_;
    struct tcp_info ti {};
    socklen_t len = sizeof ti;
    int unacked = 0;
    if (getsockopt(wfd_, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0 ||
        len < offsetof(struct tcp_info, tcpi_snd_wnd) + sizeof ti.tcpi_snd_wnd ||
        (ti.tcpi_state != kTcpEstablished && ti.tcpi_state != kTcpCloseWait) ||
        ioctl(wfd_, SIOCOUTQ, &unacked) != 0) {
      return -1;
    }
    if (ti.tcpi_notsent_bytes > 0) return 0;
    const long in_flight = std::max(0L, static_cast<long>(unacked) - ti.tcpi_notsent_bytes);
    const long cwnd = static_cast<long>(ti.tcpi_snd_cwnd) * ti.tcpi_snd_mss;
    const long window = std::min(static_cast<long>(ti.tcpi_snd_wnd), cwnd);
    room_left_ = std::max(0L, window - in_flight);
    return room_left_;
  }

  bool WaitOutputRoom(int ms) override {
    if (!is_tcp_ || gone_ || closed_) return false;
    WaitInSteps(ms, [this] { return OutputRoom() != 0; });
    return true;
  }

  void Configure(const LineSettings& s) override {
    if (!is_tty_) return;
    struct termios t {};
    if (tcgetattr(rfd_, &t) != 0) return;
    SetLineTermios(t, s, kind_ == Kind::kDevice);
    tcsetattr(rfd_, TCSANOW, &t);
  }

 private:
  // Looks at done() in steps of 20 microseconds doubling to a millisecond,
  // up to ms or a hang-up signal: a caller that keeps up is seen at once,
  // a slow one costs few looks.
  template <typename Done>
  void WaitInSteps(int ms, Done done) {
    long long waited_us = 0;
    for (long step = 20; waited_us < ms * 1000LL; step = std::min(step * 2, 1000L)) {
      if (HangupSignalled() || done()) return;
      struct timespec ts {
        0, step * 1000
      };
      nanosleep(&ts, nullptr);
      waited_us += step;
    }
  }

  bool ModemBit(int bit) {
    if (!modem_lines_) return true;
    int bits = 0;
    if (ioctl(rfd_, TIOCMGET, &bits) != 0) return true;
    return (bits & bit) != 0;
  }

  void SetNonBlocking(bool on) {
    for (int fd : {rfd_, wfd_}) {
      int fl = fcntl(fd, F_GETFL);
      if (fl < 0) continue;
      fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));
    }
  }

  bool SetAsync(bool on) {
    const int fl = fcntl(rfd_, F_GETFL);
    if (fl < 0) return false;
    return fcntl(rfd_, F_SETFL, on ? (fl | O_ASYNC) : (fl & ~O_ASYNC)) == 0;
  }

  void Reclaim() {
    if (!lent_ || closed_) return;
    lent_ = false;
    SetNonBlocking(true);
    if (signalled_) SetAsync(true);
  }

  Kind kind_;
  int rfd_, wfd_;
  bool is_tty_ = false, is_socket_ = false, is_tcp_ = false, is_pipe_ = false;
  bool modem_lines_ = false;
  int saved_nodelay_ = -1;  // an inherited connection's setting, put back at the close
  long room_left_ = 0;      // a TCP connection's room at the last look, less what went since
  bool have_saved_ = false;
  struct termios saved_ {};
  int saved_rflags_ = -1, saved_wflags_ = -1;
  bool gone_ = false, closed_ = false, lent_ = false;
  bool carrier_ = true;
  long long last_check_ms_ = -1000;
  bool signalled_ = false;            // the kernel reports arrivals (O_ASYNC)
  std::optional<unsigned> empty_at_;  // the count when a read last found nothing more
};

bool ParseNumber(const std::string& s, long* v) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  *v = std::strtol(s.c_str(), nullptr, 10);
  return true;
}

int ConnectTcp(const std::string& hostport, Error* err) {
  size_t colon = hostport.rfind(':');
  if (colon == std::string::npos) {
    *err = TextError("no port in " + hostport);
    return -1;
  }
  std::string host = hostport.substr(0, colon);
  std::string port = hostport.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    *err = TextError(gai_strerror(rc));
    return -1;
  }
  int fd = -1;
  for (struct addrinfo* a = res; a != nullptr; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    *err = TextError(strerror(errno));
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

}  // namespace

void SetLineTermios(struct termios& t, const LineSettings& s, bool device) {
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cflag |= CREAD | CLOCAL;
  if (!device) return;
  speed_t sp = SpeedFor(s.Rate);
  cfsetispeed(&t, sp);
  cfsetospeed(&t, sp);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= s.DataBits == 5 ? CS5 : s.DataBits == 6 ? CS6 : s.DataBits == 7 ? CS7 : CS8;
  switch (s.Parity) {
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'M':
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (s.StopBits == 2) t.c_cflag |= CSTOPB;
  if (s.RequireCts) t.c_cflag |= CRTSCTS;
  t.c_cflag |= HUPCL;  // an open line drops DTR if the door dies
}

std::string DefaultLineEndpoint(int port, Programs& env) {
  const std::string named = env.GetEnv("PELKO_COM" + std::to_string(port));
  if (!named.empty()) return named;
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<Line> OpenLine(int port, const std::string& endpoint, const LineSettings& s,
                               Error* err) {
  Error dummy;
  if (err == nullptr) err = &dummy;
  if (endpoint.rfind("telnet:", 0) == 0) return OpenTelnetLine(port, endpoint.substr(7), s, err);
  signal(SIGPIPE, OnPipe);
  std::unique_ptr<PosixLine> line;
  if (endpoint == "stdio") {
    line = std::make_unique<PosixLine>(Kind::kStdio, STDIN_FILENO, STDOUT_FILENO);
  } else if (endpoint.rfind("fd:", 0) == 0) {
    long fd = -1;
    if (!ParseNumber(endpoint.substr(3), &fd) || fcntl(static_cast<int>(fd), F_GETFD) < 0) {
      *err = TextError("no open descriptor " + endpoint.substr(3));
      return nullptr;
    }
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    line = std::make_unique<PosixLine>(Kind::kFd, static_cast<int>(fd), static_cast<int>(fd));
  } else if (endpoint.rfind("tcp:", 0) == 0) {
    int fd = ConnectTcp(endpoint.substr(4), err);
    if (fd < 0) return nullptr;
    line = std::make_unique<PosixLine>(Kind::kTcp, fd, fd);
  } else {
    int fd = open(endpoint.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *err = TextError(endpoint + ": " + strerror(errno));
      return nullptr;
    }
    if (isatty(fd) != 1) {
      *err = TextError(endpoint + ": not a terminal");
      close(fd);
      return nullptr;
    }
    line = std::make_unique<PosixLine>(Kind::kDevice, fd, fd);
  }
  line->Configure(s);
  return line;
}

}  // namespace pelko
