// Time of day, dates, elapsed time and the millisecond wait.
#include "console/date_time.h"

#include <cmath>

#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "common/text.h"
#include "core/door.h"
#include "core/watchdog.h"

namespace pelko {

void Delay(Door& d, int ms) {
  if (ms < 1) return;
  Clock& clock = *d.Sys.Time;
  const int64_t end = clock.MonotonicMs() + ms;
  // The line is serviced while we wait, so queued output keeps moving and
  // the caller's typing is taken into the receive ring. Every wait is for
  // the caller's sake: it ends once the caller has gone.
  for (;;) {
    if (CallerGone(d)) break;
    if (d.Com.IsOpen) ComService(d.Com);
    LocalRefresh(d.Screen, false);
    const int64_t left = end - clock.MonotonicMs();
    if (left <= 0) break;
    // With nothing to send and room for what comes, there is nothing to do
    // until the caller types or goes: the line itself is waited on, where
    // it can be, rather than looked at a hundred times a second.
    // A screen still to be drawn is drawn on time.
    const int64_t step = d.Screen.Dirty ? kRefreshIntervalMs : 250;
    if (d.Com.IsOpen && d.Com.Endpoint && d.Com.TxCount == 0 && d.Com.RxCount < d.Com.RxSize - 1 &&
        d.Com.Endpoint->WaitForInput(static_cast<int>(left < step ? left : step))) {
      continue;
    }
    clock.SleepMs(static_cast<int>(left < 10 ? left : 10));
  }
}

std::string DateText(Door& d) {
  const LocalDateTime t = d.Sys.Time->Now();
  const std::string year = std::to_string(t.Year);
  const std::string yy = year.size() >= 4 ? year.substr(2, 2) : TwoDigits(t.Year);
  return TwoDigits(t.Month) + "-" + TwoDigits(t.Day) + "-" + yy;
}

std::string TimeText(Door& d) {
  const double t = SecondsSinceMidnight(d);
  const int hours = static_cast<int>(t / 3600);
  const int minutes = static_cast<int>((t - hours * 3600.0) / 60);
  return TwoDigits(hours) + ":" + TwoDigits(minutes);
}

std::string MinutesLeftText(Door& d) {
  double minutes = 99;
  if (!d.Exchange.LocalMode) {
    minutes = TimeLeft(d) / 60;
  }
  return Trim(RealToStr(minutes, 3, 0));
}

}  // namespace pelko
