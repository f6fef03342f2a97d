// File name form, where a file lies, the security lists and the overwrite
// offer.
#include "files/file_checks.h"

#include <gmock/gmock.h>

#include "testing/test_door.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

// Exercises the name, search, security and overwrite checks against a TestDoor, which supplies a
// scratch directory tree, typed input and captured output. The fixtures set up the paths or
// passwords that their tests share, and the tests then write files or rule lists and compare
// results, returned directories and exact screen text. Take is called between steps so that each
// comparison covers only the output since the last one. In the expected text, marks such as <R>
// and <G> stand where the colour strings go.
TEST(ValidFileName, FormAndSeparators) {
  const std::pair<std::string, bool> cases[] = {
      {"README.TXT", true},
      {"TOOLONGNAME.TXT", false},
      {"A.TEXT", false},
      {"NAME", true},
      {"A.B.C", true},
      {"*.*", true},
      {"", true},
      {"  PAD.ZIP  ", true},
      {"NINECHARS", false},
      {"EIGHTCHR.ZIP", true},
      {".ZIP", true},
      // A separator of either kind would let the name leave its directory.
      {"..\\X", false},
      {"../X", false},
      {"A/B", false},
      {"C:\\X.ZIP", false},
      {"/ETC", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(ValidFileName(name), valid) << name;
  // Names read from DIR lines are tested by form only.
  EXPECT_TRUE(ValidFileNameForm("1/2"));
  // Eleven characters before the dot, so the form test alone turns it down.
  EXPECT_FALSE(ValidFileNameForm("TOOLONGNAME.TXT"));
}

// Gives each search area its own real directories, so the directory returned shows which list
// produced the hit.
class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Door& d = t.D;
    d.Board.UploadDir = t.DoorPath("up");  // no trailing separator: one is added
    d.Conf.ConfUploadDir = t.DoorPath("cup/");
    // Mixes blanks and commas as delimiters; the double comma yields an empty entry that the
    // search must step over to reach d3.
    d.Board.DownloadPaths = t.DoorPath("d1") + " " + t.DoorPath("d2/") + ",," + t.DoorPath("d3");
    d.Conf.ConfDownloadPaths = t.DoorPath("cd1") + ";" + t.DoorPath("cd2/");
    for (const char* dir : {"up", "cup", "d1", "d2", "d3", "cd1", "cd2"}) {
      std::filesystem::create_directories(t.Root / dir);
    }
  }
  std::string Find(const std::string& name, FileArea where, bool expect) {
    // Starts as junk so that an expected "" proves a failed search cleared it.
    std::string dir = "junk";
    EXPECT_EQ(FindFile(t.D, name, where, &dir), expect) << name << " " << static_cast<int>(where);
    return dir;
  }
  TestDoor t;
};

// The same name lies in d2, cd2 and cup in different letter case, so the test covers both the
// search order and matching without regard to case.
TEST_F(FindFileTest, SearchesInOrderAndReturnsTheDirectory) {
  t.Write("d2/Game.Zip", "x");
  t.Write("cd2/game.zip", "x");
  t.Write("cup/GAME.ZIP", "x");
  t.Write("up/only.up", "x");
  t.Write("cd1/Conf.Only", "x");
  // d1 lacks the file, so the second board path wins, ahead of the conference's cd2. Its own '/'
  // is kept and no backslash added.
  EXPECT_EQ(Find("GAME.ZIP", FileArea::kDownloads, true), t.DoorPath("d2/"));
  EXPECT_EQ(Find("GAME.ZIP", FileArea::kUploads, true), t.DoorPath("cup/"));
  // The copy in d2 would also do, but uploads are searched first.
  EXPECT_EQ(Find("GAME.ZIP", FileArea::kBoth, true), t.DoorPath("cup/"));
  // "up" was configured without a separator, so the result carries the added backslash.
  EXPECT_EQ(Find("ONLY.UP", FileArea::kBoth, true), t.DoorPath("up") + "\\");
  EXPECT_EQ(Find("ONLY.UP", FileArea::kDownloads, false), "");
  EXPECT_EQ(Find("CONF.ONLY", FileArea::kDownloads, true), t.DoorPath("cd1") + "\\");
  EXPECT_EQ(Find("CONF.ONLY", FileArea::kUploads, false), "");
  EXPECT_EQ(Find("NONE.ZIP", FileArea::kBoth, false), "");
}

