// The hang-up signals through a self-pipe: the handler sets a flag and
// writes one byte, which is never read, so the pipe stays readable for
// every later poll.
#include "platform/hangup_signal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace pelko {

namespace {

volatile sig_atomic_t g_hangup = 0;
int g_wake[2] = {-1, -1};

void OnHangup(int) {
  const int saved = errno;
  if (g_hangup == 0 && g_wake[1] >= 0) {
    const char b = 1;
    ssize_t ignored = write(g_wake[1], &b, 1);
    (void)ignored;
  }
  g_hangup = 1;
  errno = saved;
}

}  // namespace

void InstallHangupSignals() {
  if (g_wake[0] >= 0) return;
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnHangup;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool HangupSignalled() {
  return g_hangup != 0;
}

int HangupWakeFd() {
  return g_wake[0];
}

}  // namespace pelko
