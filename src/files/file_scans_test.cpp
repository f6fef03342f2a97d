// The locate, new-files and text scans over a small board.
#include "files/file_scans.h"

#include <gmock/gmock.h>

#include <random>

#include "testing/test_door.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

// Runs the three commands and the bare scan over a few DIR files and compares what the caller
// sees. Line makes both what goes into a DIR file and what is expected back, since a matching line
// must come out unchanged. Typed answers are queued before the command that reads them, and Take
// empties the collected output between scans. FindText and BuildSkipTable are tested apart,
// without a board, against a plain string search and known distances.
std::string Line(const std::string& name, const std::string& date, const std::string& text) {
  std::string s = name;
  // The name takes 12 columns and the size part 11, so the date starts at index 23. The ODD.ZIP
  // line puts its 3-15-88 there too, and fails the test for dashes.
  s.resize(12, ' ');
  return s + "     1000  " + date + "  " + text + "\r\n";
}

const std::string kHead = "\r\n<C>^S suspends, ^K aborts ...<G>\r\n\r\n";

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Door& d = t.D;
    // Three directories are promised, but DIR 2 is not written here: the test for an unavailable
    // one relies on that.
    d.Board.DirCount = 3;
    d.Board.DirFilesDir = t.DoorPath("dirs/");
    // Number 3, the last of DirCount, is read from the public upload directory, so DIR3 lies in
    // pub and not in dirs.
    d.Board.PublicUploadDirDir = t.DoorPath("pub/");
    d.User.LastScanDate = "260101";
    t.Write("dirs/Dir1", "Communications\r\n--------------\r\n" +
                             Line("MODEM.ZIP", "03-15-88", "Modem program") +
                             "                               | with a second line\r\n" +
                             Line("telix.zip", "12-31-87", "Telix, for MODEMS") +
                             Line("README", "01-01-00", "Read me") +
                             Line("Y2K.ARC", "12-31-99", "Year 2000 fixes") +
                             Line("NEW.ZIP", "01-02-26", "New this year") +
                             "ODD.ZIP          1000  3-15-88  date without its dash\r\n");
    t.Write("pub/DIR3", Line("UP.ZIP", "02-02-26", "An uploaded program"));
  }
  TestDoor t;
};

TEST_F(ScanTest, LocateShowsMatchingNamesInAnyCase) {
  std::string rest = "*.zip 1";
  LocateCommand(t.D, rest);
  EXPECT_EQ(t.Take(), kHead + "<C>Scanning directory 1<G>\r\n" +
                          Line("MODEM.ZIP", "03-15-88", "Modem program") +
                          Line("telix.zip", "12-31-87", "Telix, for MODEMS") +
                          Line("NEW.ZIP", "01-02-26", "New this year") +
                          "ODD.ZIP          1000  3-15-88  date without its dash\r\n");
  EXPECT_EQ(t.CallerLog(), LogLine("      Directory scan for (*.ZIP)"));

  // "*.*" also shows continuation lines (their empty name matches), not the
  // heading, whose first 13 characters are no file name.
  rest = "*.* 1";
  LocateCommand(t.D, rest);
  const std::string all = t.Take();
  EXPECT_THAT(all, HasSubstr("| with a second line"));
  EXPECT_THAT(all, Not(HasSubstr("Communications")));

  // Extension-less pattern, two directories, stacked NS.
  rest = "README 1 3 NS";
  LocateCommand(t.D, rest);
  EXPECT_EQ(t.Take(), kHead + "<C>Scanning directory 1<G>\r\n" +
                          Line("README", "01-01-00", "Read me") + "<C>Scanning directory 3<G>\r\n");
}

