// The relay between a telnet caller and the protocol driver's socket pair.
// One thread polls both sides and moves whatever either side gives as soon
// as the other will take it; each direction holds at most kFull bytes, so a
// slow caller slows the driver down instead of filling memory. The relay
// never decides when a transfer is over: the door stops it when the driver
// has ended, and takes back what was still on its way.
#include "platform/telnet_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace pelko {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kFull = 256 * 1024;

bool Again(ssize_t n) {
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

void Take(std::string& q, size_t& at, size_t n) {
  at += n;
  if (at == q.size()) {
    q.clear();
    at = 0;
  } else if (at >= kChunk) {
    q.erase(0, at);
    at = 0;
  }
}

// Reads what the socket holds now, without waiting.
void Drain(int fd, std::string* into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return;
    into->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::unique_ptr<TelnetRelay> TelnetRelay::Start(int caller_fd, TelnetCodec* codec,
                                                std::string to_caller, std::string to_driver) {
  std::unique_ptr<TelnetRelay> r(new TelnetRelay);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  r->relay_end_.Reset(sv[0]);
  r->driver_end_.Reset(sv[1]);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  r->wake_read_.Reset(wake[0]);
  r->wake_write_.Reset(wake[1]);
  r->caller_fd_ = caller_fd;
  struct stat st {};
  r->caller_is_socket_ = fstat(caller_fd, &st) == 0 && S_ISSOCK(st.st_mode);
  const int fl = fcntl(caller_fd, F_GETFL);
  if (fl >= 0) fcntl(caller_fd, F_SETFL, fl | O_NONBLOCK);
  r->codec_ = codec;
  r->to_caller_ = std::move(to_caller);
  r->to_driver_ = std::move(to_driver);
  r->thread_ = std::thread(&TelnetRelay::Run, r.get());
  return r;
}

TelnetRelay::~TelnetRelay() {
  if (thread_.joinable()) {
    std::string a, b;
    Stop(&a, &b);
  }
}

void TelnetRelay::Run() {
  std::vector<uint8_t> buf(kChunk);
  bool caller_open = true;
  bool driver_open = true;  // false once the driver has shut its output
  for (;;) {
    pollfd p[3] = {{caller_fd_, 0, 0}, {relay_end_.Get(), 0, 0}, {wake_read_.Get(), POLLIN, 0}};
    const bool for_caller = to_caller_at_ < to_caller_.size();
    const bool for_driver = to_driver_at_ < to_driver_.size();
    if (caller_open) {
      // The caller is read only while both queues have room: what it sends
      // may bring answers for it as well as data for the driver.
      if (to_driver_.size() - to_driver_at_ < kFull && to_caller_.size() - to_caller_at_ < kFull) {
        p[0].events |= POLLIN;
      }
      if (for_caller) p[0].events |= POLLOUT;
      if (to_caller_.size() - to_caller_at_ < kFull) p[1].events |= POLLIN;
      if (for_driver) p[1].events |= POLLOUT;
    } else {
      p[0].fd = p[1].fd = -1;
    }
    // A driver that has shut its end takes nothing more either; what was
    // still to go to it is handed back by Stop.
    if (!driver_open) p[1].fd = -1;
    if (poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[2].revents != 0) return;
    bool gone = false;

    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(caller_fd_, buf.data(), buf.size());
      if (n > 0) {
        std::string reply;
        const size_t k = TelnetDecode(*codec_, TelnetInput::kBinary, buf.data(),
                                      static_cast<size_t>(n), buf.data(), &reply);
        to_driver_.append(reinterpret_cast<const char*>(buf.data()), k);
        to_caller_ += reply;
      } else if (!Again(n)) {
        gone = true;
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = recv(relay_end_.Get(), buf.data(), buf.size(), MSG_DONTWAIT);
      if (n > 0) {
        TelnetEncode(*codec_, buf.data(), static_cast<size_t>(n), &to_caller_);
      } else if (!Again(n)) {
        driver_open = false;
      }
    }
    if (!gone && (p[0].revents & POLLOUT) && to_caller_at_ < to_caller_.size()) {
      const char* at = to_caller_.data() + to_caller_at_;
      const size_t len = to_caller_.size() - to_caller_at_;
      const ssize_t n = caller_is_socket_ ? send(caller_fd_, at, len, MSG_DONTWAIT | MSG_NOSIGNAL)
                                          : write(caller_fd_, at, len);
      if (n > 0) {
        Take(to_caller_, to_caller_at_, static_cast<size_t>(n));
      } else if (!Again(n)) {
        gone = true;
      }
    }
    if ((p[1].revents & POLLOUT) && to_driver_at_ < to_driver_.size()) {
      const ssize_t n = send(relay_end_.Get(), to_driver_.data() + to_driver_at_,
                             to_driver_.size() - to_driver_at_, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) Take(to_driver_, to_driver_at_, static_cast<size_t>(n));
    }
    if (gone) {
      // The caller hung up: the driver reads the end of its input and
      // fails its next write, so it ends instead of waiting out its own
      // time-outs.
      caller_open = false;
      caller_gone_.store(true);
      shutdown(relay_end_.Get(), SHUT_RDWR);
    }
  }
}

void TelnetRelay::Stop(std::string* to_caller, std::string* from_caller) {
  if (thread_.joinable()) {
    const char x = 1;
    ssize_t ignored = write(wake_write_.Get(), &x, 1);
    (void)ignored;
    thread_.join();
  }
  // The driver's last words, which the relay had not read yet.
  std::string tail;
  if (!caller_gone_.load()) Drain(relay_end_.Get(), &tail);
  TelnetEncode(*codec_, reinterpret_cast<const uint8_t*>(tail.data()), tail.size(), &to_caller_);
  *to_caller = to_caller_.substr(to_caller_at_);
  // What reached the driver's end unread, then what was still to go there.
  Drain(driver_end_.Get(), from_caller);
  from_caller->append(to_driver_, to_driver_at_);
  to_caller_.clear();
  to_driver_.clear();
  to_caller_at_ = to_driver_at_ = 0;
  for (ScopedFd* fd : {&relay_end_, &driver_end_, &wake_read_, &wake_write_}) fd->Reset();
}

}  // namespace pelko