TEST_F(FindFileTest, WildcardsAndPathsNeverSearch) {
  // These files really exist, so FILE*.ZIP and SUB/INNER.ZIP must fail because of their characters
  // and not for want of a file.
  t.Write("d1/FILE1.ZIP", "x");
  std::filesystem::create_directories(t.Root / "d1/sub");
  t.Write("d1/sub/inner.zip", "x");
  t.Write("secret", "x");  // beside the download directories, not in one
  for (const char* name : {"FILE*.ZIP", "FILE?.ZIP", "C:\\X.ZIP", "SUB\\INNER.ZIP", "SUB/INNER.ZIP",
                           "../SECRET", "..\\SECRET"}) {
    EXPECT_EQ(Find(name, FileArea::kBoth, false), "") << name;
  }
  // Directories never count as files.
  EXPECT_EQ(Find("SUB", FileArea::kDownloads, false), "");
  // ".." holds no wildcard or separator and passes FindFile's character check, so the refusal has
  // to come from FileExists.
  EXPECT_EQ(Find("..", FileArea::kDownloads, false), "");
}

class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.D.Board.FsecName = "FSEC";
    // Padded with blanks, and unlike any password in the rules, so the prompt appears unless a
    // test changes it.
    t.D.Exchange.Password = "MYPASS      ";
  }
  void Fsec(const std::string& text) { t.Write("main/fsec", text); }
  TestDoor t;
};

TEST_F(SecurityTest, LevelLinesApplyInTheirDirectoryOrEverywhere) {
  Fsec("C:\\FILES\\,*.EXE,50,\r\n");
  // One below the rule's 50. Only the first check meets both directory and pattern; the other two
  // match no rule and are allowed by default.
  t.D.User.Security = 49;
  EXPECT_FALSE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\FILES\\", "PKZ.EXE"));
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\OTHER\\", "PKZ.EXE"));
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\FILES\\", "PKZ.ZIP"));
  t.D.User.Security = 50;
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\FILES\\", "PKZ.EXE"));

  Fsec("c:\\files\t*.exe  50\r\n");  // lower case, no separator, other delimiters
  // The refusal shows that the line was read as the same rule, since an unmatched name would be
  // allowed.
  t.D.User.Security = 10;
  EXPECT_FALSE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\FILES\\", "PKZ.EXE"));

  Fsec(",*.EXE,50,\r\n");
  EXPECT_FALSE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\OTHER\\", "PKZ.EXE"));
  EXPECT_EQ(t.Take(), "");  // refused without a word
}

TEST_F(SecurityTest, OnlyTheFirstMatchingLineCounts) {
  // GAME.ZIP fits all three lines, but the first, at level 0, settles it before the 200 is seen.
  // GAME.ARC fits only the last and meets its 300.
  Fsec(",*.ZIP,0,\r\n,GAME.ZIP,200,\r\n,*.*,300,\r\n");
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\", "GAME.ZIP"));
  EXPECT_FALSE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\", "GAME.ARC"));
}

TEST_F(SecurityTest, PasswordAskedWithDotsAndCheckedUpperCased) {
  Fsec(",SECRET.ZIP,0,OpenUp\r\n");
  // Typed in lower case against OpenUp in the list: the comparison is exact, so both sides must
  // arrive in upper case.
  t.Types({"openup\r"});
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\", "SECRET.ZIP"));
  EXPECT_EQ(t.Take(),
            "<R>(<W>SECRET.ZIP<R>) is a secured file specification!\r\n"
            "Enter password for access (dots will echo)? <G>......\r\n");

  // A wrong answer gets one try: the message follows and the check returns false without asking
  // again.
  t.Types({"guess\r"});
  EXPECT_FALSE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\", "SECRET.ZIP"));
  EXPECT_EQ(t.Take(),
            "<R>(<W>SECRET.ZIP<R>) is a secured file specification!\r\n"
            "Enter password for access (dots will echo)? <G>.....\r\n"
            "<R>Wrong password entered!<G>\r\n");

  // A caller whose own password is the file's is not asked.
  t.D.Exchange.Password = " OPENUP ";
  // The blanks around the caller's password are trimmed before comparing, and the empty output
  // below proves that no prompt was shown.
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\", "SECRET.ZIP"));
  EXPECT_EQ(t.Take(), "");
}

