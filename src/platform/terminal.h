// The sysop's terminal: shows the local screen model and reads the local
// keyboard. Headless when the door's stdio is not a terminal (or the line
// itself is stdio): nothing is shown and no key ever arrives.
#pragma once

#include <cstdint>
#include <memory>

namespace pelko {

struct ScreenCell {
  unsigned char Ch = ' ';     // code page 437
  unsigned char Attr = 0x07;  // PC attribute: blink, background, bright, foreground
};

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

/// PC scan codes of the keys the door knows by scan code: an extended key
/// reads as 0, then one of these.
namespace scan {
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F;
constexpr uint8_t kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51, kInsert = 0x52, kDelete = 0x53;
constexpr uint8_t kAltN = 0x31, kAltX = 0x2D;  // Alt with the letter
}  // namespace scan

/// What a renderer draws: the whole grid plus the cursor.
struct ScreenImage {
  const ScreenCell* Cells = nullptr;  // kScreenRows * kScreenCols, row major
  int CursorRow = 0;                  // 0-based
  int CursorCol = 0;                  // 0-based
  bool CursorVisible = true;
  // The rows that scrolled off the top of the screen, newest last, for a
  // terminal taller than the screen (and a plain stream of the text): a
  // ring of HistoryCapacity rows, of which row (Scrolled - 1) % capacity
  // is the last one to go. Scrolled counts every row ever scrolled off.
  const ScreenCell* History = nullptr;
  int HistoryCapacity = 0;
  long long Scrolled = 0;
};

/// Rows of the screen that hold the status display, at its bottom.
constexpr int kStatusRows = 2;

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool Interactive() = 0;
  /// Shows the image (only cells that changed need redrawing).
  virtual void Render(const ScreenImage& image) = 0;
  /// Next key, or -1 when none. Ordinary keys read as themselves; function
  /// and cursor keys as 0 followed (on the next call) by the PC scan code.
  virtual int ReadKey() = 0;
  virtual void Bell() = 0;
  /// Hands the terminal to a child program and takes it back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  /// Ends curses and leaves the last screen readable on the terminal.
  virtual void Finish(const ScreenImage& image) = 0;
  /// Descriptor for a child's standard error, or -1.
  virtual int ErrorFd() = 0;
  /// True once the terminal has gone from under the door (its window
  /// closed, the session hung up).
  virtual bool HungUp() { return false; }
};

/// The ncursesw terminal when stdin/stdout are a tty and allowed is true,
/// else a headless one.
std::unique_ptr<Terminal> MakeTerminal(bool allowed);
std::unique_ptr<Terminal> MakeHeadlessTerminal();
/// The ncursesw terminal on the given terminal descriptors (for tools and
/// benchmarks that draw on a terminal other than their own); nullptr when
/// curses cannot start there.
std::unique_ptr<Terminal> MakeCursesTerminal(int in_fd, int out_fd);

}  // namespace pelko
