// The sysop's terminal: the screen model drawn with ncursesw (code page 437
// as Unicode, PC attributes as colours) and the keyboard decoded to the PC's
// form, where function and cursor keys read as 0 and a scan code.
#include "platform/terminal.h"

#ifndef _XOPEN_SOURCE_EXTENDED
// Has to stand before curses.h, which declares the wide-character calls used below, such as
// get_wch and setcchar, under this macro.
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <locale.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace pelko {

namespace {

class HeadlessTerminal : public Terminal {
 public:
  bool Interactive() override { return false; }
  void Render(const ScreenImage&) override {}
  int ReadKey() override { return -1; }
  void Bell() override {}
  void Suspend() override {}
  void Resume() override {}
  void Finish(const ScreenImage&) override {}
  int ErrorFd() override { return -1; }
};

// PC colour numbers (blue = 1, red = 4) against curses' (red = 1, blue = 4).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The PC scan code of a curses key, 0 for a key the door does not know.
int ScanOf(int key) {
  // Both ranges run without gaps, so F3 gives 0x3B + 2 = 0x3D. F11 and above fall through to 0.
  if (key >= KEY_F(1) && key <= KEY_F(10)) return scan::kF1 + (key - KEY_F(1));
  switch (key) {
    case KEY_HOME:
      return scan::kHome;
    case KEY_UP:
      return scan::kUp;
    case KEY_PPAGE:
      return scan::kPageUp;
    case KEY_LEFT:
      return scan::kLeft;
    case KEY_RIGHT:
      return scan::kRight;
    case KEY_END:
      return scan::kEnd;
    case KEY_DOWN:
      return scan::kDown;
    case KEY_NPAGE:
      return scan::kPageDown;
    case KEY_IC:
      return scan::kInsert;
    case KEY_DC:
      return scan::kDelete;
    default:
      return 0;
  }
}

// Alt with a letter or digit, as the PC's scan code of that key. Only Alt-N
// and Alt-X mean something to the door; the others are extended keys too,
// so they are ignored instead of reaching the caller as ESC and a letter.
int AltScan(int ch) {
  // The index plus 0x10 is the scan code, and the zeros fill the codes between the letter rows. X
  // is at index 29, giving 0x2D (kAltX), and N at 33, giving 0x31 (kAltN). Removing a filler would
  // shift each letter after it.
  static const char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  if (ch >= 'a' && ch <= 'z') {
    for (int i = 0; i < static_cast<int>(sizeof kRows) - 1; ++i) {
      if (kRows[i] == ch) return 0x10 + i;
    }
  }
  if (ch >= '1' && ch <= '9') return 0x78 + (ch - '1');
  // Zero comes after 9 on the keyboard, and 9 has 0x78 + 8 = 0x80.
  if (ch == '0') return 0x81;
  return 0;
}

// Draws by difference: shadow_ holds the cells as last given to curses, and Render puts only those
// that differ. last_ keeps a copy of the latest image for a window resize. Keys that need two
// reads wait in pending_. Once finished_ is set, no more drawing is done.
class CursesTerminal : public Terminal {
 public:
  CursesTerminal(SCREEN* screen, FILE* out, int in_fd) : screen_(screen), out_(out), in_fd_(in_fd) {
    // The calls below act on the current screen, so this one is made current first. raw delivers
    // Ctrl-C and the like as keys instead of signals, nonl keeps Enter as CR, and nodelay lets
    // get_wch return ERR when no key waits.
    set_term(screen_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    if (has_colors()) {
      start_color();
      // Pair 0 is not ours to set, so 8 backgrounds times 16 foregrounds need the pairs 1 to 128,
      // which makes 129 in all.
      wide_ = COLORS >= 16 && COLOR_PAIRS >= 129;
      const int fores = wide_ ? 16 : 8;
      for (int b = 0; b < 8; ++b) {
        for (int f = 0; f < fores; ++f) {
          // PC colour 12, bright red, becomes kPcToCurses[4] + 8 = 1 + 8 = 9.
          short fg = static_cast<short>(kPcToCurses[f & 7] + (f >= 8 ? 8 : 0));
          init_pair(static_cast<short>(1 + b * fores + f), fg, kPcToCurses[b]);
        }
      }
      colors_ = true;
    }
    // This fill differs from a default cell (a space, 0x07), so the first render puts such cells
    // too instead of taking them as drawn.
    shadow_.assign(kScreenRows * kScreenCols, ScreenCell{0, 0xFF});
  }

  bool Interactive() override { return true; }

  void Render(const ScreenImage& image) override {
    if (finished_) return;
    last_.assign(image.Cells, image.Cells + kScreenRows * kScreenCols);
    // The grid is row major: cell 165 is row 2, column 5.
    for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
      const ScreenCell& c = image.Cells[i];
      ScreenCell& s = shadow_[i];
      if (s.Ch == c.Ch && s.Attr == c.Attr) continue;
      s = c;
      Put(i / kScreenCols, i % kScreenCols, c);
    }
    curs_set(image.CursorVisible ? 1 : 0);
    // Comes after the cells, because putting a cell moves the curses cursor.
    move(image.CursorRow, image.CursorCol);
    wnoutrefresh(stdscr);
    doupdate();
  }

  int ReadKey() override {
    // Queued keys go first, even when suspended or finished: a caller that has read 0 must get the
    // scan code next.
    if (!pending_.empty()) return Pop();
    if (finished_ || suspended_) return -1;
    wint_t w = 0;
    int r = get_wch(&w);
    if (r == ERR) return -1;
    // Key codes and characters share numbers, so the return value, not w, tells them apart.
    if (r == KEY_CODE_YES) return Decode(static_cast<int>(w));
    return Ordinary(w);
  }

  void Bell() override {
    if (!finished_) beep();
  }

  void Suspend() override {
    if (finished_ || suspended_) return;
    // Saves the curses modes before endwin gives them up; Resume puts them back with
    // reset_prog_mode.
    def_prog_mode();
    endwin();
    suspended_ = true;
  }

  void Resume() override {
    if (!suspended_) return;
    suspended_ = false;
    reset_prog_mode();
    // A child may have written anywhere, so curses must repaint the whole screen and not trust its
    // own record of it.
    clearok(stdscr, TRUE);
    // Everything is drawn again at the next render.
    shadow_.assign(kScreenRows * kScreenCols, ScreenCell{0, 0xFF});
    refresh();
  }

  void Finish(const ScreenImage& image) override {
    if (finished_) return;
    // Set first, so that Render and Bell do nothing from here on and the destructor does not call
    // endwin again.
    finished_ = true;
    endwin();
    // The screen vanishes with curses; what it last showed is printed
    // again so the sysop can read a usage text or a fatal message.
    int last_row = -1;
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c) {
        unsigned char ch = image.Cells[r * kScreenCols + c].Ch;
        // Space, 0 and 0xFF all look blank. Rows after the last one with anything else are not
        // printed, and a blank screen prints nothing.
        if (ch != ' ' && ch != 0 && ch != 0xFF) last_row = r;
      }
    }
    std::string out;
    for (int r = 0; r <= last_row; ++r) {
      std::string line;
      for (int c = 0; c < kScreenCols; ++c)
        AppendUtf8(line, Cp437ToUnicode(image.Cells[r * kScreenCols + c].Ch));
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    fwrite(out.data(), 1, out.size(), out_);
    fflush(out_);
  }

  int ErrorFd() override { return -1; }

  bool HungUp() override {
    if (hung_up_) return true;
    // Asked after every print: the terminal itself is looked at every few
    // milliseconds.
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const long long ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
    // Within 5 ms of the last look the answer is false without a poll. The second test lets a
    // clock value below the last one through, and the start value of -1000 lets the first call
    // poll.
    if (ms - last_check_ms_ < 5 && ms >= last_check_ms_) return false;
    last_check_ms_ = ms;
    struct pollfd p {
      in_fd_, POLLIN, 0
    };
    // Poll reports hang-up and errors without being asked. A waiting key alone gives POLLIN, which
    // does not count.
    hung_up_ = poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return hung_up_;
  }

  ~CursesTerminal() override {
    if (!finished_) endwin();
    delscreen(screen_);
  }

 private:
  // Attribute 0x1F is foreground 15 on background 1: pair 1 + 16 + 15 = 32 with 16 colours, or
  // pair 1 + 8 + 7 = 16 and bold with 8. Without colours, a background other than black shows as
  // reverse. The blink bit is not used.
  void Put(int row, int col, const ScreenCell& c) {
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(c.Ch)), 0};
    attr_t a = A_NORMAL;
    short pair = 0;
    if (colors_) {
      int fg = c.Attr & 0x0F, bg = (c.Attr >> 4) & 0x07;
      if (wide_) {
        pair = static_cast<short>(1 + bg * 16 + fg);
      } else {
        pair = static_cast<short>(1 + bg * 8 + (fg & 7));
        if (fg & 8) a |= A_BOLD;
      }
    } else {
      if (c.Attr & 0x08) a |= A_BOLD;
      if (c.Attr & 0x70) a |= A_REVERSE;
    }
    cchar_t cc;
    setcchar(&cc, text, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
  }

  int Decode(int key) {
    // A resize arrives as a key code but is no key to the door, hence -1.
    if (key == KEY_RESIZE) {
      clearok(stdscr, TRUE);
      shadow_.assign(kScreenRows * kScreenCols, ScreenCell{0, 0xFF});
      if (!last_.empty()) {
        ScreenImage im;
        im.Cells = last_.data();
        Render(im);
      }
      return -1;
    }
    if (key == KEY_BACKSPACE) return 8;
    if (key == KEY_ENTER) return 13;
    int scan = ScanOf(key);
    if (scan == 0) return -1;
    // F1 reads as 0 now and as 0x3B on the next call.
    pending_.push_back(scan);
    return 0;
  }

  int Ordinary(wint_t w) {
    if (w == 27) {
      // Alt-letter arrives as ESC and the letter together; ESC alone is Esc.
      wint_t next = 0;
      // Does not wait: with nodelay set, ERR means that nothing followed the ESC, and 27 is
      // returned alone.
      int r = get_wch(&next);
      if (r == OK) {
        int scan = AltScan(static_cast<int>(next));
        if (scan != 0) {
          // Alt-X comes as ESC and x: 0x2D is queued and 0 returned, the same form as a function
          // key.
          pending_.push_back(scan);
          return 0;
        }
        int k = Ordinary(next);
        if (k >= 0) pending_.push_back(k);
      } else if (r == KEY_CODE_YES) {
        int k = Decode(static_cast<int>(next));
        if (k >= 0) pending_.push_back(k);
      }
      return 27;
    }
    // Terminals may send DEL for Backspace; the door gets 8 as it does for KEY_BACKSPACE.
    if (w == 127) return 8;
    if (w < 0x80) return static_cast<int>(w);
    int c = UnicodeToCp437(static_cast<char32_t>(w));
    return c;
  }

  int Pop() {
    int k = pending_.front();
    pending_.pop_front();
    return k;
  }

  SCREEN* screen_;
  FILE* out_;
  int in_fd_;
  bool colors_ = false, wide_ = false, finished_ = false, suspended_ = false, hung_up_ = false;
  long long last_check_ms_ = -1000;
  std::vector<ScreenCell> shadow_, last_;
  std::deque<int> pending_;
};

}  // namespace

