// The local screen model: the window rules of the PC's text screen, the ANSI
// interpreter that callers' colour sequences drive, and the keyboard
// primitives over the terminal seam.
#include "comm/local_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelko {

namespace {

ScreenCell& CellAt(LocalScreen& s, int x, int y) {
  return s.Cells[s.RowOrder[y - 1] * kScreenCols + (x - 1)];
}

int Clamp(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

void ScrollWindowUp(LocalScreen& s) {
  const size_t width = static_cast<size_t>(s.WindowRight - s.WindowLeft + 1);
  if (width == kScreenCols) {
    // Whole rows: the top one's cells become the new bottom row.
    uint8_t* order = s.RowOrder.data();
    const uint8_t top = order[s.WindowTop - 1];
    if (s.WindowTop == 1) {
      std::memcpy(&s.History[(s.Scrolled % kHistoryRows) * kScreenCols],
                  &s.Cells[top * kScreenCols], sizeof(ScreenCell) * kScreenCols);
      ++s.Scrolled;
    }
    std::memmove(order + s.WindowTop - 1, order + s.WindowTop,
                 static_cast<size_t>(s.WindowBottom - s.WindowTop));
    order[s.WindowBottom - 1] = top;
  } else {
    for (int y = s.WindowTop; y < s.WindowBottom; ++y) {
      std::memmove(&CellAt(s, s.WindowLeft, y), &CellAt(s, s.WindowLeft, y + 1),
                   sizeof(ScreenCell) * width);
    }
  }
  // A blank row in the current attribute is kept ready: a listing scrolls
  // once a line, and a copy of it costs less than filling cell by cell.
  if (s.BlankAttr != s.TextAttr) {
    std::fill(std::begin(s.BlankRow), std::end(s.BlankRow), ScreenCell{' ', s.TextAttr});
    s.BlankAttr = s.TextAttr;
  }
  std::memcpy(&CellAt(s, s.WindowLeft, s.WindowBottom), s.BlankRow, sizeof(ScreenCell) * width);
}

// The cursor after a write: a row below the window scrolls it up.
void MoveTo(LocalScreen& s, int x, int y) {
  if (y > s.WindowBottom) {
    ScrollWindowUp(s);
    y = s.WindowBottom;
    x = s.WindowLeft;
  }
  s.CursorX = Clamp(x, 1, kScreenCols);
  s.CursorY = Clamp(y, 1, kScreenRows);
  s.Dirty = true;
}

void WriteOne(LocalScreen& s, unsigned char c) {
  int x = s.CursorX, y = s.CursorY;
  switch (c) {
    case 0x07:
      if (s.Term != nullptr) s.Term->Bell();
      return;
    case 0x08:
      if (x > s.WindowLeft) --x;
      break;
    case 0x0A:
      ++y;
      break;
    case 0x0D:
      x = s.WindowLeft;
      break;
    default:
      CellAt(s, x, y) = ScreenCell{c, s.TextAttr};
      if (++x > s.WindowRight) {
        x = s.WindowLeft;
        ++y;
      }
      break;
  }
  MoveTo(s, x, y);
}

// PC colour numbers of the ANSI colours 0..7.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void SetAnsiColors(LocalScreen& s) {
  AnsiState& a = s.Ansi;
  int n = std::min(a.EscParamCount, 50);
  for (int i = 0; i < n; ++i) {
    int v = a.EscParams[i];
    if (v == 0) {
      a.AnsiBright = 0;
      a.AnsiFore = 7;
      a.AnsiBack = 0;
    } else if (v == 1) {
      if (a.AnsiBright == 0 || a.AnsiBright == 16) a.AnsiBright += 8;
    } else if (v == 5) {
      if (a.AnsiBright == 0 || a.AnsiBright == 8) a.AnsiBright += 16;
    } else if (v == 7) {
      int old_back = a.AnsiBack;
      a.AnsiBack = a.AnsiFore % 8;
      a.AnsiFore = old_back;
    } else if (v >= 30 && v <= 37) {
      a.AnsiFore = kAnsiToPc[v - 30];
    } else if (v >= 40 && v <= 47) {
      a.AnsiBack = kAnsiToPc[v - 40];
    }
  }
  LocalApplyAnsiColors(s);
}

void FlushEscText(LocalScreen& s) {
  std::string text;
  text.swap(s.Ansi.EscText);
  for (char c : text) LocalPutChar(s, c);
}

void AddEscText(AnsiState& a, char c) {
  if (a.EscText.size() < 80) a.EscText.push_back(c);
}

// An ESC starts a sequence: one parameter, 0 so far.
void StartEscape(AnsiState& a) {
  a.EscText.clear();
  a.EscParamCount = 1;
  a.EscParams[0] = 0;
}

// A separator starts the next parameter; only the first 50 are kept.
void NextParam(AnsiState& a) {
  if (a.EscParamCount < 50) a.EscParams[a.EscParamCount] = 0;
  ++a.EscParamCount;
}

void ParamDigit(AnsiState& a, char digit) {
  const int i = a.EscParamCount - 1;
  if (i < 50) a.EscParams[i] = static_cast<uint8_t>(a.EscParams[i] * 10 + (digit - '0'));
}

// The caller's cursor moves stay inside the window, so a sequence can
// never draw over the sysop's status line.
void AnsiGoto(LocalScreen& s, int x, int y) {
  LocalGotoXY(s, Clamp(x, s.WindowLeft, s.WindowRight), Clamp(y, s.WindowTop, s.WindowBottom));
}

// Carries out a sequence's final letter (c upper-cased); false when c is
// none this screen knows.
bool EscapeCommand(LocalScreen& s, char c) {
  AnsiState& a = s.Ansi;
  const int p1 = a.EscParams[0];
  const int n = p1 == 0 ? 1 : p1;
  switch (c) {
    case 'A':
      AnsiGoto(s, s.CursorX, s.CursorY - n);
      return true;
    case 'B':
      AnsiGoto(s, s.CursorX, s.CursorY + n);
      return true;
    case 'C':
      AnsiGoto(s, s.CursorX + n, s.CursorY);
      return true;
    case 'D':
      AnsiGoto(s, s.CursorX - n, s.CursorY);
      return true;
    case 'H':
    case 'F': {
      int row = p1;
      int col = a.EscParamCount == 1 ? 1 : a.EscParams[1];
      if (row >= 25) row = 24;  // row 25 belongs to the status line
      if (row == 0) row = 1;
      if (col == 0) col = 1;
      AnsiGoto(s, col, row);
      return true;
    }
    case 'J':
      if (a.EscParamCount == 1 && p1 == 2) LocalClearWindow(s);
      return true;
    case 'K':
      if (a.EscParamCount == 1 && p1 == 0) LocalClearEol(s);
      return true;
    case 'M':
      SetAnsiColors(s);
      return true;
    case 'S':
      a.SavedX = s.CursorX;
      a.SavedY = s.CursorY;
      return true;
    case 'U':
      AnsiGoto(s, a.SavedX, a.SavedY);
      return true;
    default:
      return false;
  }
}

// Acts on one character inside an escape sequence; returns true when the
// sequence is over.
bool EscapeChar(LocalScreen& s, char raw) {
  AnsiState& a = s.Ansi;
  const char c = (raw >= 'a' && raw <= 'z') ? static_cast<char>(raw - 'a' + 'A') : raw;
  if (c == '[') return false;
  if (EscapeCommand(s, c)) return true;
  switch (c) {
    case 'E':
    case 'G':
    case 'L':
    case 'N':
    case 'O':
    case 'P':
    case '#':
    case '+':
    case '-':
    case '.':
    case '<':
    case '>':
    case 'T':
      AddEscText(a, c);
      return false;
    case ',':
    case ';':
      AddEscText(a, c);
      NextParam(a);
      return false;
    default:
      break;
  }
  if (c >= '0' && c <= '9') {
    AddEscText(a, c);
    ParamDigit(a, c);
    return false;
  }
  // Not a sequence this screen knows: show what was collected, without
  // the ESC.
  AddEscText(a, c);
  a.InEscape = false;
  FlushEscText(s);
  return true;
}

}  // namespace

