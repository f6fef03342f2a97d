// Caller output: every character to the modem queue and to the local
// screen, the counted lines and their pause prompts, and display files.
#include "console/output.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "common/reader.h"
#include "common/text.h"
#include "console/date_time.h"
#include "console/input.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "platform/cp437.h"
#include "services/open_retry.h"

namespace pelko {

namespace {

// Characters from p to the modem queue as UTF-8: a run of plain ASCII as
// it stands (the colour sequences among it), or one character of code page
// 437's upper half as its UTF-8 form. Returns how many of p went.
size_t QueueUtf8(ComPort& c, const char* p, size_t n) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  size_t plain = 0;
  while (plain < n && u[plain] < 0x80) ++plain;
  if (plain > 0) return ComQueueBytes(c, u, plain);
  const std::string_view code = Cp437HighUtf8(u[0]);
  const auto* b = reinterpret_cast<const uint8_t*>(code.data());
  for (size_t i = 0; i < code.size();) i += ComQueueBytes(c, b + i, code.size() - i);
  return 1;
}

// Characters from p to the modem queue (when on_line) and to the local
// screen: as many as the queue takes before it must be looked at again, or
// one when the modem is not on line. Returns how many went.
size_t PutQueued(Door& d, const char* p, size_t n, bool on_line) {
  size_t k = 1;
  if (d.Com.IsOpen) {
    if (on_line) {
      k = d.Call.Charset == CallerCharset::kUtf8
              ? QueueUtf8(d.Com, p, n)
              : ComQueueBytes(d.Com, reinterpret_cast<const uint8_t*>(p), n);
    }
    // Above a quarter of the queue the door waits for the caller: a caller
    // holding output with Ctrl-S stops the door here, with the watchdogs
    // running, so the inactivity limit still ends a call left on hold.
    // Once a watchdog has tripped the door only queues: the wait's start
    // must stay as it was, or the inactivity trip would clear itself.
    if (ComMustWait(d.Com) && !d.Call.WatchdogTripped) {
      d.Call.WaitStart = SecondsSinceMidnight(d);
      while (ComMustWait(d.Com) && !d.Call.WatchdogTripped) {
        CheckWatchdogs(d);
        if (d.Call.WatchdogTripped) break;
        // Up to half a second between watchdog checks, but output goes on
        // as soon as the queue has room again: a fast line need not idle.
        const int64_t until = d.Sys.Time->MonotonicMs() + 500;
        while (ComMustWait(d.Com) && d.Sys.Time->MonotonicMs() < until) {
          // A full endpoint is waited on, so output goes on the moment it
          // has room; output held by the caller is looked at every 10 ms.
          if (ComWaitForRoom(d.Com, 10)) {
            ComService(d.Com);
            LocalRefresh(d.Screen, false);
          } else {
            Delay(d, 10);
          }
        }
      }
      if (!d.Call.WatchdogTripped) d.Call.WaitStart.reset();
    }
  }
  if (d.Exchange.DisplayOn) LocalAnsiText(d.Screen, p, k, d.Exchange.CallerAlarmOn);
  return k;
}

// A text's characters in turn. Carrier is looked at before the first and
// again whenever the queue has gone out to the endpoint (or stood still):
// what is queued in between can leave only with the next write anyway, and
// a look per character would cost more than the character itself.
void PutText(Door& d, std::string_view text, std::string_view more = {}) {
  bool on_line = d.Com.IsOpen && !ComCarrierLost(d.Com);
  for (std::string_view part : {text, more}) {
    for (size_t i = 0; i < part.size();) {
      const int queued = d.Com.TxCount;
      const size_t k = PutQueued(d, part.data() + i, part.size() - i, on_line);
      i += k;
      if (d.Com.IsOpen && d.Com.TxCount < queued + static_cast<int>(k)) {
        on_line = !ComCarrierLost(d.Com);
      }
    }
  }
}

// A text's characters in turn, as PutText sends them, up to a watchdog's
// trip; returns how many went.
size_t PutRun(Door& d, const uint8_t* p, size_t n) {
  const char* text = reinterpret_cast<const char*>(p);
  bool on_line = d.Com.IsOpen && !ComCarrierLost(d.Com);
  size_t i = 0;
  while (i < n && !d.Call.WatchdogTripped) {
    const int queued = d.Com.TxCount;
    const size_t k = PutQueued(d, text + i, n - i, on_line);
    i += k;
    if (d.Com.IsOpen && d.Com.TxCount < queued + static_cast<int>(k)) {
      on_line = !ComCarrierLost(d.Com);
    }
  }
  return i;
}

// The characters up to the next character with a rule of its own (CR, an
// end-of-file mark, a form feed), at most n.
size_t PlainRun(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\r' || p[i] == 0x1A || p[i] == 0x0C) return i;
  }
  return n;
}

