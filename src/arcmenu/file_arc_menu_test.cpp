// The File & ARC submenu on a door: its box, prompts, refusals and how it
// keeps the chosen archive and the temporary ARC.
#include "arcmenu/file_arc_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/arc_testing.h"
#include "testing/test_door.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

using arctest::EndMark;
using arctest::Entry;

// Expert mode is on, so FileArcMenu prints an empty line before its prompt and not the whole box,
// which keeps the expected texts short. Both security levels are 10, so a test can refuse D and E
// together by lowering the caller's level.
struct MenuDoor : TestDoor {
  MenuDoor() {
    D.Board.FsecName = "FSEC";
    Write("main/FSEC", "");
    D.Board.DownloadPaths = DoorPath("dl/");
    D.Board.DirCount = 3;
    D.Board.DownloadSecurity = 10;
    D.Config.TempArcName = DoorPath("work/PELKOTMP.ARC");
    D.Config.ExtractSecurityLevel = 10;
    std::filesystem::create_directories(Root / "work");
    D.Exchange.EightBit = true;
    D.Call.ExpertMode = true;
    Write("dl/SRC.ARC",
          Entry(2, "A.TXT", "aaa", "aaa") + Entry(2, "B.TXT", "bb", "bb") + EndMark());
  }
};

// This is the prompt while no archive is chosen; with one chosen it begins with Arc: and follows a
// line naming the archive. The 3 is DirCount plus the conference's own count, which adds nothing
// here.
const std::string kPrompt = "<Y>View: (1 - 3), (S), (V), (R), (E), (D), (L)? <G>";

TEST(FileArcMenu, BoxInCodePage437) {
  MenuDoor t;
  // The colours on blue get marks of their own, so the test can tell them from the plain yellow
  // that ends each line.
  t.D.Colors.ColorYellowOnBlue = "{Y}";
  t.D.Colors.ColorCyanOnBlue = "{C}";
  t.D.Colors.ColorWhiteOnBlue = "{W}";
  DrawFileArcBox(t.D);
  const std::string v = "\xB3";
  // The bottom rule has no tee and is 52 wide, which equals 30 + 1 + 21 in the top one.
  const std::string h30(30, '\xC4'), h21(21, '\xC4');
  EXPECT_EQ(t.Take(),
            "{Y}\xDA" + h30 + "\xC2" + h21 +
                "\xBF<Y>\r\n"
                "{Y}" +
                v + "{W} Pelko File Dir & Arc Submenu {Y}" + v + " H{C})elp with commands {Y}" + v +
                "<Y>\r\n"
                "{Y}\xC3" +
                h30 + "\xC1" + h21 +
                "\xB4<Y>\r\n"
                "{Y}" +
                v + " D{C})ownload a file            {Y}<cr>{C} Back to Main Menu{Y} " + v +
                "<Y>\r\n"
                "{Y}" +
                v + " #{C} = view DIRectory #        {Y}L{C})ist file directories{Y} " + v +
                "<Y>\r\n"
                "{Y}" +
                v + "              X{C})pert mode (menu toggle)            {Y} " + v +
                "<Y>\r\n"
                "{Y}" +
                v + "  " + std::string(15, '\xC4') + "( {W}ARC Functions{Y} )" +
                std::string(16, '\xC4') + "  " + v +
                "<Y>\r\n"
                "{Y}" +
                v + " E{C})xtract files to Temp ARC  {Y}V{C})erbose ARC listing  {Y} " + v +
                "<Y>\r\n"
                "{Y}" +
                v + " R{C})ead file in selected ARC  {Y}D{C})ownload selected ARC{Y} " + v +
                "<Y>\r\n"
                "{Y}" +
                v + "                 S{C})elect (new) ARC                 {Y} " + v +
                "<Y>\r\n"
                "{Y}\xC0" +
                std::string(52, '\xC4') + "\xD9<Y>\r\n");
}

TEST(FileArcMenu, NumbersRefusalsAndEmptyAnswer) {
  MenuDoor t;
  // Level 5 is below the 10 that both D and E ask for.
  t.D.User.Security = 5;
  t.Types({"\r"});
  // 0 and 4 lie just outside the range 1 to 3. The unknown q stands last because an invalid entry
  // clears rest, and anything after it would be lost.
  std::string rest = "0 4 d e q";
  FileArcMenu(t.D, rest);
  EXPECT_EQ(t.Take(),
            "\r\nDirectory (0) does not exist!\r\n"
            "\r\nDirectory (4) does not exist!\r\n"
            "\r\n<R>(D) Menu Selection is not available.<G>\r\n"
            "\r\n<R>(E) Menu Selection is not available.<G>\r\n"
            "\r\n<R>Invalid Entry!  Please try again ...<G>\r\n"
            "\r\n" +
                kPrompt + "\r\n");
  // Only the two refusals are logged; wrong directory numbers and invalid entries are shown to the
  // caller alone.
  EXPECT_EQ(t.CallerLog(), LogLine("      (D) Menu Selection is not available.") +
                               LogLine("      (E) Menu Selection is not available."));
}