void LocalPutChar(LocalScreen& s, char ch) {
  if (ch == 0x0C) {
    LocalClearWindow(s);
    return;
  }
  WriteOne(s, static_cast<unsigned char>(ch));
}

void LocalWrite(LocalScreen& s, const std::string& text) {
  for (char c : text) WriteOne(s, static_cast<unsigned char>(c));
}

void LocalAnsiChar(LocalScreen& s, char ch) {
  AnsiState& a = s.Ansi;
  if (ch == 0x1B) {
    if (a.InEscape) FlushEscText(s);
    StartEscape(a);
    a.InEscape = true;
    return;
  }
  if (!a.InEscape) {
    LocalPutChar(s, ch);
    return;
  }
  if (EscapeChar(s, ch)) {
    a.InEscape = false;
    a.EscText.clear();
  }
}

namespace {

// The characters that WriteOne only stores and steps past.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0; c < 256; ++c) plain[c] = true;
  for (int c : {0x07, 0x08, 0x0A, 0x0C, 0x0D, 0x1B}) plain[c] = false;
  return plain;
}();

bool Plain(char c) {
  return kPlain[static_cast<unsigned char>(c)];
}

// Stores the plain characters that p starts with, up to n, as cells of the
// attribute; returns how many. Every character from a blank up is plain, and
// text is nearly all such characters: sixteen at a time are checked and
// stored, the rest one by one.
size_t StorePlain(ScreenCell* cell, const char* p, size_t n, uint8_t attr) {
  size_t k = 0;
#ifdef __SSE2__
  static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, Ch) == 0 &&
                offsetof(ScreenCell, Attr) == 1);
  const __m128i blank = _mm_set1_epi8(0x20);
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // v >= 0x20 in every byte (unsigned): max(v, 0x20) == v.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, blank), v)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + k), _mm_unpacklo_epi8(v, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + k + 8), _mm_unpackhi_epi8(v, attrs));
  }
