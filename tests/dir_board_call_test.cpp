// A whole remote call on a board made from a sysop's directories of real
// ZIP, LZH, 7z and ARC archives: the descriptions they carry listed, a
// re-scan's new file and a long name served by their 8.3 names with real
// rz, an upload received into the sysop's upload directory, and the
// sysop's directories left exactly as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "testing/pty_call.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using namespace pty_call;
using pelko::HaveCommand;
using pelko::RunShell;

// Keys are full paths and values whole contents, so comparing two maps catches a file added,
// removed, renamed or altered by one byte. Directories themselves and file times are not recorded.
std::map<fs::path, std::string> Snapshot(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path()] = ReadFileBytes(e.path());
  }
  return files;
}

TEST(DirBoardCall, ListDownloadAndUploadOnTheSysopsDirectories) {
  for (const char* tool : {"sz", "rz", "zip", "lha", "7zz", "arc"}) {
    if (!HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
  // not a string literal.
  char tmpl[] = "/tmp/pelko-areas-XXXXXX";
  const fs::path src = mkdtemp(tmpl);
  const fs::path games = src / "games", utils = src / "utils", make = src / "make";
  for (const fs::path& d : {games, utils, make}) fs::create_directories(d);
  WriteFile(make / "GAME.EXE", RandomBytes(40000, 5));
  // Each call overwrites FILE_ID.DIZ before packing, so the archives share one GAME.EXE but each
  // carries its own description. The command runs inside make, which is why the archive paths
  // start with ../games.
  auto pack = [&](const std::string& cmd, const std::string& diz) {
    WriteFile(make / "FILE_ID.DIZ", diz);
    ASSERT_TRUE(
        RunShell("cd '" + make.string() + "' && " + cmd + " GAME.EXE FILE_ID.DIZ >/dev/null"))
        << cmd;
  };
  pack("zip -q ../games/Tetris.zip", "Tetris clone for EGA\r\n");
  pack("lha aq ../games/chess.lzh", "Chess with an opening book\r\n");
  pack("7zz a -bd ../games/Doom.7z", "Doom episode one in 7z\r\n");
  pack("arc a ../games/OLD.ARC", "An old ARC of a game\r\n");
  const std::string long_bytes = RandomBytes(30000, 6);
  WriteFile(utils / "Read me first, please.txt", long_bytes);
  // The name holds spaces, so it is quoted to separate it from the description after it.
  WriteFile(utils / "DESCRIPT.ION", "\"Read me first, please.txt\" The long-named read-me\r\n");
  const fs::path incoming = src / "incoming";

  // The directories must be filled by now, because the board is made from them here. The upload
  // directory comes after the two areas, and its listing is read below as DIR3.
  RemoteCall call("--remote 19200 --reliable --areas " + games.string() + " " + utils.string() +
                  " --uploads " + incoming.string());
  ASSERT_FALSE(call.Config.empty());
  // The sysop's directories change after the board was made: a re-scan.
  fs::remove(games / "chess.lzh");
  // Packed after the board was made, so only the re-scan can bring this file into the listing.
  pack("zip -q ../games/NEWGAME.ZIP", "Brand new game, added later\r\n");
  ASSERT_TRUE(RunShell(std::string(PELKO_BOARDMAKER) + " " + call.Board.string() +
                       " --rescan >/dev/null 2>&1"));
  // Taken after the re-scan: an earlier snapshot would count the test's own removal of chess.lzh
  // and its new NEWGAME.ZIP as differences.
  const auto before = Snapshot(src);

  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("l *.* 1 2 ns\r");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  for (const char* text :
       {"TETRIS.ZIP", "Tetris clone for EGA", "DOOM.7Z", "Doom episode one in 7z", "OLD.ARC",
        "An old ARC of a game", "NEWGAME.ZIP", "Brand new game, added later", "README~1.TXT",
        "The long-named read-me"}) {
    EXPECT_THAT(call.Output, HasSubstr(text)) << text << "\n" << call.Output;
  }
  // Output is searched in the upper case the listing uses, as Tetris.zip shows up as TETRIS.ZIP.
  EXPECT_THAT(call.Output, Not(HasSubstr("CHESS.LZH")));

  call.Type("d newgame.zip readme~1.txt old.arc\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem download procedure now")) << call.Output;
  call.RunUntilDoorSpeaks({"rz", "-b"}, "Checking file transfer results ...");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  // The file was asked for as README~1.TXT but must hold the bytes written under the long name.
  EXPECT_EQ(ReadFileBytes(FindNoCase(call.CallerDir, "README~1.TXT")), long_bytes);
  EXPECT_EQ(ReadFileBytes(FindNoCase(call.CallerDir, "NEWGAME.ZIP")),
            ReadFileBytes(games / "NEWGAME.ZIP"));
  EXPECT_EQ(ReadFileBytes(FindNoCase(call.CallerDir, "OLD.ARC")), ReadFileBytes(games / "OLD.ARC"));

  const std::string upload = RandomBytes(25000, 8);
  // The file has to be in the caller's directory before sz is started on it. Its content is random
  // bytes, not a real ZIP.
  WriteFile(call.CallerDir / "MYFILE.ZIP", upload);
  call.Type("u myfile.zip\r");
  // The ruler marks where the description is asked for, so the next line typed is taken as the
  // description.
  ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Output;
  call.Type("A caller's own upload\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
  EXPECT_EQ(call.RunOnLine({"sz", "-b", "MYFILE.ZIP"}), 0);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);

  EXPECT_EQ(ReadFileBytes(FindNoCase(incoming, "MYFILE.ZIP")), upload);
  EXPECT_THAT(ReadFileBytes(call.Board / "pcb/dirs/DIR3"), HasSubstr("A caller's own upload"));
  auto after = Snapshot(src);
  // The upload is the one difference allowed. With it taken out, a stray file left in incoming
  // would still make the maps differ.
  after.erase(FindNoCase(incoming, "MYFILE.ZIP"));
  EXPECT_EQ(after, before) << "the sysop's directories are only read";
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing and failing the test.
  fs::remove_all(src, ec);
}

}  // namespace