TEST_F(ScanTest, LocateRefusesInvalidNamesAndPaths) {
  for (std::string name : {"TOOLONGNAME.TXT", "../DIRS/DIR1", "..\\DIRS"}) {
    // No directory is given, and none is asked for: the name is refused first.
    std::string rest = name;
    LocateCommand(t.D, rest);
    EXPECT_EQ(t.Take(), "\r\n<R>(<W>" + name + "<R>) is an invalid filename!\r\n");
  }
  // Asked for, then nothing given: nothing happens.
  t.Types({"\r"});
  std::string rest;
  LocateCommand(t.D, rest);
  EXPECT_EQ(t.Take(), "\r\n<Y>Search Filename (wildcards are ok) (Enter)=none? <G>\r\n");
}

TEST_F(ScanTest, NoDirectoriesAtAll) {
  t.D.Board.DirCount = 0;
  t.D.Exchange.CurrentConference = 1;
  t.D.Conf.ConfDirCount = 0;
  // Never used: the check for directories comes before the text is taken.
  std::string rest = "X";
  ZippyCommand(t.D, rest);
  EXPECT_EQ(t.Take(), "\r\n<R>Sorry, but this board has no file directories!<G>\r\n");
  EXPECT_EQ(t.CallerLog(), LogLine("      Sorry, but this board has no file directories!"));
}

// The dates a new-files scan shows, searched from yymmdd.
std::string NewSince(TestDoor& t, const std::string& yymmdd) {
  std::string selection = "1";
  DirectoryScan(t.D, ScanBy::kDate, yymmdd, selection);
  std::string out = t.Take();
  std::string dates;
  // The mark is the end of the size column, 7 characters long, and the date is the 8 characters
  // after it. Headings and the scanning line do not hold it.
  for (size_t at = out.find(" 1000  "); at != std::string::npos; at = out.find(" 1000  ", at + 1)) {
    dates += out.substr(at + 7, 8) + " ";
  }
  return dates;
}

TEST_F(ScanTest, NewFilesCompareDatesAcrossTheCentury) {
  // The starting day counts: MODEM.ZIP of 03-15-88 is in for 880315 and out for 880316 below.
  EXPECT_EQ(NewSince(t, "880315"), "03-15-88 01-01-00 12-31-99 01-02-26 ");
  EXPECT_EQ(NewSince(t, "880316"), "01-01-00 12-31-99 01-02-26 ");
  // 1999 is older than 2000, and both are older than 2026.
  EXPECT_EQ(NewSince(t, "991231"), "01-01-00 12-31-99 01-02-26 ");
  EXPECT_EQ(NewSince(t, "000102"), "01-02-26 ");
  EXPECT_EQ(NewSince(t, "260103"), "");
  // A caller who never scanned (blank date) sees every dated line.
  EXPECT_EQ(NewSince(t, "      "), "03-15-88 12-31-87 01-01-00 12-31-99 01-02-26 ");
  EXPECT_EQ(DateKey("991231"), "19991231");
  EXPECT_EQ(DateKey("000101"), "20000101");
  EXPECT_EQ(DateKey("791231"), "20791231");
  EXPECT_EQ(DateKey("800101"), "19800101");
}

TEST_F(ScanTest, NewFilesAsksForADateUntilOneIsValid) {
  t.Types({"0315\r", "031588\r", "1\r"});
  std::string rest;
  NewFilesCommand(t.D, rest);
  const std::string out = t.Take();
  EXPECT_EQ(out.find("\r\n<Y>Date as (mmddyy) to search from (Enter)=010126? <G>0315\r\n"
                     "\r\n<Y>Date as (mmddyy) to search from (Enter)=010126? <G>031588\r\n"
                     "\r\n<Y>Files: (1 - 3), (A)ll, (U)pload? <G>1\r\n" +
                     kHead),
            0u);
  EXPECT_THAT(out, HasSubstr(Line("MODEM.ZIP", "03-15-88", "Modem program")));
  EXPECT_EQ(t.D.Call.NewScanDate, "261222");  // the test clock's today
  EXPECT_EQ(t.CallerLog(), LogLine("      Directory scan for (880315)"));
}

