// Boards made from a sysop's directories, by the board maker run as a
// program on real archives, and their re-scans.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/arc_testing.h"
#include "testing/test_platform.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

namespace fs = std::filesystem;
using arctest::OnPath;
using arctest::RunCommand;

// Runs the board maker as a separate process on a temporary tree and checks its exit code, its
// printed text and the files it leaves. Make starts the program and collects its output in out,
// which each further run overwrites; Pack builds the archives to be listed; Link reads back where
// a board link points. The first test is one long story: it makes a board, edits it by hand,
// re-scans it and then takes an area away, so its steps depend on their order. The second goes
// through command lines that must be refused.
struct DirBoard : ::testing::Test {
  TempDir dir;
  std::string board = dir.At("board");
  std::string out;  // what the last run printed, both streams

  // Returns the exit code, or -1 when the program did not end by itself, for instance through a
  // signal. The arguments pass through the shell unquoted, so a space in a path would split it in
  // two.
  int Make(const std::string& args) {
    const std::string cmd = std::string(PELKO_BOARDMAKER) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    out.clear();
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the program to end and gives a wait status, not an exit code, hence the
    // macros below.
    const int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Packs files of dir's "make" folder into an archive of an area.
  void Pack(const std::string& cmd, const std::string& files) {
    // The cd makes the tools store bare file names, and makes the archive path in cmd relative to
    // "make". An ASSERT in a helper leaves just the helper; the test itself goes on.
    std::string got;
    ASSERT_TRUE(RunCommand("cd '" + dir.At("make") + "' && " + cmd + " " + files + " 2>&1", &got))
        << got;
  }
  // Gives the link's text as stored, one level deep, so the checks see exactly what was written.
  // It throws if the name is not a link.
  std::string Link(const std::string& name) {
    return fs::read_symlink(board + "/files/" + name).string();
  }
};

TEST_F(DirBoard, MadeFromArchivesAndListsThenRescanKeepsDescriptions) {
  for (const char* t : {"zip", "lha", "7zz", "arc"}) {
    if (!OnPath(t)) GTEST_SKIP() << t << " is not installed";
  }
  dir.Put("make/FILE_ID.DIZ", "Tetris clone\r\nfor EGA and VGA\r\n");
  dir.Put("make/GAME.EXE", std::string(2000, 'G'));
  const std::string games = dir.At("src/games"), utils = dir.At("src/utils");
  fs::create_directories(games);
  Pack("zip -q ../src/games/Tetris.zip", "GAME.EXE FILE_ID.DIZ");
  Pack("lha aq ../src/games/chess.lzh", "GAME.EXE FILE_ID.DIZ");
  Pack("7zz a -bd ../src/games/Doom.7z", "GAME.EXE FILE_ID.DIZ");
  Pack("arc a ../src/games/OLD.ARC", "GAME.EXE FILE_ID.DIZ");
  dir.Put("src/games/.hidden", "not for callers");
  dir.Put("src/games/sub/DEEP.TXT", "a folder below an area is no part of it");
  // A link that leads out of the areas must be reported and left out, while ALIAS.TXT below, which
  // stays within its area, is listed.
  ASSERT_EQ(symlink("/etc/hostname", dir.At("src/games/OUTSIDE.TXT").c_str()), 0);
  dir.Put("src/utils/readme.txt", "read me");
  dir.Put("src/utils/README.TXT", "another read me, same DOS name");
  dir.Put("src/utils/A very long name.txt", "long");
  dir.Put("src/utils/NOTES.DOC", "notes");
  dir.Put("src/utils/BLANK.DAT", "no description anywhere");
  // The doubled backslash puts a literal backslash and n into the file; the listing must turn them
  // into a continuation line. The quotes hold together a name with spaces.
  dir.Put("src/utils/DESCRIPT.ION",
          "readme.txt Read this first\r\n\"A very long name.txt\" Long one\\nsecond line\r\n");
  dir.Put("src/utils/files.bbs",
          "NOTES.DOC   1234  01-02-93  Notes from files.bbs\r\n   | more notes\r\n"
          "README.TXT  Not used: DESCRIPT.ION comes first\r\n");
  ASSERT_EQ(symlink("readme.txt", dir.At("src/utils/ALIAS.TXT").c_str()), 0);

  const std::string uploads = dir.At("incoming");
  ASSERT_EQ(Make(board + " --areas " + games + " " + utils + " --uploads " + uploads), 0) << out;
  // The DOS name is upper-cased without its spaces, cut to six characters and numbered:
  // AVERYLONGNAME gives AVERYL~1.
  EXPECT_THAT(out, HasSubstr("A very long name.txt is listed as AVERYL~1.TXT")) << out;
  EXPECT_THAT(out, HasSubstr("OUTSIDE.TXT (a link to a file outside the board's areas)")) << out;

  const std::string dir1 = dir.Get("board/pcb/dirs/DIR1");
  for (const char* name : {"CHESS.LZH", "DOOM.7Z", "OLD.ARC", "TETRIS.ZIP"}) {
    // Names are padded to 12 columns, the length of a full 8.3 name: CHESS.LZH gets three spaces.
    const std::string line = std::string(name) + std::string(12 - std::strlen(name), ' ');
    EXPECT_THAT(dir1, HasSubstr(line)) << name << "\n" << dir1;
  }
  EXPECT_THAT(dir1,
              HasSubstr("  Tetris clone\r\n" + std::string(31, ' ') + "| for EGA and VGA\r\n"))
      << dir1;
  // Name 12, size 9, two spaces and date 8 make 31 columns; two more spaces put the description at
  // 33. The first description found belongs to CHESS.LZH, so that file is listed ahead of the
  // other three.
  EXPECT_EQ(dir1.find("Tetris clone"), dir1.find("CHESS.LZH") + 33) << dir1;
  for (const char* hidden : {"HIDDEN", "DEEP", "OUTSIDE", "SUB"}) {
    EXPECT_THAT(dir1, Not(HasSubstr(hidden))) << hidden;
  }
  const std::string dir2 = dir.Get("board/pcb/dirs/DIR2");
  EXPECT_THAT(dir2, HasSubstr("AVERYL~1.TXT        4  ")) << dir2;
  EXPECT_THAT(dir2, HasSubstr("Long one\r\n" + std::string(31, ' ') + "| second line\r\n"));
  EXPECT_THAT(dir2,
              HasSubstr("Notes from files.bbs\r\n" + std::string(31, ' ') + "| more notes\r\n"));
  EXPECT_THAT(dir2, HasSubstr("README.TXT         30  "));
  // Both readme files want the same DOS name. The 30-byte README.TXT keeps it and the 7-byte
  // readme.txt gets the number.
  EXPECT_THAT(dir2, HasSubstr("README~1.TXT        7  "));
  EXPECT_THAT(dir2, HasSubstr("Read this first"));
  EXPECT_THAT(dir2, HasSubstr("ALIAS.TXT"));
  const size_t blank = dir2.find("BLANK.DAT");
  ASSERT_NE(blank, std::string::npos);
  // Without a description the line ends right after the date, at column 31, with no trailing
  // spaces.
  EXPECT_EQ(dir2.substr(blank + 12 + 19, 2), "\r\n") << dir2;
  EXPECT_THAT(dir2, Not(HasSubstr("DESCRIPT")));
  // The uploads area comes after the two given areas and starts with a heading alone.
  EXPECT_EQ(dir.Get("board/pcb/dirs/DIR3"), "Uploads\r\n-------\r\n");

  // Each listed name is a link to the sysop's file; uploads go to theirs.
  EXPECT_EQ(Link("AVERYL~1.TXT"), utils + "/A very long name.txt");
  EXPECT_EQ(Link("TETRIS.ZIP"), games + "/Tetris.zip");
  EXPECT_EQ(fs::read_symlink(board + "/up").string(), uploads);
  const std::string dat = dir.Get("board/pcb/main/PCBOARD.DAT");
  for (const char* item :
       {"\r\nC:\\UP\\\r\nC:\\PCB\\DIRS\\\r\n", "\r\nC:\\PELKO\\WORK\\ C:\\FILES\\ C:\\UP\\\r\n"}) {
    EXPECT_THAT(dat, HasSubstr(item)) << item;
  }
  EXPECT_THAT(dat, Not(HasSubstr(games))) << "the areas are reached through links only";

  // The sysop edits a description; a file goes, one comes, one changes.
  std::string edited = dir1;
  // All four archives carry the same description, so the search starts at the TETRIS.ZIP line to
  // edit the right one.
  const size_t at = edited.find("Tetris clone", edited.find("TETRIS.ZIP"));
  edited.replace(at, 12, "The sysop's own words");
  edited += "HANDMADE.ZIP    100  01-01-99  A line the sysop wrote\r\n";
  dir.Put("board/pcb/dirs/DIR1", edited);
  fs::remove(games + "/chess.lzh");
  dir.Put("make/FILE_ID.DIZ", "Brand new\r\n");
  Pack("zip -q ../src/games/NEW.ZIP", "FILE_ID.DIZ");
  dir.Put("src/utils/readme.txt", "read me, now longer");
  struct stat before;
  ASSERT_EQ(stat(dir.At("board/pcb/dirs/DIR3").c_str(), &before), 0);

  ASSERT_EQ(Make(board + " --rescan"), 0) << out;
  EXPECT_THAT(out, HasSubstr("DIR1 " + games + ": 1 added, 1 dropped, 0 changed")) << out;
  // Two changes from one edit: ALIAS.TXT links to readme.txt and takes on its new size as well.
  EXPECT_THAT(out, HasSubstr("DIR2 " + utils + ": 0 added, 0 dropped, 2 changed"));
  const std::string re1 = dir.Get("board/pcb/dirs/DIR1");
  const size_t chess = edited.find("CHESS.LZH");
  const size_t after_chess = edited.find("DOOM.7Z");
  // Cutting up to DOOM.7Z removes the CHESS.LZH line together with its continuation line. All
  // else, the edited words and the handmade line included, must survive byte for byte.
  std::string want = edited.substr(0, chess) + edited.substr(after_chess);
  EXPECT_EQ(re1.substr(0, want.size()), want) << re1;
  EXPECT_EQ(re1.substr(want.size(), 13), "NEW.ZIP      ");
  // The new file's line goes at the very end; skipping 31 columns avoids depending on its size and
  // date.
  EXPECT_EQ(re1.substr(want.size() + 31), "  Brand new\r\n");
  // Asks about the link itself, since a test that follows links would also say no for a leftover
  // link to the deleted file.
  EXPECT_FALSE(fs::is_symlink(board + "/files/CHESS.LZH"));
  EXPECT_EQ(Link("NEW.ZIP"), games + "/NEW.ZIP");
  const std::string re2 = dir.Get("board/pcb/dirs/DIR2");
  EXPECT_THAT(re2, HasSubstr("README~1.TXT       19  ")) << re2;
  // The size went from 7 to 19 within its fixed column, so lines rewritten in place leave the
  // length as it was.
  EXPECT_EQ(re2.size(), dir2.size());

  // Nothing changed: nothing written.
  ASSERT_EQ(Make(board + " --rescan"), 0) << out;
  EXPECT_THAT(out, Not(HasSubstr(" added, "))) << out;
  EXPECT_EQ(dir.Get("board/pcb/dirs/DIR1"), re1);
  struct stat after;
  ASSERT_EQ(stat(dir.At("board/pcb/dirs/DIR3").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // An area that cannot be read, or is suddenly empty (a disk not
  // mounted), keeps its DIR file.
  fs::rename(utils, dir.At("src/utils-away"));
  EXPECT_EQ(Make(board + " --rescan"), 1) << out;
  EXPECT_THAT(out, HasSubstr("DIR2: cannot read " + utils)) << out;
  EXPECT_EQ(dir.Get("board/pcb/dirs/DIR2"), re2);
  fs::create_directories(utils);
  EXPECT_EQ(Make(board + " --rescan"), 1) << out;
  EXPECT_THAT(out, HasSubstr("DIR2: " + utils + " holds no files now")) << out;
  EXPECT_EQ(dir.Get("board/pcb/dirs/DIR2"), re2);
  // With the area's scan cache gone, the same empty directory no longer makes the re-scan fail.
  fs::remove(board + "/pelko/scan/AREA2");
  EXPECT_EQ(Make(board + " --rescan"), 0) << out;
}

TEST_F(DirBoard, RefusesWhatWouldBreakTheBoardOrTheSysopsFiles) {
  dir.Put("area/A.TXT", "a");
  dir.Put("full/X", "x");
  const std::string area = dir.At("area");
  struct Case {
    // Args is the command line after the program name; Says is a part of the message that shows it
    // was refused for the intended reason.
    std::string Args, Says;
  } cases[] = {
      {board + " --areas " + dir.At("nowhere"), "no such directory: "},
      {board + " --areas " + area + " --uploads " + area, "is a file area"},
      {board + " --areas " + area + " " + area, "is named twice"},
      {dir.At("full") + " --areas " + area, "is not empty"},
      {board + " --rescan", "is not a board made from directories"},
      {board + " --uploads " + area, "--uploads goes with --areas"},
      {board + " --areas " + board, "lies in the board's own folder"},
      {board + " --areas", "--areas needs at least one directory"},
  };
  // Most cases share one board path, so a refusal must not leave files there that would change the
  // answer to a later case.
  for (const Case& c : cases) {
    EXPECT_NE(Make(c.Args), 0) << c.Args;
    EXPECT_THAT(out, HasSubstr(c.Says)) << c.Args << ": " << out;
  }
  std::string many;
  // Makes a0 to a98, one directory more than the limit of 98. They are empty, yet each counts as
  // an area.
  for (int i = 0; i < 99; ++i) {
    fs::create_directories(dir.At("root/a" + std::to_string(i)));
  }
  EXPECT_EQ(Make(board + " --area-root " + dir.At("root")), 2);
  EXPECT_THAT(out, HasSubstr("99 file areas; the door numbers at most 98")) << out;
}

}  // namespace
}  // namespace pelko