std::unique_ptr<Terminal> MakeHeadlessTerminal() {
  return std::make_unique<HeadlessTerminal>();
}

std::unique_ptr<Terminal> MakeCursesTerminal(int in_fd, int out_fd) {
  // The streams get duplicates, so closing them after a failure leaves the caller's own
  // descriptors open.
  FILE* in = fdopen(dup(in_fd), "r");
  FILE* out = fdopen(dup(out_fd), "w");
  if (in == nullptr || out == nullptr) {
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    return nullptr;
  }
  // Has to come before newterm, since curses takes the character encoding from the locale.
  setlocale(LC_ALL, "");
  SCREEN* screen = newterm(nullptr, out, in);
  if (screen == nullptr) {
    fclose(in);
    fclose(out);
    return nullptr;
  }
  return std::make_unique<CursesTerminal>(screen, out, fileno(in));
}

std::unique_ptr<Terminal> MakeTerminal(bool allowed) {
  if (!allowed || isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
    return MakeHeadlessTerminal();
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0') return MakeHeadlessTerminal();
  setlocale(LC_ALL, "");
  // On failure newterm returns null, where initscr would end the program, so the door can go on
  // headless.
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return MakeHeadlessTerminal();
  return std::make_unique<CursesTerminal>(screen, stdout, STDIN_FILENO);
}

}  // namespace pelko
