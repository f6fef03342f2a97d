// DIR file names, directory selections, the DIR display and the line
// reader over awkward DIR files.
#include "files/dir_list.h"

#include "testing/memory_file.h"
#include "testing/test_door.h"

namespace pelko {
namespace {

// Pins down how directory numbers become paths, how selections become numbers, what the caller
// sees, and how lines are cut from awkward files. Each test builds its own TestDoor, sets the
// board and conference fields the code reads, and compares exact strings. In the expected output
// <R>, <G> and <Y> mark the colour changes. The tables run their rows on one door, so each pass
// sets every field that its rows vary.
struct DirNameCase {
  int16_t Conference;
  bool UploadsPrivate;
  bool Graphics;
  int N;
  std::string Expected;
};

TEST(DirFileName, MainBoardAndConferenceNumbering) {
  TestDoor t;
  Door& d = t.D;
  d.Board.DirCount = 10;
  d.Board.DirFilesDir = "C:\\PCB\\DIRS\\";
  d.Board.PublicUploadDirDir = "C:\\PCB\\PUB\\";
  d.Conf.ConfLetter = 'G';
  d.Conf.ConfDirCount = 3;
  d.Conf.ConfDirFilesDir = "C:\\GAMES\\";
  // With 10 main directories and 3 in the conference, the rows stand on the edges: 10 is the
  // upload directory, 11 is nothing on the main board, 13 is the conference's last and 14 is past
  // it.
  const DirNameCase cases[] = {
      {0, false, false, 10, "C:\\PCB\\PUB\\DIR10"},
      {0, true, false, 10, "C:\\PCB\\DIRS\\DIR10"},
      {0, false, false, 9, "C:\\PCB\\DIRS\\DIR9"},
      {0, false, false, 1, "C:\\PCB\\DIRS\\DIR1"},
      {0, false, false, 11, ""},
      {0, false, false, -2, "C:\\PCB\\DIRS\\DIR-2"},
      {2, false, false, 12, "C:\\GAMES\\GDIR12"},
      {2, false, false, 13, "C:\\GAMES\\GDIR13"},
      {2, false, false, 14, ""},
      {2, false, false, 10, "C:\\PCB\\PUB\\DIR10"},
      {2, false, false, -1, "C:\\PCB\\DIRS\\DIR-1"},
      // Neither DIR list exists on this disk: the plain main-board list.
      {0, false, true, 0, "C:\\PCB\\DIRS\\DIR"},
      {2, false, true, 0, "C:\\PCB\\DIRS\\DIR"},
  };
  for (const DirNameCase& c : cases) {
    d.Exchange.CurrentConference = c.Conference;
    d.Board.UploadsPrivate = c.UploadsPrivate;
    d.Exchange.GraphicsOn = c.Graphics;
    EXPECT_EQ(DirFileName(d, c.N), c.Expected) << "conference " << c.Conference << " n " << c.N;
  }
  // The limit of 99 holds even when the board counts more directories. 99 is no longer the highest
  // number here, so it comes from DirFilesDir.
  d.Board.DirCount = 120;
  EXPECT_EQ(DirFileName(d, 100), "");
  EXPECT_EQ(DirFileName(d, 99), "C:\\PCB\\DIRS\\DIR99");
}

TEST(DirFileName, DirListPrefersGraphicsVariantsThatExist) {
  TestDoor t;
  Door& d = t.D;
  d.Board.DirFilesDir = t.DoorPath("dirs/");
  d.Conf.ConfDirFilesDir = t.DoorPath("conf/");
  d.Conf.ConfLetter = 'P';
  // The files are written in mixed case and asked for in capitals, so this also checks that the
  // lookup ignores case.
  t.Write("dirs/Dir", "list");
  t.Write("dirs/dirg", "graphics list");

  d.Exchange.GraphicsOn = true;
  EXPECT_EQ(DirFileName(d, 0), d.Board.DirFilesDir + "DIRG");
  d.Exchange.GraphicsOn = false;
  EXPECT_EQ(DirFileName(d, 0), d.Board.DirFilesDir + "DIR");

  d.Exchange.CurrentConference = 1;
  d.Exchange.GraphicsOn = true;
  EXPECT_EQ(DirFileName(d, 0), d.Board.DirFilesDir + "DIRG");  // the conference has none
  // The order of the writes matters: the plain conference list must beat the main board's DIRG
  // before the conference gets a graphics list of its own.
  t.Write("conf/pdir", "conference list");
  EXPECT_EQ(DirFileName(d, 0), d.Conf.ConfDirFilesDir + "PDIR");
  t.Write("conf/PDIRG", "conference graphics list");
  EXPECT_EQ(DirFileName(d, 0), d.Conf.ConfDirFilesDir + "PDIRG");
  d.Exchange.GraphicsOn = false;
  EXPECT_EQ(DirFileName(d, 0), d.Conf.ConfDirFilesDir + "PDIR");
}

// The row 5 5,2;03 x 11 shows most of the rules: commas and semicolons separate, repeats stay, 03
// becomes 3, x is skipped and 11 is over the total of 10.
TEST(SelectDirectories, TokensGiveNumbersInOrder) {
  TestDoor t;
  Door& d = t.D;
  d.Board.DirCount = 10;
  d.Conf.ConfDirCount = 3;
  struct Case {
    int16_t Conference;
    bool MainPrivate, ConfPrivate;
    std::string Selection, Expected, Shown;
  } cases[] = {
      {0, false, false, "u", "10 ", ""},
      {0, false, false, "3 a", "3 1 2 3 4 5 6 7 8 9 10 ", ""},
      {0, false, false, "0", "0 ", ""},
      {0, false, false, "-2", "-2 ", ""},
      {0, false, false, "12", "", ""},
      {0, false, false, "5 5,2;03 x 11", "5 5 2 3 ", ""},
      {0, true, false, "1 U 2", "1 ", "<R>Main board uploads are private!<G>\r\n"},
      {2, false, false, "U", "10 13 ", ""},
      {2, false, false, "12 A", "12 1 2 3 4 5 6 7 8 9 10 11 12 13 ", ""},
      {2, true, false, "u", "13 ", "<R>Main board uploads are private!<G>\r\n"},
      {2, false, true, "u", "10 ", "<R>Conference uploads are private!<G>\r\n"},
      {2, true, true, "U", "",
       "<R>Main board uploads are private!<G>\r\n<R>Conference uploads are private!<G>\r\n"},
  };
  for (const Case& c : cases) {
    d.Exchange.CurrentConference = c.Conference;
    d.Board.UploadsPrivate = c.MainPrivate;
    d.Conf.ConfUploadsPrivate = c.ConfPrivate;
    // A copy, because SelectDirectories uses up the string it is given and the table is read as
    // const.
    std::string selection = c.Selection;
    EXPECT_EQ(SelectDirectories(d, selection), c.Expected) << c.Selection;
    EXPECT_EQ(t.Take(), c.Shown) << c.Selection;
  }
  // A conference without DIR files of its own adds nothing to U.
  d.Exchange.CurrentConference = 2;
  d.Conf.ConfDirCount = 0;
  // The table's last row left the main board's uploads private.
  d.Board.UploadsPrivate = false;
  std::string selection = "U";
  EXPECT_EQ(SelectDirectories(d, selection), "10 ");
}

TEST(SelectDirectories, AsksWithTheTotalWhenNothingIsStacked) {
  TestDoor t;
  Door& d = t.D;
  d.Board.DirCount = 4;
  d.Conf.ConfDirCount = 2;
  d.Exchange.CurrentConference = 1;
  t.Types({"2 6\r"});
  std::string selection;
  EXPECT_EQ(SelectDirectories(d, selection), "2 6 ");
  EXPECT_EQ(t.Take(), "\r\n<Y>Files: (1 - 6), (A)ll, (U)pload? <G>2 6\r\n");

  // The first call used up the selection, so it is empty again and the question is asked once
  // more; a bare Enter gives no numbers.
  t.Types({"\r"});
  EXPECT_EQ(SelectDirectories(d, selection), "");
}

TEST(ShowDirFile, ShowsTheListOrSaysItIsUnavailable) {
  TestDoor t;
  Door& d = t.D;
  d.Board.DirFilesDir = t.DoorPath("dirs/");
  d.Board.DirCount = 2;
  // Directory 2 is the highest number, so with public uploads it would be looked for under
  // PublicUploadDirDir. Private uploads keep it in dirs/, where no dir2 was written.
  d.Board.UploadsPrivate = true;
  t.Write("dirs/dir1", "FILE1.ZIP  one\r\n");
  Pager pager;
  ShowDirFile(d, 1, pager);
  EXPECT_EQ(t.Take(), "\r\nFILE1.ZIP  one\r\n");
  ShowDirFile(d, 2, pager);
  EXPECT_EQ(t.Take(), "\r\n<R>Requested DIR listing is presently unavailable.<G>\r\n\r\n");
}

// Writes the bytes to a file, then reads it to the end through the real open and read calls, so
// blocks and line ends are handled as in a run.
std::vector<std::string> Lines(TestDoor& t, const std::string& bytes) {
  t.Write("x/dir", bytes);
  TextLines f;
  EXPECT_TRUE(OpenTextLines(t.D, f, t.DoorPath("x/dir")));
  std::vector<std::string> out;
  std::string line;
  while (ReadTextLine(t.D, f, line)) out.push_back(line);
  return out;
}

TEST(ReadTextLine, AwkwardDirFiles) {
  TestDoor t;
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines(t, "a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(Lines(t, "a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
  EXPECT_EQ(Lines(t, ""), V{});
  // The literal is split after \x1A because a hex escape takes every hex digit that follows, and
  // the a and f of after are hex digits.
  EXPECT_EQ(Lines(t,
                  "top\r\nmid\x1A"
                  "after\r\nmore\r\n"),
            (V{"top", "mid"}));
  EXPECT_EQ(Lines(t,
                  "\x1A"
                  "hidden\r\n"),
            V{});
  // The length is given because a plain C string would stop at the zero byte.
  EXPECT_EQ(Lines(t, std::string("nul\0byte\r\n", 10)), V{std::string("nul\0byte", 8)});
  // Only the first 255 characters of a long line are kept; the next line
  // starts after its end, also across buffer boundaries.
  const std::string long_line(5000, 'x');
  V got = Lines(t, long_line + "\r\nnext");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(255, 'x'));
  EXPECT_EQ(got[1], "next");
  // A CR LF split across the read buffer counts once.
  got = Lines(t, std::string(sizeof(TextLines::Buf) - 1, 'y') + "\r\nz");
  // The 32767 y's and the CR make exactly 32768 bytes, the size of Buf, so a full first read
  // leaves the LF for the next. Counted twice, the pair would add an empty line and make three.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "z");
}

TEST(ReadTextLine, ReadErrorIsFatal) {
  TestDoor t;
  t.Write("x/dir", "a\r\n");
  // The open below still succeeds, so the failure comes up in Fill, at the first line asked for.
  t.Files->FailRead(t.DoorPath("x/dir"), 5);
  TextLines f;
  ASSERT_TRUE(OpenTextLines(t.D, f, t.DoorPath("x/dir")));
  std::string line;
  EXPECT_TRUE(t.Fatal([&] { ReadTextLine(t.D, f, line); }));
}

}  // namespace
}  // namespace pelko