#endif
  for (; k < n && Plain(p[k]); ++k) cell[k] = ScreenCell{static_cast<unsigned char>(p[k]), attr};
  return k;
}

// The plain characters p starts with, as WriteOne would store them one by
// one: a row's share at a time while the cursor is inside the window's
// columns and not below it. Returns how many there were.
size_t WritePlain(LocalScreen& s, const char* p, size_t n) {
  size_t done = 0;
  while (done < n && Plain(p[done])) {
    const int x = s.CursorX, y = s.CursorY;
    if (x < s.WindowLeft || x > s.WindowRight || y > s.WindowBottom) {
      WriteOne(s, static_cast<unsigned char>(p[done++]));
      continue;
    }
    const size_t room = std::min(n - done, static_cast<size_t>(s.WindowRight - x + 1));
    const size_t k = StorePlain(&CellAt(s, x, y), p + done, room, s.TextAttr);
    done += k;
    const int nx = x + static_cast<int>(k);
    if (nx > s.WindowRight) {
      MoveTo(s, s.WindowLeft, y + 1);
    } else {
      MoveTo(s, nx, y);
    }
  }
  return done;
}

// A whole colour sequence (ESC [ digits and semicolons m) at p, as
// LocalAnsiChar would take it a character at a time; how many characters it
// took, 0 when p does not start with one that ends before p + n.
size_t ColorSequence(LocalScreen& s, const char* p, size_t n) {
  size_t end = 2;
  if (n < 3 || p[0] != 0x1B || p[1] != '[') return 0;
  while (end < n && ((p[end] >= '0' && p[end] <= '9') || p[end] == ';')) ++end;
  if (end >= n || (p[end] != 'm' && p[end] != 'M')) return 0;
  AnsiState& a = s.Ansi;
  StartEscape(a);
  for (size_t i = 2; i < end; ++i) {
    if (p[i] == ';') {
      NextParam(a);
    } else {
      ParamDigit(a, p[i]);
    }
  }
  SetAnsiColors(s);
  a.InEscape = false;
  return end + 1;
}

}  // namespace

void LocalAnsiText(LocalScreen& s, const char* p, size_t n, bool bell) {
  size_t i = 0;
  while (i < n) {
    if (!s.Ansi.InEscape) {
      const char c = p[i];
      if (Plain(c)) {
        i += WritePlain(s, p + i, n - i);
        continue;
      }
      if (c == 0x0D || c == 0x0A || c == 0x08) {
        WriteOne(s, static_cast<unsigned char>(c));
        ++i;
        continue;
      }
      if (c == 0x1B) {
        const size_t k = ColorSequence(s, p + i, n - i);
        if (k > 0) {
          i += k;
          continue;
        }
      }
    }
    const char c = p[i++];
    if (c != 0x07 || bell) LocalAnsiChar(s, c);
  }
}

void LocalSetWindow(LocalScreen& s, int left, int top, int right, int bottom) {
  left = Clamp(left, 1, kScreenCols);
  right = Clamp(right, left, kScreenCols);
  top = Clamp(top, 1, kScreenRows);
  bottom = Clamp(bottom, top, kScreenRows);
  s.WindowLeft = left;
  s.WindowTop = top;
  s.WindowRight = right;
  s.WindowBottom = bottom;
}