// A listing's line: it goes out with the lines after it, in few writes. The
// next ordinary print (a prompt, a message) takes whatever is left along.
// The local screen catches up where the caller's keys are looked at next.
void PrintBatched(Door& d, std::string_view text, std::string_view line_end = {}) {
  PutText(d, text, line_end);
  if (d.Com.IsOpen) ComFlushBatched(d.Com);
  CheckWatchdogs(d);
}

}  // namespace

void PutChar(Door& d, char ch) {
  PutQueued(d, &ch, 1, d.Com.IsOpen && !ComCarrierLost(d.Com));
}

void Print(Door& d, const std::string& text) {
  PutText(d, text);
  if (d.Com.IsOpen) ComFlushOutput(d.Com);
  LocalRefresh(d.Screen, false);
  CheckWatchdogs(d);
}

void PrintLine(Door& d, const std::string& text) {
  Print(d, text + "\r\n");
}

void BlankLines(Door& d, int n) {
  for (int i = 0; i < n; ++i) PrintLine(d, "");
}

void PrintSpaced(Door& d, int before, int after, const std::string& text) {
  BlankLines(d, before);
  PrintLine(d, text);
  BlankLines(d, after);
}

MoreAnswer MorePrompt(Door& d) {
  Print(d, d.Colors.ColorYellow + "More: (Y), (N), (NS)? " + d.Colors.ColorGreen);
  std::string answer = InputLine(d, {.NewLine = false});
  Print(d, "\r" + RepeatChar(' ', static_cast<int>(answer.size()) + 61) + "\r");
  d.Call.LineCount = 0;
  const char first = answer.size() > 0 ? answer[0] : ' ';
  const char second = answer.size() > 1 ? answer[1] : ' ';
  if (answer.empty() || first == 'Y') return MoreAnswer::kContinue;
  if (first == 'N' && second == 'S') return MoreAnswer::kNonStop;
  if (first == 'N') return MoreAnswer::kStop;
  return MoreAnswer::kContinue;
}

void PressReturn(Door& d) {
  Print(d, d.Colors.ColorYellow + "Press RETURN to continue" + d.Colors.ColorGreen);
  std::string answer = InputLine(d, {.NewLine = false});
  Print(d, "\r" + RepeatChar(' ', static_cast<int>(answer.size()) + 24) + "\r");
  d.Call.LineCount = 0;
}

bool AskYesNo(Door& d) {
  Print(d, d.Colors.ColorYellow + "(Y/N, <cr>=Y)? " + d.Colors.ColorGreen);
  std::string answer = InputLine(d);
  return answer.empty() || answer[0] == 'Y';
}

int PageLength(const Door& d) {
  // A page leaves one line for the More prompt.
  return d.Call.ScreenRows > 0 ? std::max(1, d.Call.ScreenRows - 1) : 23;
}

void PrintPaged(Door& d, const std::string& text, Pager& pager) {
  PrintBatched(d, text, "\r\n");
  if (pager.Pause) {
    ++d.Call.LineCount;
    if (d.Call.LineCount >= PageLength(d)) {
      switch (MorePrompt(d)) {
        case MoreAnswer::kNonStop:
          pager.Pause = false;
          break;
        case MoreAnswer::kStop:
          pager.GoOn = false;
          break;
        case MoreAnswer::kContinue:
          break;
      }
    }
  }
  if (CheckAbortKey(d)) pager.GoOn = false;
}