TEST(FileArcMenu, SevenBitCallerCannotDownload) {
  MenuDoor t;
  t.D.Exchange.EightBit = false;
  t.Types({"\r"});
  std::string rest = "d src.arc";
  FileArcMenu(t.D, rest);
  const std::string text = "7-E-1 Operation in Effect.  No file transfers available!";
  // Only the start is compared, the text with a line end on each side (2 + 2 characters). The
  // refusal does not clear rest, so src.arc is still taken up after it.
  EXPECT_EQ(t.Take().substr(0, text.size() + 4), "\r\n" + text + "\r\n");
  EXPECT_EQ(t.CallerLog(), LogLine("      " + text));
}

TEST(FileArcMenu, SelectListsOnceThenCopyAndTempArcKept) {
  MenuDoor t;
  // S lists the archive; the same S again does not; V asks nothing.
  t.Types({"s src\r", "s src\r", "v\r", "e a.txt\r", "e\r", "\r"});
  std::string rest;
  FileArcMenu(t.D, rest);
  const std::string shown = t.Take();
  auto count = [&shown](const std::string& s) {
    int n = 0;
    for (size_t at = shown.find(s); at != std::string::npos; at = shown.find(s, at + 1)) ++n;
    return n;
  };
  // Listed by S (first choice), not by the second S, then by V.
  EXPECT_EQ(count("Archive: SRC.ARC"), 2) << shown;
  // Only the two S commands go through the archive question; V and E find an archive already
  // chosen and skip it.
  EXPECT_EQ(count("Verifying ARC file name."), 2) << shown;
  EXPECT_THAT(shown, HasSubstr("<C>Copying A.TXT<G>"));
  EXPECT_THAT(shown, Not(HasSubstr("<C>Copying B.TXT<G>")));
  // After the copy the temporary ARC is the chosen one; E on it does nothing.
  EXPECT_THAT(shown, HasSubstr("<G>Selected ARC file is (<W>PELKOTMP.ARC<G>)\r\n"
                               "<Y>Arc: (1 - 3), (S), (V), (R), (E), (D), (L)? <G>"));
  // The first copy runs before TempArcReady is set, and the second E returns at the name
  // comparison, ahead of the question.
  EXPECT_THAT(shown, Not(HasSubstr("already exists")));
  // The Selection ends with the menu, so this flag in Call is what carries the temporary ARC to
  // the next visit.
  EXPECT_TRUE(t.D.Call.TempArcReady);
  EXPECT_EQ(ReadFileBytes(t.Root / "work/PELKOTMP.ARC"),
            Entry(2, "A.TXT", "aaa", "aaa") + EndMark());
}

TEST(FileArcMenu, SecondCopyAsksBeforeOverwriting) {
  MenuDoor t;
  // The flag, and not the file on disk, makes E ask, so the test sets both by hand.
  t.D.Call.TempArcReady = true;
  t.Write("work/PELKOTMP.ARC", "old");
  t.Types({"n\r", "\r"});
  // As rest is not empty, the menu does not start with the temporary ARC chosen. If it did, E
  // would return without asking; here src answers the archive question first.
  std::string rest = "e src *.txt";
  FileArcMenu(t.D, rest);
  const std::string shown = t.Take();
  EXPECT_THAT(shown, HasSubstr("\r\n<W>PELKOTMP.ARC<C> already exists.  Overwrite <W>PELKOTMP.ARC "
                               "<Y>(Y/N, <cr>=Y)? <G>n\r\n"))
      << shown;
  // The answer n returns before ArcCopy is called, so the old bytes stay.
  EXPECT_EQ(ReadFileBytes(t.Root / "work/PELKOTMP.ARC"), "old");
  // Entering with nothing typed starts with the temporary ARC chosen.
  t.Types({"\r"});
  rest.clear();
  FileArcMenu(t.D, rest);
  EXPECT_THAT(t.Take(), HasSubstr("Selected ARC file is (<W>PELKOTMP.ARC<G>)"));
}

}  // namespace
}  // namespace pelko