void LocalClearWindow(LocalScreen& s) {
  for (int y = s.WindowTop; y <= s.WindowBottom; ++y) {
    for (int x = s.WindowLeft; x <= s.WindowRight; ++x)
      CellAt(s, x, y) = ScreenCell{' ', s.TextAttr};
  }
  s.CursorX = s.WindowLeft;
  s.CursorY = s.WindowTop;
  s.Dirty = true;
}

void LocalClearEol(LocalScreen& s) {
  for (int x = s.CursorX; x <= s.WindowRight; ++x)
    CellAt(s, x, s.CursorY) = ScreenCell{' ', s.TextAttr};
  s.Dirty = true;
}

void LocalGotoXY(LocalScreen& s, int x, int y) {
  s.CursorX = Clamp(x, 1, kScreenCols);
  s.CursorY = Clamp(y, 1, kScreenRows);
  s.Dirty = true;
}

int LocalCursorX(const LocalScreen& s) {
  return s.CursorX;
}
int LocalCursorY(const LocalScreen& s) {
  return s.CursorY;
}

void LocalTextColor(LocalScreen& s, int fore) {
  s.TextAttr = static_cast<uint8_t>((s.TextAttr & 0xF0) | (fore & 0x0F));
}

void LocalTextBackground(LocalScreen& s, int back) {
  s.TextAttr = static_cast<uint8_t>(((back << 4) & 0x70) | (s.TextAttr & 0x0F));
}

void LocalApplyAnsiColors(LocalScreen& s) {
  LocalTextColor(s, s.Ansi.AnsiFore + s.Ansi.AnsiBright);
  LocalTextBackground(s, s.Ansi.AnsiBack);
}

bool LocalKeyWaiting(LocalScreen& s) {
  if (s.PendingScan != 0 || s.PeekedKey >= 0) return true;
  // Every wait loop asks for keys, so this is where the screen catches up.
  LocalRefresh(s, false);
  if (s.Term == nullptr) return false;
  int k = s.Term->ReadKey();
  if (k < 0) return false;
  s.PeekedKey = k;
  return true;
}

char LocalReadKey(LocalScreen& s) {
  if (s.PendingScan != 0) {
    char c = static_cast<char>(s.PendingScan);
    s.PendingScan = 0;
    return c;
  }
  int k = s.PeekedKey;
  s.PeekedKey = -1;
  if (k < 0 && s.Term != nullptr) k = s.Term->ReadKey();
  if (k < 0) return 0;
  if (k == 0) {
    // An extended key: the terminal hands its scan code on the next read.
    int scan = s.Term != nullptr ? s.Term->ReadKey() : -1;
    s.PendingScan = scan > 0 ? static_cast<uint8_t>(scan) : 0;
    return 0;
  }
  return static_cast<char>(k);
}

ScreenImage LocalImage(const LocalScreen& s) {
  ScreenImage im;
  for (int r = 0; r < kScreenRows; ++r) {
    std::memcpy(&s.Shown[r * kScreenCols], &s.Cells[s.RowOrder[r] * kScreenCols],
                sizeof(ScreenCell) * kScreenCols);
  }
  im.Cells = s.Shown;
  im.CursorRow = s.CursorY - 1;
  im.CursorCol = s.CursorX - 1;
  im.CursorVisible = s.CursorVisible;
  im.History = s.History;
  im.HistoryCapacity = kHistoryRows;
  im.Scrolled = s.Scrolled;
  return im;
}

void LocalRefresh(LocalScreen& s, bool force) {
  if (s.Term == nullptr || !s.Dirty) return;
  int64_t now = s.Time != nullptr ? s.Time->RoughMs() : 0;
  if (!force && s.Time != nullptr && now - s.LastRenderMs < kRefreshIntervalMs) return;
  s.Term->Render(LocalImage(s));
  s.Dirty = false;
  s.LastRenderMs = now;
}

std::string LocalRowText(const LocalScreen& s, int row) {
  std::string out;
  if (row < 1 || row > kScreenRows) return out;
  for (int x = 0; x < kScreenCols; ++x)
    out.push_back(static_cast<char>(s.Cells[s.RowOrder[row - 1] * kScreenCols + x].Ch));
  return out;
}

const ScreenCell& LocalCell(const LocalScreen& s, int x, int y) {
  return s.Cells[s.RowOrder[Clamp(y, 1, kScreenRows) - 1] * kScreenCols +
                 (Clamp(x, 1, kScreenCols) - 1)];
}

}  // namespace pelko
