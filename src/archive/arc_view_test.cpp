/*
 * Checks the listing at three levels: single rows and totals as exact text, whole listings of
 * archives built in memory, and fixture archives compared with the output of the arc tool. Rows
 * are compared character by character because the column widths are part of the result. List
 * captures paged and unpaged output in one sequence, so the order of the two is checked as well.
 * The comparison with arc works on separate fields instead, since the two layouts differ.
 */
#include "archive/arc_view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "archive/arc_testing.h"

namespace pelko {
namespace {

using arctest::ArcRun;
using arctest::EndMark;
using arctest::Entry;

// Packs date and time as DOS does, with the year counted from 1980 and the seconds left at zero.
// Year 8, month 3, day 5 gives 0x1065, and 9:05 gives 0x48A0. A name is cut to 12 characters so
// that its NUL fits.
ArcHeader Header(const char* name, int32_t length, int32_t size, int year, int month, int day,
                 int hour, int minute, uint16_t crc = 0xBEEF) {
  ArcHeader h;
  std::snprintf(h.Name, sizeof h.Name, "%s", name);
  h.Length = length;
  h.Size = size;
  h.Date = static_cast<uint16_t>(year << 9 | month << 5 | day);
  h.Time = static_cast<uint16_t>(hour << 11 | minute << 5);
  h.Crc = crc;
  return h;
}

// ODD saves 2 of 3 bytes, 66.7%, shown as 66%; its month 0 has no name. For HUGE, length minus
// size wraps to -1, hence 0%. Its size is still nine characters wide in kilobytes, -2097152K, so
// it goes on to megabytes. BIG shows the limit: nine digits become 97656K, while 99999999 just
// fits. SMALL seems to save 1010 of 10 bytes and is held at 100%.
TEST(ArcViewRow, Columns) {
  struct Case {
    ArcHeader h;
    uint8_t method;
    std::string row;
  } cases[] = {
      {Header("A.TXT", 2000, 1000, 8, 3, 5, 9, 5), 8,
       "A.TXT             2000  Crunched   50%      1000  05 Mar 88  09:05   BEEF"},
      {Header("ABCDEFGH.TXT", 10, 12, 20, 12, 31, 23, 59, 0x0A1B), 2,
       "ABCDEFGH.TXT        10    ----      0%        12  31 Dec 00  23:59   0A1B"},
      {Header("E", 0, 0, 45, 1, 1, 0, 0, 0), 9,
       "E                    0  Squashed    0%         0  01 Jan 25  00:00   0000"},
      {Header("ODD", 3, 1, 0, 0, 9, 1, 2, 0), 3,
       "ODD                  3   Packed    66%         1  09 ??? 80  01:02   0000"},
      // Headers that lie: no length and a negative size, sizes too wide for
      // their columns. The row stays 73 columns and the factor 4.
      {Header("NEG", 0, -1, 8, 3, 5, 9, 5), 2,
       "NEG                  0    ----      0%        -1  05 Mar 88  09:05   BEEF"},
      {Header("NEG2", -100, -2000, 8, 3, 5, 9, 5), 2,
       "NEG2              -100    ----      0%     -2000  05 Mar 88  09:05   BEEF"},
      {Header("HUGE", INT32_MAX, INT32_MIN, 8, 3, 5, 9, 5), 8,
       "HUGE          2097151K  Crunched    0%    -2048M  05 Mar 88  09:05   BEEF"},
      {Header("BIG", 100000000, 99999999, 8, 3, 5, 9, 5), 8,
       "BIG             97656K  Crunched    0%  99999999  05 Mar 88  09:05   BEEF"},
      {Header("SMALL", 10, -1000, 8, 3, 5, 9, 5), 8,
       "SMALL               10  Crunched  100%     -1000  05 Mar 88  09:05   BEEF"},
  };
  for (auto& c : cases) {
    std::string row = ArcViewRow(c.h, c.method);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(row.size(), 73u);
  }
  EXPECT_EQ(std::string(kArcViewHeading).size(), 73u);
  EXPECT_EQ(std::string(kArcViewRule).size(), 73u);
}

// With no unpacked bytes the factor is set to 0 without dividing. In the last case (10 - 25) / 10
// gives -150%, five characters, so the percent sign is lost.
TEST(ArcViewTotals, FactorAndEmptyArchive) {
  EXPECT_EQ(ArcViewTotals(0, 0, 0), "           0         0              0%         0");
  EXPECT_EQ(ArcViewTotals(3, 1000, 250), "           3      1000             75%       250");
  // Larger than it was: negative, and cut to four characters.
  EXPECT_EQ(ArcViewTotals(1, 10, 25), "           1        10            -150        25");
}

struct Listing {
  std::vector<std::string> lines;
  int count;
};

Listing List(const std::string& archive) {
  ArcRun run(archive, "FILES.ARC");
  run.io.ColorWhite = "<W>";
  run.io.ColorCyan = "<C>";
  run.io.ColorGreen = "<G>";
  // The prefix tells unpaged output from paged lines. The colour strings are visible marks for the
  // same reason: a missing or misplaced colour change shows up in the comparison.
  run.io.Print = [&](const std::string& t) { run.lines.push_back("print:" + t); };
  Pager pager;
  int n = ArcViewList(*run.st, run.io, pager);
  return {run.lines, n};
}

TEST(ArcViewList, HeadingRowsAndTotals) {
  const std::vector<std::string> heading = {"<W>", "Archive: FILES.ARC", "", kArcViewHeading,
                                            kArcViewRule};
  // Puts the five fixed opening lines before the expected rest, which is why the first member row
  // is at index 5.
  auto expect = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = heading;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::string totalsRule = "<W>        ====  ========            ====  ========";
  EXPECT_EQ(
      List(EndMark()).lines,
      expect({"print:<G>", totalsRule, "<C>           0         0              0%         0<G>"}));
  // The date and time words are those of 05 Mar 88, 09:05. The same entry is used again below,
  // followed by eleven stray bytes, one more than the reader steps over.
  std::string a = Entry(2, "A.TXT", "abcd", "abcd", 0x1065, 0x48A0);
  Listing one = List(a + EndMark());
  EXPECT_EQ(one.count, 1);
  char crc[5];
  std::snprintf(crc, sizeof crc, "%04X", arctest::Crc16("abcd"));
  EXPECT_EQ(
      one.lines,
      expect({"<C>A.TXT                4    ----      0%         4  05 Mar 88  09:05   " +
                  std::string(crc),
              "print:<G>", totalsRule, "<C>           1         4              0%         4<G>"}));
  // An error ends the listing without totals.
  EXPECT_EQ(List(a + std::string(11, 'x')).lines,
            expect({one.lines[5], "FILES.ARC is not an archive", "print:<G>"}));
}

// arc v as the oracle: names, lengths, stowage, sizes, dates, times and
// CRCs agree; arc rounds the savings factor where the listing cuts it.
TEST(ArcViewList, AgreesWithArcV) {
  if (!arctest::OnPath("arc")) GTEST_SKIP() << "arc is needed as the oracle";
  for (const char* name : {"small.arc", "squash.arc"}) {
    std::string path = std::string(PELKO_SOURCE_DIR) + "/src/archive/testdata/" + name;
    std::ifstream f(path, std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    Listing ours = List(bytes.str());
    std::string theirs;
    ASSERT_TRUE(arctest::RunCommand("arc v '" + path + "'", &theirs));
    std::istringstream lines(theirs);
    std::vector<std::string> arcRows;
    for (std::string l; std::getline(lines, l);) {
      // Keeps only arc's member rows, dropping its heading, its rule and short lines.
      if (l.size() > 60 && l[0] != '=' && l.rfind("Name", 0) != 0) arcRows.push_back(l);
    }
    // Must hold before the loop, which uses one index for both lists; a mismatch ends the test
    // here.
    ASSERT_EQ(static_cast<int>(arcRows.size()), ours.count);
    for (int i = 0; i < ours.count; ++i) {
      // The offset 5 passes the heading lines, and substr(3) removes the "<C>" mark so that the
      // name is the first field.
      std::istringstream a(arcRows[i]), o(ours.lines[5 + i].substr(3));
      std::string an, al, as, af, az, ad, am, ay, at, ac;
      std::string on, ol, os, of, oz, od, om, oy, ot, oc;
      // Splitting at blanks gives ten fields, as the date counts for three: day, month and year.
      a >> an >> al >> as >> af >> az >> ad >> am >> ay >> at >> ac;
      o >> on >> ol >> os >> of >> oz >> od >> om >> oy >> ot >> oc;
      SCOPED_TRACE(arcRows[i]);
      EXPECT_EQ(on, an);
      EXPECT_EQ(ol, al);
      EXPECT_EQ(os == "----" ? "--" : os, as);
      EXPECT_EQ(oz, az);
      // Compared as numbers, so a leading zero or its absence makes no difference.
      EXPECT_EQ(std::stoi(od), std::stoi(ad));
      EXPECT_EQ(om, am);
      EXPECT_EQ(oy, ay);
      // arc shows 12-hour times such as " 2:35a".
      int hour = std::stoi(at.substr(0, at.find(':'))) % 12 + (at.back() == 'p' ? 12 : 0);
      std::string minutes = at.substr(at.find(':') + 1, 2);
      // The hour modulo 12, plus 12 for "p", gives the 24-hour value: 2:35a becomes 02:35, 12:05a
      // becomes 00:05 and 12:05p stays 12:05.
      EXPECT_EQ(ot, (hour < 10 ? "0" : "") + std::to_string(hour) + ":" + minutes);
      for (auto& ch : ac) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(oc, ac);
      // A factor given as dashes is no number, and std::stoi would throw on it.
      if (af != "---") {
        int ourFactor = std::stoi(of), arcFactor = std::stoi(af);
        // Cutting 66.7% gives 66 where rounding gives 67, so arc may be one higher but not lower.
        EXPECT_TRUE(arcFactor == ourFactor || arcFactor == ourFactor + 1) << of << " " << af;
      }
    }
  }
}

}  // namespace
}  // namespace pelko
