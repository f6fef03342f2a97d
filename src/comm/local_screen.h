// The sysop's local screen: an 80 x 25 model of cells with a window, cursor
// and attribute. The door draws only on the model; the terminal renderer
// shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace pelko {

struct AnsiState {
  bool InEscape = false;
  std::string EscText;
  int EscParamCount = 0;
  uint8_t EscParams[50] = {};
  int AnsiFore = 6, AnsiBack = 0, AnsiBright = 8;
  int SavedX = 1, SavedY = 1;
};

// Screen row r (from 0) is held in row RowOrder[r] of the cells, so that a
// scroll of the whole width moves row numbers instead of the rows' cells.
constexpr std::array<uint8_t, kScreenRows> kRowsInOrder = [] {
  std::array<uint8_t, kScreenRows> rows{};
  for (int r = 0; r < kScreenRows; ++r) rows[r] = static_cast<uint8_t>(r);
  return rows;
}();

constexpr int kHistoryRows = 256;

struct LocalScreen {
  ScreenCell Cells[kScreenRows * kScreenCols];
  std::array<uint8_t, kScreenRows> RowOrder = kRowsInOrder;
  mutable ScreenCell Shown[kScreenRows * kScreenCols];  // LocalImage's cells, in screen order
  ScreenCell BlankRow[kScreenCols];  // blank cells of attribute BlankAttr, for a scroll
  int BlankAttr = -1;
  int WindowLeft = 1, WindowTop = 1, WindowRight = 80, WindowBottom = 25;
  int CursorX = 1, CursorY = 1;  // 1-based, whole screen
  uint8_t TextAttr = 0x0F;
  uint8_t PendingScan = 0;
  bool CursorVisible = true;
  AnsiState Ansi;
  Terminal* Term = nullptr;
  Clock* Time = nullptr;
  bool Dirty = false;
  int64_t LastRenderMs = 0;
  int PeekedKey = -1;  // a key read from the terminal by LocalKeyWaiting
  // What scrolled off the top row, for a taller terminal (see ScreenImage).
  ScreenCell History[kHistoryRows * kScreenCols];
  long long Scrolled = 0;
};

/// How often LocalRefresh redraws at most, unless forced.
constexpr int kRefreshIntervalMs = 30;

/// Writes one character at the cursor with the window's rules (CR, LF,
/// backspace, bell, form feed, wrap, scroll).
void LocalPutChar(LocalScreen& s, char ch);
void LocalWrite(LocalScreen& s, const std::string& text);
/// One character of caller output through the ANSI interpreter.
void LocalAnsiChar(LocalScreen& s, char ch);
/// LocalAnsiChar for each of n characters in turn, with a run of plain
/// characters written into the cells a row at a time; bells are left out
/// unless bell is set.
void LocalAnsiText(LocalScreen& s, const char* p, size_t n, bool bell);
void LocalSetWindow(LocalScreen& s, int left, int top, int right, int bottom);
void LocalClearWindow(LocalScreen& s);
void LocalClearEol(LocalScreen& s);
void LocalGotoXY(LocalScreen& s, int x, int y);
int LocalCursorX(const LocalScreen& s);
int LocalCursorY(const LocalScreen& s);
void LocalTextColor(LocalScreen& s, int fore);
void LocalTextBackground(LocalScreen& s, int back);
bool LocalKeyWaiting(LocalScreen& s);
char LocalReadKey(LocalScreen& s);
/// Shows the model on the terminal: at most every few milliseconds unless
/// forced.
void LocalRefresh(LocalScreen& s, bool force);
/// The text of one screen row (1-based), for tests.
std::string LocalRowText(const LocalScreen& s, int row);
/// The cell at column x, row y (1-based).
const ScreenCell& LocalCell(const LocalScreen& s, int x, int y);
/// The model as a renderer sees it.
ScreenImage LocalImage(const LocalScreen& s);
/// Puts the caller-text colours (AnsiFore + AnsiBright on AnsiBack) into
/// TextAttr.
void LocalApplyAnsiColors(LocalScreen& s);

}  // namespace pelko
