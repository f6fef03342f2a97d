// The sysop's terminal: the screen model drawn with ncursesw (code page 437
// as Unicode, PC attributes as colours) and the keyboard decoded to the PC's
// form, where function and cursor keys read as 0 and a scan code.
#include "platform/terminal.h"

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// What a code page 437 character looks like in plain ASCII, for a console
// whose locale cannot show the PC's boxes and symbols.
char AsciiOf(unsigned char c) {
  static const char kLow[] = " oo****.#o#*****><|!PS_|^v><L-^v";
  static const char kLetters[] =
      "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--?"
      "?!<>";
  static const char kSymbols[] = "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
  if (c < 0x20) return kLow[c];
  if (c < 0x7F) return static_cast<char>(c);
  if (c == 0x7F) return '^';
  if (c < 0xB0) return kLetters[c - 0x80];
  if (c >= 0xE0) return kSymbols[c - 0xE0];
  if (c <= 0xB2 || c >= 0xDB) return '#';
  if (c == 0xB3 || c == 0xBA) return '|';
  if (c == 0xC4 || c == 0xCD) return '-';
  return '+';
}

// The scan code of a VT-style sequence by its final character and first
// parameter (ESC [ params final, or ESC O final); 0 for one the door does
// not know, which is then dropped whole.
int SequenceScan(char intro, const std::string& params, int final) {
  const int first = params.empty() ? 0 : std::atoi(params.c_str());
  if (intro == '[' && params.size() == 1 && params[0] == '[') {
    // The Linux console's F1..F5: ESC [ [ A .. E.
    return final >= 'A' && final <= 'E' ? scan::kF1 + (final - 'A') : 0;
  }
  switch (final) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return scan::kF1 + (final - 'P');
    case '~':
      break;
    default:
      return 0;
  }
  switch (first) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    default:
      break;
  }
  if (first >= 11 && first <= 15) return scan::kF1 + (first - 11);
  if (first >= 17 && first <= 21) return scan::kF6 + (first - 17);
  return 0;
}

// Reads the rest of an escape sequence that began with ESC, through next()
// (the next key code, or -1 once none comes). Returns the PC key: a scan
// code pushed on pending and 0, ESC alone as 27, or -1 for a sequence that
// means nothing to the door, taken whole.
template <typename Next>
int ReadEscape(Next next, std::deque<int>& pending) {
  const int intro = next();
  if (intro < 0) return 27;
  if (intro != '[' && intro != 'O') {
    // Alt-letter arrives as ESC and the letter together.
    const int scan = AltScan(intro);
    if (scan != 0) {
      pending.push_back(scan);
      return 0;
    }
    if (intro == 27) {
      pending.push_back(27);
      return 27;
    }
    if (intro >= 0x20 && intro < 0x7F) return -1;  // Alt with a key the door ignores
    pending.push_back(intro);
    return 27;
  }
  std::string params;
  int final = -1;
  for (int i = 0; i < 32; ++i) {
    const int k = next();
    if (k < 0) break;
    if (k >= 0x40 && k <= 0x7E && !(intro == '[' && params == "" && k == '[')) {
      final = k;
      break;
    }
    if (k < 0x20 || k > 0x7E) break;
    params.push_back(static_cast<char>(k));
  }
  if (final < 0) {
    // ESC [ or ESC O with nothing after it: Alt-[ or Alt-O.
    if (params.empty() && intro == 'O') {
      pending.push_back(AltScan('O'));
      return 0;
    }
    return -1;
  }
  const int scan = SequenceScan(static_cast<char>(intro), params, final);
  if (scan == 0) return -1;
  pending.push_back(scan);
  return 0;
}

// Where the screen model goes on a terminal of rows x cols: the status
// display on the last two rows; a notice on the first when the terminal
// is too small to show everything; the caller's text between, with the
// rows that scrolled off above it on a taller terminal, or the rows
// around the cursor on a shorter one.
struct Layout {
  int Rows = kScreenRows, Cols = kScreenCols;
  int Notice = 0;           // rows of the too-small notice (0 or 1)
  int History = 0;          // rows of scrolled-off text above the screen's text
  int TextRows = 0;         // rows of the screen's text shown
  int ModelTop = 0;         // first of the screen's text rows shown
  int StatusRows = 0;       // rows of the status display shown
  int Width = kScreenCols;  // columns shown
};