bool OpenDisplayFile(Door& d, std::unique_ptr<File>* file, const std::string& name) {
  // Only a name without an extension has a graphics variant. The test is on
  // the file's own name, so a dot in a directory name does not hide it.
  if (d.Exchange.GraphicsOn && FileNamePart(name).find('.') == std::string::npos) {
    *file = OpenRetry(d, name + "G", FileKind::kBytes, FileShare::kRead, FileOp::kRead);
    if (*file) return true;
  }
  *file = OpenRetry(d, name, FileKind::kBytes, FileShare::kRead, FileOp::kRead);
  return *file != nullptr;
}

void DisplayFile(Door& d, File* file, Pager& pager) {
  pager.GoOn = true;
  bool cr_pending = false;
  int count = 0;
  const ReaderLoan loan(d.Rdr, file, "display file");
  Reader& r = d.Rdr;
  PrintPaged(d, "", pager);
  // Characters between line ends go out in runs, one watchdog check per run.
  std::string run;
  auto flush = [&] {
    if (!run.empty()) {
      PrintBatched(d, run);
      LocalRefresh(d.Screen, false);
      run.clear();
    }
  };
  auto after_text = [&] {
    if (count >= 255) {
      count = 0;
      flush();
      if (CheckAbortKey(d)) pager.GoOn = false;
    } else if (run.size() >= 512) {
      flush();
    }
  };
  while (pager.GoOn && !r.ReaderAtEnd && !d.Call.WatchdogTripped) {
    if (!cr_pending) {
      // Text up to the next CR or end mark is taken from the block at once,
      // as far as the next check would come.
      const uint8_t* p = ReaderNext(r);
      const size_t most = std::min(
          {ReaderHeld(r), static_cast<size_t>(255 - count), static_cast<size_t>(512) - run.size()});
      size_t m = most;
      if (const void* cr = std::memchr(p, '\r', m)) m = static_cast<const uint8_t*>(cr) - p;
      if (const void* end = std::memchr(p, 0x1A, m)) m = static_cast<const uint8_t*>(end) - p;
      if (m > 0) {
        run.append(reinterpret_cast<const char*>(p), m);
        count += static_cast<int>(m);
        ReaderSkip(r, m);
        after_text();
        continue;
      }
    }
    const char ch = static_cast<char>(ReaderGetByte(r));
    if (ch == 0x1A) {
      r.ReaderAtEnd = true;
      continue;
    }
    if (cr_pending) {
      cr_pending = false;
      if (ch == '\n') {
        // The line's text and its counted line end go out as one.
        PrintPaged(d, run, pager);
        run.clear();
        count = 0;
        continue;
      }
      run.push_back('\r');
      run.push_back(ch);
      ++count;
    } else if (ch == '\r') {
      cr_pending = true;
    } else {
      run.push_back(ch);
      ++count;
    }
    after_text();
  }
  flush();
}

void PrintTextBlock(Door& d, TextBlockState& s, const uint8_t* p, size_t n, Pager& pager) {
  // Counts a character; at 255 the watchdogs run and the caller may stop.
  auto counted = [&](int k) {
    s.LineColumn += k;
    if (s.LineColumn < 255) return;
    s.LineColumn = 0;
    CheckWatchdogs(d);
    if (CheckAbortKey(d)) pager.GoOn = false;
  };
  size_t i = 0;
  while (i < n && pager.GoOn && !d.Call.WatchdogTripped) {
    if (!s.PendingCr) {
      // Plain characters as far as the next check go out at once.
      const size_t m = PlainRun(p + i, std::min(n - i, static_cast<size_t>(255 - s.LineColumn)));
      if (m > 0) {
        const size_t sent = PutRun(d, p + i, m);
        if (sent > 0) s.MidLine = p[i + sent - 1] != '\n';
        i += sent;
        counted(static_cast<int>(sent));
        continue;
      }
    }
    const uint8_t b = p[i++];
    if (b == 0x1A || b == 0x0C) {
      // End-of-file marks and form feeds would only upset the caller's
      // screen; they are dropped, but still count towards the next check.
      counted(1);
    } else if (s.PendingCr) {
      s.PendingCr = false;
      if (b == '\n') {
        PrintPaged(d, "", pager);
        s.LineColumn = 0;
        s.MidLine = false;
        continue;
      }
      Print(d, std::string("\r") + static_cast<char>(b));
      s.MidLine = true;
      counted(2);  // the carriage return went out too
    } else if (b == '\r') {
      s.PendingCr = true;
    } else {
      PutRun(d, &b, 1);
      s.MidLine = b != '\n';
      counted(1);
    }
  }
}