TEST_F(ScanTest, NewFilesStackedAnswers) {
  // "S": since the last scan, without asking.
  std::string rest = "S 1";
  NewFilesCommand(t.D, rest);
  std::string out = t.Take();
  EXPECT_THAT(out, Not(HasSubstr("Date as")));
  EXPECT_THAT(out, HasSubstr(Line("NEW.ZIP", "01-02-26", "New this year")));
  EXPECT_THAT(out, Not(HasSubstr("MODEM.ZIP")));

  // Anything else goes back to the selection and the date is asked for;
  // an empty answer keeps the shown one. "991399" is taken without a range check.
  t.Types({"\r"});
  rest = "1";
  NewFilesCommand(t.D, rest);
  out = t.Take();
  EXPECT_EQ(out.find("Date as (mmddyy) to search from (Enter)=010126? <G>\r\n"), 5u);
  EXPECT_THAT(out, Not(HasSubstr("Files:")));
  t.Types({"991399\r"});
  rest = "1";
  NewFilesCommand(t.D, rest);
  EXPECT_THAT(t.CallerLog(), HasSubstr("Directory scan for (999913)"));
}

TEST_F(ScanTest, ZippyFoldsOnlyTheText) {
  std::string rest = "modem 1";
  ZippyCommand(t.D, rest);
  EXPECT_EQ(t.Take(), kHead + "<C>Scanning directory 1<G>\r\n" +
                          Line("MODEM.ZIP", "03-15-88", "Modem program") +
                          Line("telix.zip", "12-31-87", "Telix, for MODEMS"));
  // A search text with lower-case letters never matches a letter: the
  // command upper-cases it, the bare scan does not.
  std::string selection = "1";
  DirectoryScan(t.D, ScanBy::kText, "modem", selection);
  EXPECT_EQ(t.Take(), kHead + "<C>Scanning directory 1<G>\r\n");
}

TEST(FindText, AgreesWithAPlainSearch) {
  // For AAB the shift of A is 1, so in aaaab the index goes 2, 3, 4 and the result is 3. ABCD is
  // longer than its text, so the search loop is not entered.
  const std::pair<std::string, std::string> fixed[] = {
      {"a modem here", "MODEM"}, {"MODEMS", "MODEM"}, {"aaaab", "AAB"},
      {"abc", "ABCD"},           {"", "A"},           {"xyz", "Z"},
      {"anything", ""}};
  // A fixed seed gives the same 3000 cases on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::string>> cases(std::begin(fixed), std::end(fixed));
  const std::string alphabet = "abAB- ";
  for (int i = 0; i < 3000; ++i) {
    std::string text, pattern;
    for (int k = rng() % 30; k > 0; --k) text += alphabet[rng() % alphabet.size()];
    // No lower case here: the pattern is not folded, and the reference below folds only the text.
    for (int k = 1 + rng() % 4; k > 0; --k) pattern += "AB- "[rng() % 4];
    cases.emplace_back(text, pattern);
  }
  for (const auto& [text, pattern] : cases) {
    std::string folded = text;
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // find would place an empty pattern at 0, while FindText reports it as absent.
    const size_t at = pattern.empty() ? std::string::npos : folded.find(pattern);
    const int expected = at == std::string::npos ? 0 : static_cast<int>(at) + 1;
    // Not cleared before use: BuildSkipTable writes every entry of both arrays.
    SkipTable table;
    BuildSkipTable(pattern, table);
    EXPECT_EQ(FindText(text.data(), text.size(), table, pattern), expected)
        << "'" << text << "' '" << pattern << "'";
  }
}

TEST(BuildSkipTable, DistancesFromTheEnd) {
  SkipTable table;
  BuildSkipTable("ABCA", table);
  EXPECT_EQ(table.Entry['A'], 3);  // the last A keeps the earlier one's distance
  EXPECT_EQ(table.Entry['B'], 2);
  EXPECT_EQ(table.Entry['C'], 1);
  EXPECT_EQ(table.Entry['Z'], 4);
  EXPECT_EQ(table.Entry['a'], 4);  // the pattern is not folded
}