TEST_F(SecurityTest, MissingListsAndMalformedLines) {
  // No FSEC: the door cannot decide, so it stops.
  EXPECT_TRUE(
      t.Fatal([&] { CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\", "A.ZIP"); }));
  EXPECT_THAT(t.Take(), HasSubstr("ERROR: Could not access file (fsec)"));
  // No UPSEC: every upload is allowed.
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kUploads, "C:\\X\\", "A.COM"));

  // Missing fields, extra commas, blank lines, an overlong line: none
  // crashes; a line whose pattern field is empty matches nothing.
  Fsec("\r\n,\r\n,,*.ZIP,900\r\n" + std::string(400, ',') +
       "\r\n,*.ARC\r\n,*.LZH,90,PW,EXTRA,,\r\n");
  // In ",,*.ZIP,900" the second field is empty, so *.ZIP lands in the level column and the line
  // restricts nothing.
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\", "A.ZIP"));
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\",
                                "A.ARC"));  // level 0, no password
  // Four fields are read from a line, so EXTRA and the commas after PW change nothing.
  EXPECT_FALSE(CheckFileSecurity(t.D, SecurityList::kDownloads, "C:\\X\\", "A.LZH"));
}

TEST_F(SecurityTest, RefusedUploadIsLogged) {
  t.Write("main/upsec", ",*.COM,110,\r\n");
  EXPECT_FALSE(CheckFileSecurity(t.D, SecurityList::kUploads, "C:\\UP\\", "VIRUS.COM"));
  // This upload matches no rule and must add nothing to the log, which is compared as a whole
  // below.
  EXPECT_TRUE(CheckFileSecurity(t.D, SecurityList::kUploads, "C:\\UP\\", "FINE.ZIP"));
  // The log names the rule's pattern, not the file VIRUS.COM.
  EXPECT_EQ(t.CallerLog(), LogLine("      Uploads Not Accepted on File Format (*.COM)"));
}

TEST(OfferOverwrite, OnlyForSysopLevelAndReportsEraseErrors) {
  TestDoor t;
  t.Write("up/old.zip", "old");
  const std::string path = t.DoorPath("up/OLD.ZIP");
  // One below the required 100: the offer is declined before anything is printed, so no typed
  // answer is needed.
  t.D.User.Security = 99;
  EXPECT_FALSE(OfferOverwrite(t.D, path));
  EXPECT_EQ(t.Take(), "");

  t.D.User.Security = 100;
  t.Types({"n\r"});
  EXPECT_FALSE(OfferOverwrite(t.D, path));
  EXPECT_EQ(t.Take(), "\r\n<C>(<W>" + path + "<C>) already exists on this system!\r\n" +
                          "<Y>Overwrite this file <Y>(Y/N, <cr>=Y)? <G>n\r\n\r\n");
  EXPECT_TRUE(std::filesystem::exists(t.Root / "up/old.zip"));

  // A bare Enter takes the prompt's default, which is yes, so the file is erased.
  t.Types({"\r"});
  EXPECT_TRUE(OfferOverwrite(t.D, path));
  EXPECT_EQ(t.Take(), "\r\n<C>(<W>" + path + "<C>) already exists on this system!\r\n" +
                          "<Y>Overwrite this file <Y>(Y/N, <cr>=Y)? <G>\r\n" + "<C>(<W>" + path +
                          "<C>) successfuly erased.<G>\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(t.Root / "up/old.zip"));

  // Something that cannot be erased: the two error lines and the DOS code.
  std::filesystem::create_directories(t.Root / "up/busy.zip");
  const std::string busy = t.DoorPath("up/BUSY.ZIP");
  t.Types({"y\r"});
  EXPECT_FALSE(OfferOverwrite(t.D, busy));
  // Kept in a variable so that a failed match can print the whole text.
  const std::string shown = t.Take();
  EXPECT_THAT(shown, HasSubstr("\r\n<R>ERROR: Could not erase (<W>" + busy +
                               "<R>)!\r\n"
                               "<R>DOS returned error code <W>5<G>\r\n"))
      << shown;
  // A file another node holds open: the erase fails with a sharing
  // violation and the file stays.
  t.Write("up/held.zip", "held");
  const std::string held = t.DoorPath("up/HELD.ZIP");
  // Makes the erase of this path fail with code 32, which must reach the screen unchanged.
  t.Files->FailErase(held, 32);
  t.Types({"y\r"});
  EXPECT_FALSE(OfferOverwrite(t.D, held));
  EXPECT_THAT(t.Take(), HasSubstr("<R>DOS returned error code <W>32<G>\r\n"));
  // OfferOverwrite returned false, and the old file must still be there to bear that out.
  EXPECT_TRUE(std::filesystem::exists(t.Root / "up/held.zip"));
}

}  // namespace
}  // namespace pelko