void DrainOutput(Door& d) {
  if (!d.Com.IsOpen) return;
  for (int i = 0; i < 10; ++i) {
    ComService(d.Com);
    if (ComCarrierLost(d.Com) || d.Com.TxCount <= 2) break;
    ComResumeOutput(d.Com);
    Delay(d, 100);
  }
}

void ShowHelp(Door& d, std::string& rest) {
  ShowHelp(d, rest, d.Config.HelpFile);
}

void ShowHelp(Door& d, std::string& rest, const std::string& help_file) {
  Pager pager;
  StripNonStop(rest, pager);
  std::unique_ptr<File> help;
  if (OpenDisplayFile(d, &help, help_file)) {
    d.Call.LineCount = 0;
    DisplayFile(d, help.get(), pager);
  } else {
    PrintSpaced(d, 1, 0,
                d.Colors.ColorRed + "Sorry, but no help is available." + d.Colors.ColorGreen);
  }
}

namespace {

bool HasNoCase(const std::string& text, std::string_view part) {
  return UpperCase(text).find(part) != std::string::npos;
}

bool StartsNoCase(const std::string& text, std::string_view start) {
  return UpperCase(text).rfind(start, 0) == 0;
}

}  // namespace

void ApplyCharsetSetting(Door& d) {
  const std::string value = UpperCase(d.Sys.Progs->GetEnv("PELKO_CHARSET"));
  if (value == "UTF8" || value == "UTF-8") {
    d.Call.Charset = CallerCharset::kUtf8;
    d.Call.CharsetFixed = true;
  } else if (value == "CP437" || value == "437") {
    d.Call.Charset = CallerCharset::kCp437;
    d.Call.CharsetFixed = true;
  }
}

void ApplyCallerTerminal(Door& d, const std::string& type, int rows, const std::string& lang) {
  if (rows > 0) d.Call.ScreenRows = static_cast<int16_t>(std::min(rows, 255));
  if (d.Call.CharsetFixed) return;
  if (HasNoCase(lang, "UTF-8") || HasNoCase(lang, "UTF8") || HasNoCase(type, "UTF-8") ||
      HasNoCase(type, "UTF8")) {
    d.Call.Charset = CallerCharset::kUtf8;
    return;
  }
  // The BBS clients, which show code page 437 themselves.
  for (std::string_view bbs : {"ANSI", "PCANSI", "SYNCTERM", "CTERM", "NETRUNNER", "MTELNET",
                               "QODEM", "ICYTERM", "SCOANSI"}) {
    if (StartsNoCase(type, bbs)) {
      d.Call.Charset = CallerCharset::kCp437;
      return;
    }
  }
  // The terminals of today's desktops and consoles, which expect UTF-8.
  for (std::string_view utf8 : {"XTERM", "SCREEN", "TMUX", "RXVT", "LINUX", "KONSOLE", "GNOME",
                                "VTE", "ALACRITTY", "KITTY", "FOOT", "WEZTERM", "PUTTY", "ST-"}) {
    if (StartsNoCase(type, utf8)) {
      d.Call.Charset = CallerCharset::kUtf8;
      return;
    }
  }
}

}  // namespace pelko
