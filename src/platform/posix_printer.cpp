// The printer port. Printer n is the path in PELKO_LPT<n> (a device, or a
// file that collects the printout), else the device /dev/lp<n-1>. The
// answer is the PC printer status: 0x08 I/O error, 0x20 out of paper,
// 0x01 time-out.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/printer.h"
#include "platform/process.h"

namespace pelko {

namespace {

constexpr int kIoError = 0x08;
constexpr int kOutOfPaper = 0x20;
constexpr int kTimeOut = 0x01;

class PosixPrinter : public Printer {
 public:
  explicit PosixPrinter(Programs* env) : env_(env) {}

  int Print(int port, const std::string& text) override {
    if (port < 1 || port > 3) port = 1;
    const std::string named = env_->GetEnv("PELKO_LPT" + std::to_string(port));
    int fd = -1;
    if (!named.empty()) {
      // A sysop's capture file is created when missing; a device never is.
      fd = open(named.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                0666);
    } else {
      std::string dev = "/dev/lp" + std::to_string(port - 1);
      fd = open(dev.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) return kIoError;
    int status = Send(fd, text);
    close(fd);
    return status;
  }

 private:
  Programs* env_;  // where PELKO_LPT<n> is looked up

  static int Send(int fd, const std::string& text) {
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
      ssize_t k = write(fd, p, n);
      if (k > 0) {
        p += k;
        n -= static_cast<size_t>(k);
        continue;
      }
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        struct pollfd pfd {
          fd, POLLOUT, 0
        };
        int r = poll(&pfd, 1, 1000);
        if (r == 0) return kTimeOut;
        if (r < 0 && errno != EINTR) return kIoError;
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return kIoError;
        continue;
      }
      if (k < 0 && errno == ENOSPC) return kOutOfPaper;
      return kIoError;
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<Printer> MakePosixPrinter(Programs& env) {
  return std::make_unique<PosixPrinter>(&env);
}

}  // namespace pelko