constexpr int kTextRows = kScreenRows - kStatusRows;

Layout LayoutFor(int rows, int cols, int cursor_row) {
  Layout l;
  l.Rows = std::max(rows, 0);
  l.Cols = std::max(cols, 0);
  l.Width = std::min(l.Cols, kScreenCols);
  l.StatusRows = std::min(kStatusRows, l.Rows);
  const bool small = l.Cols < kScreenCols || l.Rows < kScreenRows - 1;
  l.Notice = small && l.Rows > kStatusRows ? 1 : 0;
  const int text = l.Rows - l.StatusRows - l.Notice;
  if (text >= kTextRows) {
    l.History = text - kTextRows;
    l.TextRows = kTextRows;
  } else {
    l.TextRows = std::max(text, 0);
    l.ModelTop = std::clamp(cursor_row - (l.TextRows - 1), 0, kTextRows - l.TextRows);
  }
  return l;
}

std::string NoticeText(int rows, int cols) {
  return "Console " + std::to_string(cols) + "x" + std::to_string(rows) +
         ", door needs 80x25: part shown";
}

bool LocaleIsUtf8() {
  const char* set = nl_langinfo(CODESET);
  return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// The grid a terminal of the layout shows for the image, row by row, each
// Layout::Width cells wide.
void Compose(const ScreenImage& im, const Layout& l, std::vector<ScreenCell>& grid) {
  const ScreenCell blank{' ', 0x07};
  grid.assign(static_cast<size_t>(l.Rows) * l.Width, blank);
  auto put_row = [&](int at, const ScreenCell* row) {
    if (at < 0 || at >= l.Rows || row == nullptr) return;
    std::copy(row, row + l.Width, grid.begin() + static_cast<long>(at) * l.Width);
  };
  int at = 0;
  if (l.Notice > 0) {
    const std::string text = NoticeText(l.Rows, l.Cols);
    for (int c = 0; c < l.Width; ++c) {
      const unsigned char ch = c < static_cast<int>(text.size()) ? text[c] : ' ';
      grid[c] = ScreenCell{ch, 0x4F};
    }
    at = 1;
  }
  for (int h = 0; h < l.History; ++h, ++at) {
    const long long line = im.Scrolled - l.History + h;
    if (line < 0 || im.History == nullptr || line < im.Scrolled - im.HistoryCapacity) continue;
    put_row(at, im.History + (line % im.HistoryCapacity) * kScreenCols);
  }
  for (int r = 0; r < l.TextRows; ++r, ++at) put_row(at, im.Cells + (l.ModelTop + r) * kScreenCols);
  for (int r = 0; r < l.StatusRows; ++r) {
    const int model = l.StatusRows == kStatusRows ? kTextRows + r : kTextRows;
    put_row(l.Rows - l.StatusRows + r, im.Cells + model * kScreenCols);
  }
}

// Where the image's cursor is on the terminal, or false where it is not
// shown.
bool CursorAt(const ScreenImage& im, const Layout& l, int* row, int* col) {
  if (im.CursorCol >= l.Width) return false;
  *col = im.CursorCol;
  if (im.CursorRow >= kTextRows) {
    const int r = im.CursorRow - kTextRows;
    if (r >= l.StatusRows) return false;
    *row = l.Rows - l.StatusRows + r;
    return true;
  }
  const int r = im.CursorRow - l.ModelTop;
  if (r < 0 || r >= l.TextRows) return false;
  *row = l.Notice + l.History + r;
  return true;
}

class CursesTerminal : public Terminal {
 public:
  CursesTerminal(SCREEN* screen, FILE* out, int in_fd)
      : screen_(screen), out_(out), in_fd_(in_fd), unicode_(LocaleIsUtf8()) {
    set_term(screen_);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    if (has_colors()) {
      start_color();
      wide_ = COLORS >= 16 && COLOR_PAIRS >= 129;
      const int fores = wide_ ? 16 : 8;
      for (int b = 0; b < 8; ++b) {
        for (int f = 0; f < fores; ++f) {
          short fg = static_cast<short>(kPcToCurses[f & 7] + (f >= 8 ? 8 : 0));
          init_pair(static_cast<short>(1 + b * fores + f), fg, kPcToCurses[b]);
        }
      }
      colors_ = true;
    }
  }

  bool Interactive() override { return true; }

  void Render(const ScreenImage& image) override {
    if (finished_) return;
    last_.assign(image.Cells, image.Cells + kScreenRows * kScreenCols);
    last_image_ = image;
    last_image_.Cells = last_.data();
    Draw();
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
    clearok(stdscr, TRUE);
    // Everything is drawn again at the next render.
    shadow_.clear();
    refresh();
  }

  void Finish(const ScreenImage& image) override {
    if (finished_) return;
    finished_ = true;
    endwin();
    // The screen vanishes with curses; what it last showed is printed
    // again so the sysop can read a usage text or a fatal message.
    int last_row = -1;
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenCols; ++c) {
        unsigned char ch = image.Cells[r * kScreenCols + c].Ch;
        if (ch != ' ' && ch != 0 && ch != 0xFF) last_row = r;
      }
    }
    std::string out;
    for (int r = 0; r <= last_row; ++r) {
      std::string line;
      for (int c = 0; c < kScreenCols; ++c) {
        const unsigned char ch = image.Cells[r * kScreenCols + c].Ch;
        if (unicode_) {
          AppendUtf8(line, Cp437ToUnicode(ch));
        } else {
          line.push_back(AsciiOf(ch));
        }
      }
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
  void Draw() {
    if (last_.empty()) return;
    const Layout l = LayoutFor(LINES, COLS, last_image_.CursorRow);
    Compose(last_image_, l, grid_);
    if (shadow_.size() != grid_.size() || l.Rows != shown_.Rows || l.Cols != shown_.Cols) {
      shadow_.assign(grid_.size(), ScreenCell{0, 0xFF});
      erase();
      clearok(stdscr, TRUE);
    }
    shown_ = l;
    for (size_t i = 0; i < grid_.size(); ++i) {
      const ScreenCell& c = grid_[i];
      ScreenCell& s = shadow_[i];
      if (s.Ch == c.Ch && s.Attr == c.Attr) continue;
      s = c;
      Put(static_cast<int>(i) / l.Width, static_cast<int>(i) % l.Width, c);
    }
    int row = 0, col = 0;
    if (CursorAt(last_image_, l, &row, &col)) {
      curs_set(last_image_.CursorVisible ? 1 : 0);
      move(row, col);
    } else {
      curs_set(0);
    }
    wnoutrefresh(stdscr);
    doupdate();
  }

  void Put(int row, int col, const ScreenCell& c) {
    wchar_t text[2] = {
        unicode_ ? static_cast<wchar_t>(Cp437ToUnicode(c.Ch)) : static_cast<wchar_t>(AsciiOf(c.Ch)),
        0};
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
    // The last cell of the terminal cannot be written without a scroll on
    // some terminals; curses reports that as an error and draws it anyway.
    mvadd_wch(row, col, &cc);
  }

  int Decode(int key) {
    if (key == KEY_RESIZE) {
      // The new size is drawn at once, from the last image.
      shadow_.clear();
      Draw();
      return -1;
    }
    if (key == KEY_BACKSPACE) return 8;
    if (key == KEY_ENTER) return 13;
    int scan = ScanOf(key);
    if (scan == 0) return -1;
    pending_.push_back(scan);
    return 0;
  }

  // The next key code of a sequence already begun: what curses holds, or
  // what arrives within a few milliseconds; -1 when nothing comes.
  int NextInSequence() {
    for (int i = 0; i < 30; ++i) {
      wint_t w = 0;
      const int r = get_wch(&w);
      if (r == OK) return static_cast<int>(w);
      if (r == KEY_CODE_YES) {
        // A key curses knows, right behind ESC: the ESC was Esc alone.
        held_.push_back(static_cast<int>(w));
        return -1;
      }
      napms(1);
    }
    return -1;
  }

  int Ordinary(wint_t w) {
    if (w == 27) {
      std::deque<int> got;
      const int k = ReadEscape([this] { return NextInSequence(); }, got);
      for (int g : got) pending_.push_back(g);
      // The keys curses decoded behind it come after it, in order.
      std::vector<int> held;
      held.swap(held_);
      for (int h : held) {
        std::deque<int> before;
        before.swap(pending_);
        const int key = Decode(h);
        if (key >= 0) before.push_back(key);
        for (int p : pending_) before.push_back(p);
        pending_.swap(before);
      }
      if (k < 0 && !pending_.empty()) return Pop();
      return k;
    }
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
  bool unicode_;
  bool colors_ = false, wide_ = false, finished_ = false, suspended_ = false, hung_up_ = false;
  long long last_check_ms_ = -1000;
  std::vector<ScreenCell> shadow_, last_, grid_;
  ScreenImage last_image_;
  Layout shown_;
  std::deque<int> pending_;
  std::vector<int> held_;  // curses key codes read while reading a sequence
};

// A console that cannot place its cursor (a printing terminal, TERM=dumb,
// a serial console): the caller's text as a plain stream, line by line as
// the screen shows it, and the status display as one line whenever it
// changes.
class StreamTerminal : public Terminal {
 public:
  StreamTerminal(int in_fd, FILE* out) : in_fd_(in_fd), out_(out), unicode_(LocaleIsUtf8()) {
    Raw();
  }
  ~StreamTerminal() override { Restore(); }

  bool Interactive() override { return true; }

  void Render(const ScreenImage& im) override {
    if (finished_ || suspended_) return;
    std::string out;
    const long long cursor_line = im.Scrolled + std::min(im.CursorRow, kTextRows - 1);
    if (cursor_line < done_) {
      // The screen was cleared or the cursor went up: what follows is new.
      done_ = cursor_line;
      if (!partial_.empty()) out += "\r\n";
      partial_.clear();
    }
    // Every line the cursor has left is finished: the rest of it, and its
    // line end.
    for (; done_ < cursor_line; ++done_) {
      const std::string line = LineText(im, done_);
      if (line.compare(0, partial_.size(), partial_) == 0) {
        out += line.substr(partial_.size());
      } else {
        out += "\r\n" + line;
      }
      out += "\r\n";
      partial_.clear();
    }
    // The line being written, up to the cursor.
    if (im.CursorRow < kTextRows) {
      std::string now = RowText(im.Cells + im.CursorRow * kScreenCols, im.CursorCol);
      if (now.compare(0, partial_.size(), partial_) == 0) {
        out += now.substr(partial_.size());
      } else if (partial_.compare(0, now.size(), now) == 0) {
        for (size_t i = now.size(); i < partial_.size(); ++i) out += "\b \b";
      } else {
        out += "\r\n" + now;
      }
      partial_ = now;
    }
    std::string status = RowText(im.Cells + kTextRows * kScreenCols, kScreenCols);
    const std::string second = RowText(im.Cells + (kTextRows + 1) * kScreenCols, kScreenCols);
    Squeeze(status);
    std::string more = second;
    Squeeze(more);
    while (!more.empty() && more.front() == ' ') more.erase(0, 1);
    if (!more.empty()) status += (status.empty() ? "" : " | ") + more;
    if (status != status_) {
      status_ = status;
      if (!status.empty()) {
        out += (partial_.empty() ? "" : "\r\n") + std::string("[") + status + "]\r\n" + partial_;
      }
    }
    if (!out.empty()) {
      fwrite(out.data(), 1, out.size(), out_);
      fflush(out_);
    }
  }

  int ReadKey() override {
    if (!pending_.empty()) return Pop();
    if (finished_ || suspended_) return -1;
    const int b = NextByte(0);
    if (b < 0) return -1;
    if (b == 27) {
      std::deque<int> got;
      const int k = ReadEscape([this] { return NextByte(25); }, got);
      for (int g : got) pending_.push_back(g);
      if (k < 0 && !pending_.empty()) return Pop();
      return k;
    }
    if (b == 127) return 8;
    if (b == '\n') return 13;
    if (b < 0x80) return b;
    // The console's locale decides what its other bytes are.
    if (!unicode_) return b;
    long u = -1;
    decoder_ = Utf8Decoder{};
    for (int c = b;
         c >= 0 && (u = decoder_.Feed(static_cast<unsigned char>(c))) < 0 && decoder_.Open();
         c = NextByte(25)) {
    }
    return u < 0 ? -1 : UnicodeToCp437(static_cast<char32_t>(u));
  }

  void Bell() override {
    if (!finished_) {
      fputc('\a', out_);
      fflush(out_);
    }
  }
  void Suspend() override {
    if (finished_ || suspended_) return;
    Restore();
    suspended_ = true;
  }
  void Resume() override {
    if (!suspended_) return;
    suspended_ = false;
    Raw();
  }
  void Finish(const ScreenImage& im) override {
    if (finished_) return;
    Render(im);
    if (!partial_.empty()) fputs("\r\n", out_);
    fflush(out_);
    finished_ = true;
    Restore();
  }
  int ErrorFd() override { return -1; }
  bool HungUp() override {
    if (!hung_up_) {
      struct pollfd p {
        in_fd_, POLLIN, 0
      };
      hung_up_ = poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    return hung_up_;
  }

 private:
  void Raw() {
    if (tcgetattr(in_fd_, &saved_) != 0) return;
    termios t = saved_;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    raw_ = tcsetattr(in_fd_, TCSANOW, &t) == 0;
  }
  void Restore() {
    if (raw_) tcsetattr(in_fd_, TCSANOW, &saved_);
    raw_ = false;
  }
  int NextByte(int wait_ms) {
    struct pollfd p {
      in_fd_, POLLIN, 0
    };
    if (poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN)) return -1;
    unsigned char b = 0;
    return read(in_fd_, &b, 1) == 1 ? b : -1;
  }
  int Pop() {
    int k = pending_.front();
    pending_.pop_front();
    return k;
  }
  static void Trim(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
  }
  // Runs of blanks, which lay out the status display's fields, as two.
  static void Squeeze(std::string& s) {
    Trim(s);
    std::string out;
    for (char c : s) {
      if (c == ' ' && out.size() >= 2 && out[out.size() - 1] == ' ' && out[out.size() - 2] == ' ')
        continue;
      out.push_back(c);
    }
    s = out;
  }
  std::string RowText(const ScreenCell* row, int cols) const {
    std::string s;
    for (int c = 0; c < cols && c < kScreenCols; ++c) {
      if (unicode_) {
        AppendUtf8(s, Cp437ToUnicode(row[c].Ch));
      } else {
        s.push_back(AsciiOf(row[c].Ch));
      }
    }
    return s;
  }
  // The text of an absolute line (counted from the first ever shown),
  // without its trailing blanks.
  std::string LineText(const ScreenImage& im, long long line) const {
    const ScreenCell* row = nullptr;
    if (line >= im.Scrolled) {
      row = im.Cells + (line - im.Scrolled) * kScreenCols;
    } else if (im.History != nullptr && line >= im.Scrolled - im.HistoryCapacity) {
      row = im.History + (line % im.HistoryCapacity) * kScreenCols;
    }
    if (row == nullptr) return "";
    std::string s = RowText(row, kScreenCols);
    Trim(s);
    return s;
  }

  int in_fd_;
  FILE* out_;
  bool unicode_;
  bool finished_ = false, suspended_ = false, raw_ = false, hung_up_ = false;
  termios saved_{};
  long long done_ = 0;   // lines finished and sent
  std::string partial_;  // what is sent of the line being written
  std::string status_;
  std::deque<int> pending_;
  Utf8Decoder decoder_;
};

// The current terminal description can move the cursor.
bool CanAddressCursor() {
  const char* cup = tigetstr(const_cast<char*>("cup"));
  return cup != nullptr && cup != reinterpret_cast<char*>(-1);
}

}  // namespace

std::unique_ptr<Terminal> MakeHeadlessTerminal() {
  return std::make_unique<HeadlessTerminal>();
}

std::unique_ptr<Terminal> MakeCursesTerminal(int in_fd, int out_fd) {
  FILE* in = fdopen(dup(in_fd), "r");
  FILE* out = fdopen(dup(out_fd), "w");
  if (in == nullptr || out == nullptr) {
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    return nullptr;
  }
  setlocale(LC_ALL, "");
  SCREEN* screen = newterm(nullptr, out, in);
  if (screen == nullptr || !CanAddressCursor()) {
    if (screen != nullptr) {
      endwin();
      delscreen(screen);
    }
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
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return std::make_unique<StreamTerminal>(STDIN_FILENO, stdout);
  if (!CanAddressCursor()) {
    endwin();
    delscreen(screen);
    return std::make_unique<StreamTerminal>(STDIN_FILENO, stdout);
  }
  return std::make_unique<CursesTerminal>(screen, stdout, STDIN_FILENO);
}

}  // namespace pelko
