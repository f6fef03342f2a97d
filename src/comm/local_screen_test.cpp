/*
 * Checks the local screen model by feeding it text and reading back cells, cursor, attributes and
 * interpreter state. Tests of cells and colours work on a LocalScreen of their own, usually after
 * setting a window and placing the cursor. Plain text goes in through LocalWrite or LocalPutChar,
 * caller output through LocalAnsiChar or LocalAnsiText, whose parser state stays in the screen
 * between calls. A scripted terminal is attached where bells, keys or renders are checked, and a
 * test clock where time matters; elsewhere Term stays null and the model alone is read.
 */
#include "comm/local_screen.h"

#include <gtest/gtest.h>

#include "core/door.h"
#include "testing/test_clock.h"
#include "testing/test_terminal.h"

namespace pelko {
namespace {

// An unfinished sequence stays in s.Ansi after the last character, so a later call carries on from
// it instead of starting afresh.
void Feed(LocalScreen& s, const std::string& text) {
  for (char c : text) LocalAnsiChar(s, c);
}

// Leading blanks are kept, so the result still shows the column where the text starts. A blank row
// gives an empty string.
std::string Trimmed(const LocalScreen& s, int row) {
  std::string t = LocalRowText(s, row);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

TEST(LocalWrite, WindowRules) {
  LocalScreen s;
  LocalSetWindow(s, 1, 1, 80, 23);
  LocalGotoXY(s, 1, 1);
  // The letters leave the cursor at column 4 and two backspaces bring it to 2, so X replaces b and
  // the cursor ends at 3.
  LocalWrite(s, "abc\b\bX");
  EXPECT_EQ(Trimmed(s, 1), "aXc");  // backspace moves, never erases
  EXPECT_EQ(s.CursorX, 3);
  LocalWrite(s, "\n");
  EXPECT_EQ(s.CursorY, 2);
  EXPECT_EQ(s.CursorX, 3);  // line feed keeps the column
  LocalWrite(s, "\r");
  EXPECT_EQ(s.CursorX, 1);
  LocalWrite(s, "\b");
  EXPECT_EQ(s.CursorX, 1);  // not left of the window

  // Column 81 wraps to the next row.
  LocalGotoXY(s, 79, 5);
  // x and y fill columns 79 and 80, and z lands in column 1 of row 6. Index 78 below is column 79,
  // since strings count from 0.
  LocalWrite(s, "xyz");
  EXPECT_EQ(LocalRowText(s, 5).substr(78), "xy");
  EXPECT_EQ(Trimmed(s, 6), "z");
  EXPECT_EQ(s.CursorX, 2);
}

TEST(LocalWrite, ScrollsOnlyTheWindowAndKeepsTheStatusRows) {
  LocalScreen s;
  // Written while the window is still the whole screen; the window is cut to rows 1 to 23
  // afterwards.
  LocalGotoXY(s, 1, 24);
  LocalWrite(s, "status");
  LocalSetWindow(s, 1, 1, 80, 23);
  LocalGotoXY(s, 1, 1);
  LocalWrite(s, "top\r\n");
  s.TextAttr = 0x1E;
  LocalGotoXY(s, 5, 23);
  // This line feed comes on the window's last row, so it scrolls. Unlike one higher up, which
  // keeps the column, it leaves the cursor in column 1.
  LocalWrite(s, "last\n");
  EXPECT_EQ(Trimmed(s, 22), "    last");
  EXPECT_EQ(Trimmed(s, 23), "");
  EXPECT_EQ(LocalCell(s, 1, 23).Attr, 0x1E);  // new bottom row in TextAttr
  EXPECT_EQ(Trimmed(s, 24), "status");
  EXPECT_EQ(s.CursorY, 23);
  EXPECT_EQ(s.CursorX, 1);
  EXPECT_EQ(Trimmed(s, 1), "");  // "top" scrolled off
}

TEST(LocalWrite, BellFormFeedAndAttribute) {
  ScriptedTerminal term;
  LocalScreen s;
  s.Term = &term;
  s.TextAttr = 0x4F;
  LocalGotoXY(s, 10, 10);
  // A bell neither fills a cell nor moves the cursor, so the A that follows still lands in column
  // 10.
  LocalPutChar(s, 7);
  EXPECT_EQ(term.Bells, 1);
  EXPECT_EQ(s.CursorX, 10);
  LocalPutChar(s, 'A');
  EXPECT_EQ(LocalCell(s, 10, 10).Attr, 0x4F);
  LocalGotoXY(s, 1, 24);
  LocalWrite(s, "keep");
  LocalSetWindow(s, 1, 1, 80, 23);
  // Through LocalPutChar a form feed clears the window alone and homes the cursor; row 24 lies
  // outside and keeps its text.
  LocalPutChar(s, 0x0C);
  EXPECT_EQ(Trimmed(s, 10), "");
  EXPECT_EQ(Trimmed(s, 24), "keep");
  EXPECT_EQ(s.CursorX, 1);
  EXPECT_EQ(s.CursorY, 1);
  LocalWrite(s, "\x0c");  // LocalWrite itself shows the glyph
  EXPECT_EQ(LocalCell(s, 1, 1).Ch, 0x0C);
}

TEST(LocalAttr, TextColorAndBackground) {
  LocalScreen s;
  s.TextAttr = 0x0F;
  LocalTextBackground(s, 15);
  EXPECT_EQ(s.TextAttr, 0x7F);  // background keeps three bits
  // Only the low four bits count: E replaces F, and the 1 above it is dropped instead of reaching
  // the background.
  LocalTextColor(s, 0x1E);
  EXPECT_EQ(s.TextAttr, 0x7E);
}

// One input for the ANSI interpreter and the state expected after it. An empty Row1 is still
// compared, so text that leaks out of a sequence fails the case.
struct AnsiCase {
  const char* Name;
  const char* Input;
  int X, Y;          // cursor afterwards
  int Attr;          // TextAttr afterwards, -1 = not checked
  const char* Row1;  // text of row 1, nullptr = not checked
};

TEST(LocalAnsi, Sequences) {
  // Sequences number colours in ANSI order, TextAttr in PC order: red is 31 but PC colour 4, so
  // 1;31 gives 8 + 4 = 0x0C. In the reverse case, 0 sets 7 on 0 and the swap makes 0x70. An
  // unknown sequence is shown without its ESC and bracket: 12;3q fills five cells and leaves the
  // cursor in column 6.
  const AnsiCase cases[] = {
      {"bright red X", "\x1b[1;31mX", 2, 1, 0x0C, "X"},
      {"reset", "\x1b[1;31m\x1b[0m", 1, 1, 0x07, ""},
      {"reverse, blink never shows", "\x1b[0;5;7m", 1, 1, 0x70, ""},
      {"home", "\x1b[10;20H\x1b[H", 1, 1, -1, ""},
      {"row 25 is row 24", "\x1b[25;10H", 10, 24, -1, nullptr},
      {"row only", "\x1b[5H", 1, 5, -1, nullptr},
      {"zero counts as one", "\x1b[0;0f", 1, 1, -1, nullptr},
      {"up 3 from row 10", "\x1b[10;1H\x1b[3A", 1, 7, -1, nullptr},
      {"up 1 by default", "\x1b[10;1H\x1b[A", 1, 9, -1, nullptr},
      {"down, right, left", "\x1b[2B\x1b[5C\x1b[2D", 4, 3, -1, nullptr},
      {"moves stay on the screen", "\x1b[99A\x1b[200D", 1, 1, -1, nullptr},
      {"saved position", "\x1b[4;7H\x1b[s\x1b[H\x1b[u", 7, 4, -1, nullptr},
      {"unknown shown upper-cased", "\x1bx", 2, 1, -1, "X"},
      {"unknown with text", "\x1b[12;3q", 6, 1, -1, "12;3Q"},
      {"second ESC flushes", "\x1b[12\x1b[1;32mZ", 4, 1, 0x0A, "12Z"},
      {"ignored characters", "\x1b[1#;32m", 1, 1, 0x0A, ""},
      {"other character ends it", "\x1b[=7h", 4, 1, -1, "=7h"},
      {"parameters wrap at 8 bits", "\x1b[287m", 1, 1, 0x04, ""},  // 287 wraps to 31: red
      {"sixty parameters",
       "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;"
       "1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;34m",
       1, 1, 0x0F, ""},  // the 60th (blue) is past the 50 kept
  };
  for (const AnsiCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LocalScreen s;
    // TextAttr and the interpreter's colours are separate state, so both start as plain white on
    // black. With the default AnsiBright of 8, the 287 case would end at 0x0C instead of 0x04.
    s.TextAttr = 0x07;
    s.Ansi.AnsiFore = 7;
    s.Ansi.AnsiBright = 0;
    Feed(s, c.Input);
    EXPECT_EQ(s.CursorX, c.X);
    EXPECT_EQ(s.CursorY, c.Y);
    if (c.Attr >= 0) {
      EXPECT_EQ(s.TextAttr, c.Attr);
    }
    if (c.Row1 != nullptr) {
      EXPECT_EQ(Trimmed(s, 1), c.Row1);
    }
    EXPECT_FALSE(s.Ansi.InEscape);
  }
}

TEST(LocalAnsi, CursorMovesStayInTheWindow) {
  LocalScreen s;
  LocalSetWindow(s, 1, 1, 80, 23);
  // Row 25 is clamped to the window's bottom, and the moves of 5 down and 99 right below stop at
  // its edges too.
  Feed(s, "\x1b[25;10H");
  EXPECT_EQ(s.CursorY, 23);  // the status line rows are the sysop's
  Feed(s, "\x1b[5B\x1b[99C");
  EXPECT_EQ(s.CursorY, 23);
  EXPECT_EQ(s.CursorX, 80);
}

TEST(LocalAnsi, ClearsOnlyAsTheyShould) {
  LocalScreen s;
  LocalGotoXY(s, 1, 24);
  LocalWrite(s, "status");
  LocalSetWindow(s, 1, 1, 80, 23);
  LocalGotoXY(s, 1, 5);
  LocalWrite(s, "hello world");
  // None of these may clear anything; in the last, the 2 stands second and does not count. The
  // cursor is put on the blank after hello, so a wrong clear to the end of the row would show. The
  // + 1 skips the ESC in the failure message.
  for (const char* none : {"\x1b[J", "\x1b[1J", "\x1b[1K", "\x1b[0;2J"}) {
    Feed(s, std::string("\x1b[5;6H") + none);
    EXPECT_EQ(Trimmed(s, 5), "hello world") << none + 1;
  }
  Feed(s, "\x1b[5;6H\x1b[K");
  EXPECT_EQ(Trimmed(s, 5), "hello");
  EXPECT_EQ(s.CursorX, 6);
  Feed(s, "\x1b[2J");
  EXPECT_EQ(Trimmed(s, 5), "");
  EXPECT_EQ(Trimmed(s, 24), "status");  // only the window
  EXPECT_EQ(s.CursorX, 1);
  EXPECT_EQ(s.CursorY, 1);
}

TEST(LocalAnsi, SwapAndBrightRules) {
  LocalScreen s;
  // 33 is PC colour 6 and 44 is PC colour 1, hence 1 * 16 + 6 = 0x16.
  Feed(s, "\x1b[0;33;44m");  // yellow on blue, not bright
  EXPECT_EQ(s.TextAttr, 0x16);
  // Reverse swaps the stored colours themselves, so the sequences that follow work on 1 and 6
  // already exchanged.
  Feed(s, "\x1b[7m");
  EXPECT_EQ(s.Ansi.AnsiFore, 1);
  EXPECT_EQ(s.Ansi.AnsiBack, 6);
  Feed(s, "\x1b[1;1m");  // bold added once
  EXPECT_EQ(s.Ansi.AnsiBright, 8);
  // Blink adds 16 once to the bold 8. Foreground 1 + 24 is 0x19, of which the colour rule keeps 9;
  // over background 6 that gives 0x69.
  Feed(s, "\x1b[5;5m");
  EXPECT_EQ(s.Ansi.AnsiBright, 24);
  EXPECT_EQ(s.TextAttr, 0x69);  // blink bit dropped by the colour rule
}

TEST(LocalKeys, ExtendedKeyReadsAsZeroThenScan) {
  ScriptedTerminal term;
  LocalScreen s;
  s.Term = &term;
  EXPECT_FALSE(LocalKeyWaiting(s));
  term.Type("a");
  term.Extended(0x43);
  term.Type("\x1b");
  ASSERT_TRUE(LocalKeyWaiting(s));
  EXPECT_TRUE(LocalKeyWaiting(s));  // asking again keeps the key
  EXPECT_EQ(LocalReadKey(s), 'a');
  ASSERT_TRUE(LocalKeyWaiting(s));
  // An extended key takes two reads, and its scan code counts as a waiting key in between. A
  // caller that stops after the 0 would get 0x43 next and take it for the letter C.
  EXPECT_EQ(LocalReadKey(s), 0);
  EXPECT_EQ(s.PendingScan, 0x43);
  ASSERT_TRUE(LocalKeyWaiting(s));
  EXPECT_EQ(LocalReadKey(s), 0x43);
  EXPECT_EQ(LocalReadKey(s), 27);
  EXPECT_FALSE(LocalKeyWaiting(s));
}

TEST(LocalRefresh, ThrottledUnlessForced) {
  ScriptedTerminal term;
  TestClock clock;
  LocalScreen s;
  s.Term = &term;
  s.Time = &clock;
  LocalWrite(s, "one");
  LocalRefresh(s, false);
  EXPECT_EQ(term.Renders, 1);
  LocalWrite(s, "two");
  LocalRefresh(s, false);
  EXPECT_EQ(term.Renders, 1);  // too soon
  // Exactly the interval is already enough for the next redraw.
  clock.Advance(kRefreshIntervalMs);
  LocalRefresh(s, false);
  EXPECT_EQ(term.Renders, 2);
  // Force lifts the time limit only; an unchanged model is still not drawn again.
  LocalRefresh(s, true);
  EXPECT_EQ(term.Renders, 2);  // nothing changed
  LocalWrite(s, "!");
  LocalRefresh(s, true);
  EXPECT_EQ(term.Renders, 3);
  // The row now reads "onetwo!", so the last character has index 6. The terminal's cursor column
  // counts from 0, so 7 is column 8 of the model.
  EXPECT_EQ(term.Last[6].Ch, '!');
  EXPECT_EQ(term.CursorCol, 7);
}

TEST(Graphics, ColourStringsAndReset) {
  Door d;
  SetGraphics(d, true);
  EXPECT_EQ(d.Colors.ColorYellow, "\x1b[0;1;33;40m");
  EXPECT_EQ(d.Colors.ColorGreen, "\x1b[0;1;32;40m");
  EXPECT_EQ(d.Colors.ColorRed, "\x1b[0;1;31;40m");
  EXPECT_EQ(d.Colors.ColorCyan, "\x1b[0;1;36;40m");
  EXPECT_EQ(d.Colors.ColorWhite, "\x1b[0;1;37;40m");
  EXPECT_EQ(d.Colors.ColorYellowOnBlue, "\x1b[0;1;33;44m");
  EXPECT_EQ(d.Colors.ColorCyanOnBlue, "\x1b[0;1;36;44m");
  EXPECT_EQ(d.Colors.ColorWhiteOnBlue, "\x1b[0;1;37;44m");
  // Moved off the defaults first, so that the reset by SetGraphics shows.
  d.Screen.Ansi.AnsiFore = 2;
  d.Screen.Ansi.AnsiBright = 0;
  SetGraphics(d, false);
  EXPECT_TRUE(d.Colors.ColorYellow.empty());
  EXPECT_TRUE(d.Colors.ColorWhiteOnBlue.empty());
  EXPECT_EQ(d.Screen.Ansi.AnsiFore, 6);
  EXPECT_EQ(d.Screen.Ansi.AnsiBack, 0);
  EXPECT_EQ(d.Screen.Ansi.AnsiBright, 8);
}

// Caller output in runs must leave the screen exactly as the same text one
// character at a time would: cells, cursor, colours and the state of an
// unfinished sequence, in every window, wherever the cursor starts.
TEST(LocalAnsiText, RunsMatchCharactersOneByOne) {
  struct Window {
    const char* Name;
    int Left, Top, Right, Bottom;
    int X, Y;  // where the cursor starts
  };
  const Window windows[] = {
      {"whole screen less the status line", 1, 1, 80, 24, 1, 1},
      {"narrow window", 10, 5, 30, 12, 28, 11},
      {"cursor right of the window", 10, 5, 30, 12, 40, 6},
      {"cursor below the window", 1, 1, 80, 20, 5, 23},
  };
  // Some pieces are parts of sequences, so random joins give whole, broken and interrupted ones.
  // The 100 letters at the end are longer than a row and force wraps within a run.
  const std::string pieces[] = {
      "plain text ",
      "\r\n",
      "\x1b[0;1;36m",
      "\x1b[0m",
      "\x1b[1;33;44m",
      "\x1b[",
      "5;",
      "7m",
      "\a",
      "\b",
      "\x0c",
      "\x1b[2J",
      "\x1b[10;5H",
      "\x1b[K",
      "\x1b[s",
      "\x1b[u",
      "\x1b[3A",
      "\x1b[99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;"
      "99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;99;1m",
      "\x1b[300m",
      "\x1bZ",
      "\x1b[1;2x",
      "\x1b\x1b[1m",
      "\x01\x02\x7f\xb3",
      std::string(100, 'w')};
  // A fixed seed makes a failure repeatable. The product wraps at 32 bits, and the low bits of
  // such a generator repeat quickly, so bits 16 to 30 are used.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7fff;
  };
  for (const Window& w : windows) {
    for (bool bell : {false, true}) {
      SCOPED_TRACE(std::string(w.Name) + (bell ? ", bells on" : ", bells off"));
      for (int round = 0; round < 20; ++round) {
        std::string text;
        for (int i = 0; i < 40; ++i) text += pieces[next() % std::size(pieces)];
        LocalScreen one, run;
        for (LocalScreen* s : {&one, &run}) {
          LocalSetWindow(*s, w.Left, w.Top, w.Right, w.Bottom);
          LocalGotoXY(*s, w.X, w.Y);
        }
        for (char c : text) {
          // LocalAnsiChar has no bell switch, so with bells off they are dropped here, even in the
          // middle of a sequence.
          if (c != 0x07 || bell) LocalAnsiChar(one, c);
        }
        // In pieces of varied length, so that runs and sequences are cut
        // at every kind of place.
        for (size_t i = 0; i < text.size();) {
          // At least 1, or the loop would not end, and at most 90, which is more than a row.
          const size_t n = std::min(text.size() - i, static_cast<size_t>(1 + next() % 90));
          LocalAnsiText(run, text.data() + i, n, bell);
          i += n;
        }
        for (int row = 1; row <= kScreenRows; ++row) {
          for (int col = 1; col <= kScreenCols; ++col) {
            const ScreenCell& a = LocalCell(one, col, row);
            const ScreenCell& b = LocalCell(run, col, row);
            // ASSERT stops at the first differing cell; one slip could otherwise report up to
            // 2000.
            ASSERT_TRUE(a.Ch == b.Ch && a.Attr == b.Attr) << "row " << row << " col " << col;
          }
        }
        EXPECT_EQ(run.CursorX, one.CursorX);
        EXPECT_EQ(run.CursorY, one.CursorY);
        EXPECT_EQ(run.TextAttr, one.TextAttr);
        // A round may end inside a sequence, so the parser's state has to match too.
        EXPECT_EQ(run.Ansi.InEscape, one.Ansi.InEscape);
        EXPECT_EQ(run.Ansi.EscText, one.Ansi.EscText);
        EXPECT_EQ(run.Ansi.EscParamCount, one.Ansi.EscParamCount);
        EXPECT_EQ(run.Ansi.AnsiFore, one.Ansi.AnsiFore);
        EXPECT_EQ(run.Ansi.AnsiBack, one.Ansi.AnsiBack);
        EXPECT_EQ(run.Ansi.AnsiBright, one.Ansi.AnsiBright);
      }
    }
  }
}

// The screen handed to the terminal is in screen order after any number of
// scrolls of the whole width and of a narrower window.
TEST(LocalScreenImage, RowsStayInOrderAcrossScrolls) {
  LocalScreen s;
  LocalGotoXY(s, 1, 25);
  LocalWrite(s, "status");  // the row below the window never scrolls
  LocalSetWindow(s, 1, 1, 80, 24);
  LocalGotoXY(s, 1, 1);
  for (int i = 0; i < 100; ++i) LocalWrite(s, "line " + std::to_string(i) + "\r\n");
  const ScreenImage im = LocalImage(s);
  for (int row = 1; row <= 24; ++row) {
    std::string shown;
    for (int col = 0; col < kScreenCols; ++col) {
      shown.push_back(static_cast<char>(im.Cells[(row - 1) * kScreenCols + col].Ch));
    }
    EXPECT_EQ(shown, LocalRowText(s, row));
  }
  EXPECT_EQ(Trimmed(s, 23), "line 99");
  EXPECT_EQ(Trimmed(s, 1), "line 77");
  EXPECT_EQ(Trimmed(s, 25), "status");
  // A narrower window scrolls only its own columns.
  LocalSetWindow(s, 11, 2, 20, 4);
  LocalGotoXY(s, 11, 2);
  // The window has three rows, so d scrolls it once: a is gone, b is in row 2 and d in row 4.
  // Columns 1 to 10 must stay, so whole rows cannot be renumbered here.
  LocalWrite(s, "a\r\nb\r\nc\r\nd");
  EXPECT_EQ(LocalRowText(s, 2).substr(0, 20), "line 78   b         ");
  EXPECT_EQ(LocalRowText(s, 4).substr(0, 20), "line 80   d         ");
}

// A taller terminal shows what scrolled off the top: the text window's
// rows as they left it, in order; a window narrower than the screen, or
// one below the top row, keeps nothing.
TEST(LocalWrite, RowsScrolledOffTheTopAreKept) {
  LocalScreen s;
  LocalSetWindow(s, 1, 1, 80, 23);
  LocalGotoXY(s, 1, 1);
  for (int i = 0; i < 300; ++i) LocalWrite(s, "line " + std::to_string(i) + "\r\n");
  ScreenImage im = LocalImage(s);
  // The first 22 lines only bring the cursor to row 23; each later one pushes a row off the top.
  ASSERT_EQ(im.Scrolled, 300 - 22);
  auto kept = [&](long long line) {
    std::string t;
    for (int c = 0; c < kScreenCols; ++c)
      t.push_back(static_cast<char>(im.History[(line % im.HistoryCapacity) * kScreenCols + c].Ch));
    return t.substr(0, t.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(kept(im.Scrolled - 1), "line 277");
  EXPECT_EQ(kept(im.Scrolled - im.HistoryCapacity), "line " + std::to_string(278 - 256));
  EXPECT_EQ(Trimmed(s, 1), "line 278");

  // Each of the two windows below scrolls once, and neither scroll may add to Scrolled.
  LocalSetWindow(s, 1, 2, 80, 23);
  LocalGotoXY(s, 1, 23);
  LocalWrite(s, "\r\n");
  LocalSetWindow(s, 1, 1, 40, 23);
  LocalGotoXY(s, 1, 23);
  LocalWrite(s, "\r\n");
  EXPECT_EQ(LocalImage(s).Scrolled, 300 - 22);
}

}  // namespace
}  // namespace pelko
