// An archive's own description: the text rules on bytes, and the member
// found in real archives made by zip, lha, 7zz and arc.
#include "archive/file_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/arc_testing.h"
#include "testing/memory_file.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

using arctest::OnPath;
using arctest::RunCommand;
using Lines = std::vector<std::string>;

TEST(DizLines, TextRules) {
  // Bytes above 127 must come through DizLines unchanged, so this string is both the input and the
  // expected line.
  const std::string cp437 = "\xC9\xCD\xBB Box \xB0\xB1\xB2";
  struct Case {
    const char* What;
    std::string Text;
    Lines Want;
  } cases[] = {
      {"CR LF, LF and CR end lines", "one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
      {"ANSI colours and control bytes go",
       "\x1b[1;33mBright\x1b[0m\x07 ti\x01tle\x7F",
       {"Bright title"}},
      {"tabs become blanks to the next stop", "a\tb", {"a       b"}},
      {"code page 437 stays", cp437, {cp437}},
      {"Ctrl-Z ends the text", "shown\r\n\x1AHidden", {"shown"}},
      {"blank lines around go, inside stay", "\r\n  \r\nA\r\n\r\nB  \r\n\r\n", {"A", "", "B"}},
      {"a line is cut to 45", std::string(50, 'x'), {std::string(45, 'x')}},
      {"nothing but blanks", " \r\n\t\r\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DizLines(c.Text), c.Want) << c.What;

  std::string many;
  for (int i = 1; i <= 14; ++i) many += "line " + std::to_string(i) + "\r\n";
  const Lines got = DizLines(many);
  // An assertion that stops the test here, because back() on an empty result would be undefined.
  ASSERT_EQ(got.size(), kDizMaxLines);
  EXPECT_EQ(got.back(), "line 11");
}

// Archives made by the real tools in a fresh directory.
struct RealArchives : ::testing::Test {
  TempDir dir;
  /// Packs the files (already in dir) with tool into name; false when the
  /// tool is missing or fails.
  bool Pack(const std::string& tool, const std::string& name, const std::string& files) {
    std::string cmd;
    if (tool == "zip") cmd = "zip -q " + name + " " + files;
    if (tool == "lha") cmd = "lha aq " + name + " " + files;
    if (tool == "7zz") cmd = "7zz a -bd " + name + " " + files;
    if (tool == "arc") cmd = "arc a " + name + " " + files;
    std::string out;
    // The tool is looked up before the shell runs, so a missing one gives false without a command
    // being tried. Names are relative to dir, which is why the command changes into it first.
    return OnPath(tool) && RunCommand("cd '" + dir.Path + "' && " + cmd + " 2>&1", &out);
  }
  // The archive is loaded whole into a MemoryFile, so ReadFileIdDiz gets it through the File
  // interface as it would a file on disk. The lines returned are copies and outlive f.
  Lines Read(const std::string& name) {
    MemoryFile f(dir.Get(name));
    return ReadFileIdDiz(f);
  }
};

TEST_F(RealArchives, EveryFormatGivesItsFileIdDiz) {
  // The colour sequences and the Ctrl-Z must be gone from the result, which leaves exactly the two
  // lines in want.
  dir.Put("FILE_ID.DIZ", "\x1b[1mSUPER TOOL v2\x1b[0m\r\nDoes everything.\r\n\x1A");
  dir.Put("DESC.SDI", "The other description\r\n");
  // A member that is no description, so the search has to step over its data to reach the ones
  // after it.
  dir.Put("TOOL.EXE", std::string(3000, 'T'));
  dir.Put("sub/FILE_ID.DIZ", "A part's own description\r\n");
  dir.Put("ONLYSDI/DESC.SDI", "Only a DESC.SDI\r\n");
  const Lines want = {"SUPER TOOL v2", "Does everything."};
  // The tool's name serves as the extension too, as in BOTH.lha; the format is found from the
  // bytes, since ReadFileIdDiz is never given a name.
  for (const char* tool : {"zip", "lha", "7zz", "arc"}) {
    const std::string ext = std::string(".") + tool;
    // DESC.SDI first in the archive: FILE_ID.DIZ still wins.
    if (!Pack(tool, std::string("BOTH") + ext, "DESC.SDI TOOL.EXE FILE_ID.DIZ")) {
      // A missing tool fails the test here instead of skipping it, but the remaining tools still
      // get their turn.
      ADD_FAILURE() << tool << " could not pack";
      continue;
    }
    EXPECT_EQ(Read(std::string("BOTH") + ext), want) << tool;
    // For arc the outcome of this packing does not matter, as its SDI archive is never read.
    ASSERT_TRUE(Pack(tool, std::string("SDI") + ext, "TOOL.EXE ONLYSDI/DESC.SDI") ||
                std::string(tool) == "arc");
    if (std::string(tool) != "arc") {
      // arc keeps no folders; for the others a folder's description is
      // not the archive's.
      EXPECT_EQ(Read(std::string("SDI") + ext), Lines{}) << tool;
      // The stored path is compared whole, so sub/FILE_ID.DIZ does not match FILE_ID.DIZ and the
      // result is empty.
      ASSERT_TRUE(Pack(tool, std::string("NESTED") + ext, "TOOL.EXE sub/FILE_ID.DIZ"));
      EXPECT_EQ(Read(std::string("NESTED") + ext), Lines{}) << tool;
    }
    // With no FILE_ID.DIZ to be found, the search runs to the archive's end and falls back on the
    // DESC.SDI text it kept.
    ASSERT_TRUE(Pack(tool, std::string("PLAIN") + ext, "TOOL.EXE DESC.SDI"));
    EXPECT_EQ(Read(std::string("PLAIN") + ext), Lines{"The other description"}) << tool;
  }
}

TEST_F(RealArchives, DamagedOrLockedArchivesAndOtherFilesGiveNothing) {
  if (!OnPath("zip") || !OnPath("arc")) GTEST_SKIP() << "zip or arc is not installed";
  dir.Put("FILE_ID.DIZ", "A description\r\n");
  ASSERT_TRUE(Pack("zip", "GOOD.ZIP", "FILE_ID.DIZ"));
  ASSERT_TRUE(Pack("arc", "GOOD.ARC", "FILE_ID.DIZ"));
  std::string out;
  // The member's name stays readable in an encrypted ZIP, so it is found but passed over for its
  // Encrypted flag.
  ASSERT_TRUE(RunCommand("cd '" + dir.Path + "' && zip -q -P secret LOCKED.ZIP FILE_ID.DIZ", &out));
  const std::string zip = dir.Get("GOOD.ZIP"), arc = dir.Get("GOOD.ARC");
  // The cases leave ReadFileIdDiz at different points: the empty file at the first read, the text
  // file at the check of its leading bytes, the ARC ones inside ArcDiz. Half a ZIP has lost the
  // central directory at its end, which libzip needs to open it.
  struct Case {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"encrypted", dir.Get("LOCKED.ZIP")},
      {"a ZIP cut short", zip.substr(0, zip.size() / 2)},
      {"an ARC cut short", arc.substr(0, arc.size() - 5)},
      {"an ARC of one byte", "\x1A"},
      {"a text file", "FILE_ID.DIZ is mentioned here\r\n"},
      {"an empty file", ""},
  };
  for (const Case& c : cases) {
    MemoryFile f(c.Bytes);
    EXPECT_EQ(ReadFileIdDiz(f), Lines{}) << c.What;
  }
  // The uncut ARC still gives its line, so the empty result for the shortened one comes from the
  // cut and not from the packing.
  EXPECT_EQ(Read("GOOD.ARC"), Lines{"A description"});
}

}  // namespace
}  // namespace pelko
