// Caller and sysop input merged into one stream, and the line editor.
#include "console/input.h"

#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "common/text.h"
#include "console/date_time.h"
#include "console/output.h"
#include "console/status_line.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "platform/cp437.h"

namespace pelko {

namespace {

// Line noise and terminal junk from the modem never reach a command.
bool AcceptedFromModem(uint8_t b, bool allow_escape) {
  return (b >= 7 && b <= 13) || (b >= 32 && b <= 127) || (allow_escape && b == 27);
}

// FlushInput; the modem's side only when purge_line is set.
Discarded FlushPending(Door& d, bool purge_line) {
  Discarded found = Discarded::kNothing;
  auto note = [&found](Discarded what) {
    if (what > found) found = what;
  };
  if (purge_line && d.Com.IsOpen && ComPurgeInput(d.Com, "\x0b\x18")) {
    note(Discarded::kInterruption);
  }
  while (LocalKeyWaiting(d.Screen)) {
    const char ch = LocalReadKey(d.Screen);
    if (ch == 0 && LocalKeyWaiting(d.Screen)) {
      // An extended key is the sysop's, and it is carried out.
      if (HandleSysopKey(d, static_cast<uint8_t>(LocalReadKey(d.Screen))) == '\r') {
        note(Discarded::kEndsInput);
      }
      LocalRefresh(d.Screen, true);
    } else if (d.Call.PageActive && ch == ' ') {
      d.Call.ChatRequested = true;
      note(Discarded::kInterruption);
    } else if (d.Exchange.DisplayOn && (ch == 11 || ch == 24)) {
      note(Discarded::kInterruption);
    }
  }
  return found;
}

}  // namespace

char WaitKey(Door& d, bool allow_escape) {
  d.Call.WaitStart = SecondsSinceMidnight(d);
  LocalRefresh(d.Screen, true);
  char accepted = 0;
  bool got = false;
  while (!got) {
    CheckWatchdogs(d);
    if (d.Call.WatchdogTripped) break;
    bool idle = true;
    if (LocalKeyWaiting(d.Screen)) {
      idle = false;
      char ch = LocalReadKey(d.Screen);
      if (ch == 0 && LocalKeyWaiting(d.Screen)) {
        ch = HandleSysopKey(d, static_cast<uint8_t>(LocalReadKey(d.Screen)));
        LocalRefresh(d.Screen, true);
      }
      if (ch != 0 && d.Exchange.DisplayOn) {
        accepted = ch;
        got = true;
      }
    } else if (d.Com.IsOpen) {
      ComService(d.Com);
      uint8_t b = 0;
      if (ComReadByte(d.Com, &b)) {
        idle = false;
        if (d.Call.Charset == CallerCharset::kUtf8 && (b >= 0x80 || d.Call.TypedUtf8.Open())) {
          // A UTF-8 caller's character arrives as its code page 437 byte.
          const long u = d.Call.TypedUtf8.Feed(b);
          if (u >= 0x80) {
            accepted = static_cast<char>(TypedCp437(static_cast<char32_t>(u)));
            got = true;
          } else if (u >= 0 && AcceptedFromModem(static_cast<uint8_t>(u), allow_escape)) {
            accepted = static_cast<char>(u);
            got = true;
          }
        } else if (AcceptedFromModem(b, allow_escape)) {
          accepted = static_cast<char>(b);
          got = true;
        }
      }
    }
    if (idle) {
      if (d.Com.IsOpen && d.Com.Endpoint) {
        d.Com.Endpoint->WaitReadable(5);
        d.Sys.Time->SleepMs(0);
      } else {
        d.Sys.Time->SleepMs(5);
      }
    }
  }
  if (!d.Call.WatchdogTripped) d.Call.WaitStart.reset();
  return got ? accepted : 0;
}

namespace {

// Whether the caller's side wants the door to echo: a telnet client that
// asked it not to echoes on its own, and sees the door's echo only on the
// sysop's screen.
bool LineEchoes(Door& d) {
  return !d.Com.IsOpen || !d.Com.Endpoint || d.Com.Endpoint->EchoWanted();
}

void Echo(Door& d, const std::string& text) {
  if (LineEchoes(d)) {
    Print(d, text);
    return;
  }
  if (!d.Exchange.DisplayOn) return;
  for (char ch : text) LocalAnsiChar(d.Screen, ch);
  LocalRefresh(d.Screen, true);
}

}  // namespace

std::string InputLine(Door& d, const LineInput& how) {
  if (d.Exchange.DisplayOn) UpdateStatusClock(d);
  int max_length = how.MaxLength;
  if (max_length < 1 || max_length > 127) max_length = 127;
  const bool upcase = how.UpperCase, mask_echo = how.MaskEcho, required = how.Required;
  const bool new_line = how.NewLine;
  std::string line;
  // A sysop key that ends the input counts as Enter even when it came in
  // with the type-ahead being thrown away.
  bool enter = FlushInput(d) == Discarded::kEndsInput;
  for (;;) {
    const char ch = enter ? '\r' : WaitKey(d);
    enter = false;
    if (d.Call.WatchdogTripped) break;
    if (ch == 8 || ch == 127) {
      if (!line.empty()) {
        Echo(d, "\b \b");
        line.pop_back();
      }
    } else if (ch == '\r') {
      if (required && line.empty()) {
        Print(d, "\a");
        continue;
      }
      if (new_line) Echo(d, "\r\n");
      break;
    } else if (static_cast<int>(line.size()) < max_length) {
      // Any other control byte but a tab (a Ctrl-K, a bell, a line feed)
      // is neither echoed nor kept: it stands in the answer as a space.
      const char kept = static_cast<unsigned char>(ch) < 32 && ch != '\t' ? ' ' : ch;
      Echo(d, std::string(1, mask_echo ? '.' : kept));
      line.push_back(upcase && kept >= 'a' && kept <= 'z' ? static_cast<char>(kept - 32) : kept);
    } else {
      enter = FlushInput(d) == Discarded::kEndsInput;
    }
  }
  return line;
}

bool CheckAbortKey(Door& d) {
  bool result = false;
  bool purge_line = true;
  const bool console_key = LocalKeyWaiting(d.Screen);
  if (console_key) {
    const char ch = LocalReadKey(d.Screen);
    if (d.Call.PageActive && ch == ' ') {
      d.Call.ChatRequested = true;
      result = true;
    }
    if (ch == 0 && LocalKeyWaiting(d.Screen)) {
      if (HandleSysopKey(d, static_cast<uint8_t>(LocalReadKey(d.Screen))) == '\r') result = true;
    }
    if (d.Exchange.DisplayOn && (ch == 11 || ch == 24)) result = true;
  } else if (d.Com.IsOpen) {
    // Reading asks the line itself; output is left to gather, as this runs
    // after every line of a listing.
    uint8_t b = 0;
    if (ComReadByte(d.Com, &b)) {
      if (b == 11 || b == 24) result = true;
    } else if (!ComLineTimed(d.Com)) {
      // The line was found with nothing pending a moment ago, and without
      // character timing the purge would only ask it again.
      purge_line = false;
    }
  }
  // Nor is the console asked again when it had nothing a moment ago: after
  // every line of a listing, that is one look fewer.
  if ((purge_line || console_key) && FlushPending(d, purge_line) != Discarded::kNothing) {
    result = true;
  }
  return result;
}

Discarded FlushInput(Door& d) {
  return FlushPending(d, true);
}

std::string PromptOrTake(Door& d, std::string& type_ahead, const std::string& prompt) {
  if (!type_ahead.empty()) return NextToken(type_ahead, true);
  BlankLines(d, 1);
  Print(d, d.Colors.ColorYellow + prompt + d.Colors.ColorGreen);
  return InputLine(d);
}

}  // namespace pelko
