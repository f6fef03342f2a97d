/*
 * Checks the three things the transfer commands rely on: how one result line is split into fields,
 * how a whole DSZLOG is handed over, and when it is emptied. Parsing is tested on plain strings
 * without a board. Reading and clearing use a TransferDoor that has DSZLOG switched on and, where
 * needed, filled beforehand.
 */
#include "transfer/dsz_log.h"

#include <gtest/gtest.h>

#include "transfer/transfer_testing.h"

namespace pelko {
namespace {

using transfer_testing::TransferDoor;

TEST(ParseDszLogLine, ReadsTheFieldsOfDszLines) {
  // Each case gives a line and the fields expected from it; fields beyond the end of a short line
  // come back as 0 or empty.
  struct Case {
    const char* Line;
    char Letter;
    double Bytes;
    int Cps, Errors;
    const char* Name;
    const char* Remark;
  } cases[] = {
      {"Z 2048 2400 bps 240 cps 0 errors 5 1024 C:\\FILES\\A.ZIP 1234", 'Z', 2048, 240, 0, "A.ZIP",
       "1234"},
      {"z  46532  2400 bps  233 cps   3 errors     0 1024 /srv/up/b.zip", 'Z', 46532, 233, 3,
       "B.ZIP", ""},
      {"E 100 2400 bps 10 cps 9 errors 0 1024 D:/X/Y.ARC", 'E', 100, 10, 9, "Y.ARC", ""},
      {"L 100 2400 bps 10 cps 1 errors 0 1024 A:NAME.ZIP", 'L', 100, 10, 1, "NAME.ZIP", ""},
      {"Z 2048 2400 bps 240", 'Z', 2048, 240, 0, "", ""},
      {"", 0, 0, 0, 0, "", ""},
      // Junk numbers read as 0; counts too big for 16 bits are held at the
      // largest; a byte count that overflows a real reads as 0.
      {"Z 12x 2400 bps 9q cps - errors 0 1024 A.ZIP", 'Z', 0, 0, 0, "A.ZIP", ""},
      {"Z 1e999 2400 bps 4000000 cps -99999 errors 0 1024 A.ZIP", 'Z', 0, 32767, -32768, "A.ZIP",
       ""},
      {"S 99999999999 2400 bps 1 cps 1 errors 0 1024 A.ZIP", 'S', 99999999999.0, 1, 1, "A.ZIP", ""},
      // Commas and semicolons give empty words of their own.
      {"R,10,2400,bps,5,cps,0,errors,0,1024,C:\\UP\\N.TXT", 'R', 10, 5, 0, "N.TXT", ""},
      {"E 1 2 bps 3 cps 4 errors 0 1024 C:\\UP\\..", 'E', 1, 3, 4, "..", ""},
  };
  // The line is printed with every mismatch, because all cases share the same assertions.
  for (const Case& c : cases) {
    const DszResult r = ParseDszLogLine(c.Line);
    EXPECT_EQ(r.Letter, c.Letter) << c.Line;
    EXPECT_EQ(r.Bytes, c.Bytes) << c.Line;
    EXPECT_EQ(r.Cps, c.Cps) << c.Line;
    EXPECT_EQ(r.Errors, c.Errors) << c.Line;
    EXPECT_EQ(r.FileName, c.Name) << c.Line;
    EXPECT_EQ(r.Remark, c.Remark) << c.Line;
  }
}

TEST(ParseDszLogLine, NamesThatAreNoFileNameAreNotUsable) {
  EXPECT_TRUE(UsableResultName("A.ZIP"));
  // Only the exact names "." and ".." are refused; leading dots alone do no harm.
  EXPECT_TRUE(UsableResultName("...X"));
  for (const char* n : {"", ".", ".."}) EXPECT_FALSE(UsableResultName(n)) << n;
  // Everything up to the last separator is removed, so a path that ends in one leaves an empty
  // name.
  EXPECT_EQ(ParseDszLogLine("Z 1 2 bps 3 cps 0 errors 0 1024 C:\\UP\\").FileName, "");
  EXPECT_EQ(ParseDszLogLine("Z 1 2 bps 3 cps 0 errors 0 1024 /up/.").FileName, ".");
}

TEST(ReadDszLog, HandsOverEveryLineAndAnEmptyFileAsOne) {
  TransferDoor t;
  t.UseDszLog();
  std::vector<DszResult> got;
  // Results are appended, so got has to be cleared between readings.
  auto collect = [&](const DszResult& r) { got.push_back(r); };

  // A file that does not open gives false without calling the handler or printing a line end.
  EXPECT_FALSE(ReadDszLog(t.D, collect));  // not there
  EXPECT_TRUE(got.empty());

  t.WriteDszLog("");
  EXPECT_TRUE(ReadDszLog(t.D, collect));
  // The single empty line is parsed like any other and gives letter 0, which the commands treat as
  // a failed transfer.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Letter, 0);
  EXPECT_EQ(got[0].FileName, "");

  got.clear();
  t.WriteDszLog(
      "Z 10 2400 bps 5 cps 0 errors 0 1024 /X/A.ZIP\r\nE 3 2400 bps 1 cps 2 errors 0 1024 "
      "/X/B.ZIP\r\n");
  EXPECT_TRUE(ReadDszLog(t.D, collect));
  // The line end after the last result does not produce a further, empty one.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].FileName, "B.ZIP");
  // Two readings succeeded with two line ends each, which makes four; the failed first one added
  // none.
  EXPECT_EQ(t.Sent(), "\r\n\r\n\r\n\r\n");  // a line end before and after each reading
}

TEST(ClearDszLog, EmptiesOnARealCallOnly) {
  TransferDoor t;
  t.UseDszLog();
  t.WriteDszLog("Z stale\r\n");
  // On a local call the file must come through unchanged.
  t.D.Exchange.LocalMode = true;
  ClearDszLog(t.D);
  EXPECT_EQ(t.Read("main/DSZLOG"), "Z stale\r\n");
  // The same file and the same call, with only the mode changed, now end in an empty file.
  t.D.Exchange.LocalMode = false;
  ClearDszLog(t.D);
  EXPECT_EQ(t.Read("main/DSZLOG"), "");
}

}  // namespace
}  // namespace pelko