TEST_F(ScanTest, UnavailableDirectoryAndTheScanGoesOn) {
  std::string rest = "UP 1 2 3 7";
  ZippyCommand(t.D, rest);
  const std::string out = t.Take();
  EXPECT_THAT(out,
              HasSubstr("<R>DIR 2 is presently unavailable.<G>\r\n<C>Scanning directory 3<G>\r\n" +
                        Line("UP.ZIP", "02-02-26", "An uploaded program")))
      << out;
  EXPECT_THAT(out, Not(HasSubstr("DIR 7")));  // no such directory: skipped silently
}

TEST_F(ScanTest, CtrlKStopsTheScan) {
  // The key comes once the caller has seen the line; a listing's lines go
  // out a batch at a time, so the door stops at the end of a line a little
  // further on, before the next directory.
  t.TypesAfter("Scanning directory 1", "\x0b");
  // The scripted line stands for a socket that takes all at once, where a
  // listing this short would go out in one batch; here it goes a quarter
  // ring at a time, as on a line that is slow to take it.
  t.D.Com.RingBatches = false;
  std::string rest = "*.* 1 3";
  LocateCommand(t.D, rest);
  const std::string out = t.Take();
  EXPECT_EQ(out.rfind(kHead + "<C>Scanning directory 1<G>\r\n", 0), 0u) << out;
  EXPECT_THAT(out, Not(HasSubstr("Scanning directory 3"))) << out;
}

TEST_F(ScanTest, MorePromptStopsOrGoesNonStop) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += Line("F" + std::to_string(i) + ".ZIP", "01-01-26", "x");
  t.Write("dirs/dir2", many);
  // 4 lines of heading, then 19 file lines fill the page of 23.
  t.Types({"n\r"});
  std::string rest = "*.zip 2";
  LocateCommand(t.D, rest);
  std::string out = t.Take();
  EXPECT_THAT(out, HasSubstr(Line("F18.ZIP", "01-01-26", "x") + "<Y>More: (Y), (N), (NS)? <G>n\r" +
                             std::string(62, ' ') + "\r"))
      << out;
  EXPECT_THAT(out, Not(HasSubstr("F19.ZIP")));

  t.Types({"ns\r"});
  rest = "*.zip 2 2";
  LocateCommand(t.D, rest);
  out = t.Take();
  EXPECT_THAT(out, HasSubstr("F39.ZIP"));
  EXPECT_EQ(out.find("More:"), out.rfind("More:"));  // asked once only

  rest = "*.zip 2 ns";
  LocateCommand(t.D, rest);
  EXPECT_THAT(t.Take(), Not(HasSubstr("More:")));
}

TEST_F(ScanTest, MalformedDirFilesDoNotStopTheScan) {
  static const char kNul[] = "NUL\0MODEM.ZIP    1000  01-01-26  x\r\n";
  const std::string nul(kNul, sizeof kNul - 1);
  std::string bad = std::string(600, 'M') + "ODEM\r\n";  // cut at 255: no match
  bad += nul;
  bad += "short\r\n-\r\n";
  bad += Line("LAST.ZIP", "05-05-25", "modem before the end") + "\x1A" +
         Line("HIDDEN.ZIP", "05-05-25", "modem after Ctrl-Z");
  t.Write("dirs/DIR2", bad);
  t.Write("pub/DIR3", Line("TAIL.ZIP", "05-05-25", "modem, no line end").substr(0, 45));
  std::string selection = "2 3";
  DirectoryScan(t.D, ScanBy::kText, "MODEM", selection);
  const std::string out = t.Take();
  EXPECT_EQ(out, kHead + "<C>Scanning directory 2<G>\r\n" + nul +
                     Line("LAST.ZIP", "05-05-25", "modem before the end") +
                     "<C>Scanning directory 3<G>\r\n" +
                     Line("TAIL.ZIP", "05-05-25", "modem, no line end").substr(0, 45) + "\r\n");
  selection = "2 3";
  DirectoryScan(t.D, ScanBy::kDate, "250101", selection);
  EXPECT_THAT(t.Take(), Not(HasSubstr("HIDDEN")));
}

}  // namespace
}  // namespace pelko
