// The ARC commands on a door: what the caller is shown and asked, what the
// caller log gets, and what the temporary ARC holds.
#include "arcmenu/arc_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/arc_testing.h"
#include "common/text.h"
#include "testing/test_door.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

using arctest::EndMark;
using arctest::Entry;

// The third argument is the data as it lies in the archive, the fourth the text it unpacks to;
// they are equal here because method 2 stores bytes unpacked.
const std::string kHello = Entry(2, "A.TXT", "hello", "hello");

// A door with a download directory, a place for the temporary ARC and one guarded file name. Each
// test builds its own, so files, output and log start fresh.
struct ArcDoor : TestDoor {
  ArcDoor() {
    D.Board.FsecName = "FSEC";
    // This entry puts SECRET.ARC out of the test caller's reach; names not listed, such as
    // FILES.ARC, pass the check.
    Write("main/FSEC", ",SECRET.ARC,50,\r\n");
    D.Board.DownloadPaths = DoorPath("dl/");
    D.Config.TempArcName = DoorPath("work/PELKOTMP.ARC");
    // The copy does not make this directory itself: UnavailableArchiveAndUncreatableTemp shows it
    // failing where the directory is missing.
    std::filesystem::create_directories(Root / "work");
    D.Exchange.EightBit = true;
  }
  // Returns what ArcSelect would have set, so the view, read and copy tests can start without
  // going through its prompt.
  SelectedArcFile Arc(const std::string& name, const std::string& bytes) {
    Write("dl/" + name, bytes);
    return {name, DoorPath("dl/")};
  }
  std::string Temp() const { return ReadFileBytes(Root / "work/PELKOTMP.ARC"); }
  bool TempExists() const { return std::filesystem::exists(Root / "work/PELKOTMP.ARC"); }
};

// The cases follow ArcSelect's checks in order: the added extension, the name rules, the search,
// then security. A case that gets as far as the search also shows the "Verifying" line.
TEST(ArcSelect, NamesAndRefusals) {
  struct Case {
    std::string Typed;
    bool Found;
    // What follows the prompt and the echoed answer.
    std::string Shown;
    // The text handed to the log, without what LogLine adds; empty when nothing may be logged.
    std::string Logged;
  };
  const Case cases[] = {
      {"files", true, "\r\n<C>Verifying ARC file name.  Please wait ...<G>\r\n", ""},
      {"files.arc", true, "\r\n<C>Verifying ARC file name.  Please wait ...<G>\r\n", ""},
      {"f*", false, "\r\n<R>(F*.ARC) is an invalid filename!<G>\r\n",
       "      (F*.ARC) is an invalid filename!"},
      {"toolongname", false, "\r\n<R>(TOOLONGNAME.ARC) is an invalid filename!<G>\r\n",
       "      (TOOLONGNAME.ARC) is an invalid filename!"},
      {"..", false,
       "\r\n<C>Verifying ARC file name.  Please wait ...<G>\r\n"
       "\r\n<R>I'm sorry, but I could not find (..) on this system.<G>\r\n\r\n",
       "      (..) not found on disk!"},
      {"gone", false,
       "\r\n<C>Verifying ARC file name.  Please wait ...<G>\r\n"
       "\r\n<R>I'm sorry, but I could not find (GONE.ARC) on this system.<G>\r\n\r\n",
       "      (GONE.ARC) not found on disk!"},
      {"secret", false,
       "\r\n<C>Verifying ARC file name.  Please wait ...<G>\r\n"
       "\r\n<R>Insufficient Security for Arc functions on (SECRET.ARC)!<G>\r\n\r\n",
       "      Insufficient Security for ARC functions on (SECRET.ARC)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    ArcDoor t;
    t.Arc("FILES.ARC", kHello + EndMark());
    t.Arc("SECRET.ARC", kHello + EndMark());
    t.Types({c.Typed + "\r"});
    std::string rest, name, dir;
    EXPECT_EQ(ArcSelect(t.D, rest, &name, &dir), c.Found);
    // The answer is echoed as typed, but messages and the chosen name are in capitals: "files" is
    // echoed in small letters and selected as FILES.ARC.
    EXPECT_EQ(t.Take(), "\r\n<Y>Enter name of ARC file to process (Enter)=none? <G>" + c.Typed +
                            "\r\n" + c.Shown);
    EXPECT_EQ(t.CallerLog(), c.Logged.empty() ? "" : LogLine(c.Logged));
    EXPECT_EQ(name, c.Found ? "FILES.ARC" : "");
    EXPECT_EQ(dir, c.Found ? t.DoorPath("dl/") : "");
  }
}

TEST(ArcSelect, EmptyAnswerSelectsNothing) {
  ArcDoor t;
  t.Types({"\r"});
  // Filled beforehand, so the empty name below proves that ArcSelect clears it even when nothing
  // is chosen.
  std::string rest, name = "X", dir = "Y";
  EXPECT_FALSE(ArcSelect(t.D, rest, &name, &dir));
  EXPECT_EQ(name, "");
  EXPECT_EQ(t.CallerLog(), "");
}

TEST(ArcView, ListingTotalsAndLog) {
  ArcDoor t;
  const SelectedArcFile arc = t.Arc("T.ARC", kHello + EndMark());
  std::string rest;
  ArcView(t.D, arc, rest);
  // The markers <W>, <C> and <G> stand where the listing prints ColorWhite, ColorCyan and
  // ColorGreen. "hello" is stored unpacked, so length and size now are both 5 and the saving is
  // 0%, in the row and in the totals alike.
  EXPECT_EQ(t.Take(),
            "<W>\r\nArchive: T.ARC\r\n\r\n"
            "Name          Length    Stowage    SF   Size Now  Date       Time    CRC \r\n"
            "============  ========  ========  ====  ========  =========  ======  ====\r\n"
            "<C>A.TXT                5    ----      0%         5  05 Nov 92  09:05   34D2\r\n"
            "<G><W>        ====  ========            ====  ========\r\n"
            "<C>           1         5              0%         5<G>\r\n");
  EXPECT_EQ(t.CallerLog(), LogLine("      ARC view executed on file (T.ARC)."));
}

// A missing archive is logged by ArcView itself and an empty one by ArchiveView, yet the log line
// must read the same.
TEST(ArcView, MissingEmptyAndBrokenArchives) {
  struct Case {
    std::string Name;
    const char* Bytes;  // nullptr: no such file
    std::string Shown;
  };
  const Case cases[] = {
      {"NONE.ARC", nullptr, "\r\n<R>Sorry, but (NONE.ARC) is not available for viewing<G>\r\n\r\n"},
      {"EMPTY.ARC", "", "\r\n<R>Sorry, but (EMPTY.ARC) is empty!<G>\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ArcDoor t;
    SelectedArcFile arc{c.Name, t.DoorPath("dl/")};
    // A null pointer leaves the file unmade, so opening fails; an empty string makes a file of
    // zero bytes, which opens and is then reported as empty.
    if (c.Bytes != nullptr) t.Arc(c.Name, c.Bytes);
    std::string rest;
    ArcView(t.D, arc, rest);
    EXPECT_EQ(t.Take(), c.Shown);
    EXPECT_EQ(t.CallerLog(), LogLine("      ARC view executed on file (" + c.Name + ")."));
  }
  // Not an archive: the message, and no totals.
  ArcDoor t;
  // Forty x's are not empty, so the heading is printed before the first member fails to read. That
  // error leaves Ended false, which keeps the totals away.
  const SelectedArcFile arc = t.Arc("JUNK.ARC", std::string(40, 'x'));
  std::string rest;
  ArcView(t.D, arc, rest);
  const std::string shown = t.Take();
  EXPECT_THAT(shown, HasSubstr("====\r\nJUNK.ARC is not an archive\r\n<G>")) << shown;
  // The three spaces at the end matter: the rule under the heading also holds "====  ========",
  // but with two spaces after it, so only the totals rule can match.
  EXPECT_THAT(shown, Not(HasSubstr("  ====  ========   "))) << shown;
}

// Numbered lines let a test tell from the text alone where a page ended.
std::string NumberedLines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "Line " + std::to_string(i) + "\r\n";
  return s;
}

TEST(ArcRead, PagedTextLoneCrAndLog) {
  ArcDoor t;
  // The literal is split before "c" because "\x0Cc" would be read as one longer hex escape. On the
  // screen this becomes "a\rbc": the lone CR stays, and the bytes 0x1A and 0x0C are dropped.
  const std::string text =
      "a\rb\x1A\x0C"
      "c\r\n" +
      NumberedLines(24);
  const SelectedArcFile arc =
      t.Arc("R.ARC", kHello + Entry(3, "READ.ME", arctest::Pack(text), text) + EndMark());
  // The first answer is the pattern, the second is Enter at the More prompt, which goes on.
  t.Types({"read.*\r", "\r"});
  std::string rest;
  ArcRead(t.D, arc, rest);
  const std::string shown = t.Take();
  const std::string more = "<Y>More: (Y), (N), (NS)? <G>";
  const std::string head =
      "\r\n<Y>Filename to read (wildcards are ok)? <G>read.*\r\n"
      "<W>\r\nExtracting file READ.ME\r\n<G>\r\n"
      "a\rbc\r\nLine 1\r\nLine 2\r\nLine 3\r\nLine 4\r\n";
  EXPECT_EQ(shown.substr(0, head.size()), head);
  // Three heading lines and twenty text lines fill the page.
  const size_t at = shown.find(more);
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(at - 9, 9), "Line 19\r\n");
  // Searching from the prompt onward proves that the last line came after the page break.
  EXPECT_NE(shown.find("Line 24\r\n<G>", at), std::string::npos) << shown;
  EXPECT_THAT(shown, Not(HasSubstr("hello")));
  EXPECT_EQ(t.CallerLog(), LogLine("      ARC read on file (READ.*) in (R.ARC)."));
}

TEST(ArcRead, NonStopAndNoPattern) {
  ArcDoor t;
  const std::string text = NumberedLines(40);
  const SelectedArcFile arc = t.Arc("R.ARC", Entry(2, "READ.ME", text, text) + EndMark());
  // Both the pattern and NS come from rest, so nothing is asked; forty lines would otherwise
  // overrun a page.
  std::string rest = "READ.ME NS";
  ArcRead(t.D, arc, rest);
  const std::string shown = t.Take();
  EXPECT_THAT(shown, Not(HasSubstr("More:")));
  EXPECT_THAT(shown, HasSubstr("Line 40\r\n<G>"));

  t.Types({"\r"});
  rest.clear();
  ArcRead(t.D, arc, rest);
  EXPECT_EQ(t.Take(), "\r\n<Y>Filename to read (wildcards are ok)? <G>\r\n");
  // A backslash makes the pattern invalid, so no member is read, but the refused pattern is still
  // logged.
  rest = "A\\B";
  ArcRead(t.D, arc, rest);
  EXPECT_EQ(t.Take(), "\r\n<R>(A\\B) is an invalid filename!<G>\r\n");
  // ArchiveRead logs after every outcome: a member shown, no pattern given and an invalid one.
  EXPECT_EQ(t.CallerLog(), LogLine("      ARC read on file (READ.ME) in (R.ARC).") +
                               LogLine("      ARC read on file () in (R.ARC).") +
                               LogLine("      ARC read on file (A\\B) in (R.ARC)."));
}

// The abort keys are looked at when a line without an end reaches 255 characters. The first 254
// bytes leave the waiting key unread; the next one finds it, clears GoOn and starts the column at
// 0 again.
TEST(ArcPutByte, LongLineChecksForAnAbort) {
  ArcDoor t;
  ArcReadOutput out;
  Pager pager;
  t.Caller->Typing.Now("\x0B");  // Ctrl-K, waiting on the line
  for (int i = 0; i < 254; ++i) ArcPutByte(t.D, out, 'x', pager);
  EXPECT_TRUE(pager.GoOn);
  ArcPutByte(t.D, out, 'x', pager);
  EXPECT_FALSE(pager.GoOn);
  EXPECT_EQ(out.LineColumn, 0);
}

// A block gives the caller exactly what the same bytes one at a time give,
// and stops at the same byte when the caller asks.
TEST(ArcPutByte, ABlockShowsWhatByteAtATimeShows) {
  const std::string long_line(600, 'y');
  // The texts put CR, 0x1A and 0x0C where state has to carry over, and 600 characters pass the
  // 255-character look at the abort keys twice, at 255 and 510. The last text ends on a CR whose
  // line feed never comes.
  const std::string texts[] = {
      "plain\r\nlines\r\n",
      "lone\rcr and\r\r\nCR CR LF",
      "cr\r\x1A\nkept pending across an end mark\x0C\x1A\r\n",
      long_line + "\r\n" + long_line,
      "bare\nline\nfeeds\n" + long_line,
      "ends on a held cr\r",
  };
  for (const std::string& text : texts) {
    for (bool abort : {false, true}) {
      SCOPED_TRACE(text.substr(0, 20) + (abort ? " abort" : ""));
      std::string shown[2];
      ArcReadOutput state[2];
      // Without paging no More prompt can step in, so the two ways differ only in how the bytes
      // are handed over.
      Pager pager[2] = {Pager::NonStop(), Pager::NonStop()};
      for (int way = 0; way < 2; ++way) {
        // A new door for each way gives both the same waiting key and an empty screen.
        ArcDoor t;
        if (abort) t.Caller->Typing.Now("\x0B");
        const auto* p = reinterpret_cast<const uint8_t*>(text.data());
        if (way == 0) {
          // The caller of ArcPutByte has to stop by itself once GoOn is cleared; PrintTextBlock
          // does so inside the block.
          for (size_t i = 0; i < text.size() && pager[0].GoOn; ++i) {
            ArcPutByte(t.D, state[0], p[i], pager[0]);
          }
        } else {
          PrintTextBlock(t.D, state[1], p, text.size(), pager[1]);
        }
        shown[way] = t.Take();
      }
      EXPECT_EQ(shown[1], shown[0]);
      EXPECT_EQ(pager[1].GoOn, pager[0].GoOn);
      // The state left behind must agree too, since the next block of the same member continues
      // from it.
      EXPECT_EQ(state[1].LineColumn, state[0].LineColumn);
      EXPECT_EQ(state[1].PendingCr, state[0].PendingCr);
      EXPECT_EQ(state[1].MidLine, state[0].MidLine);
    }
  }
}

// Six .TXT members and one .DOC, each holding its own name as data, so a copied member can be
// recognized by its bytes.
std::string FiveMembers() {
  std::string a;
  for (const char* n : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.DOC"}) {
    a += Entry(2, n, n, n);
  }
  return a + EndMark();
}

TEST(ArcCopy, AtMostFivePatternsTheRestStays) {
  ArcDoor t;
  const SelectedArcFile arc = t.Arc("SRC.ARC", FiveMembers());
  std::string rest = "A.TXT B.TXT C.TXT D.TXT E.TXT F.TXT";
  EXPECT_TRUE(ArcCopy(t.D, arc, rest));
  // F.TXT is in the archive and would match, but as the sixth pattern it is left in rest and not
  // copied.
  EXPECT_EQ(rest, "F.TXT");
  EXPECT_EQ(t.Take(),
            "\r\n<W>Creating PELKOTMP.ARC...<G>\r\n\r\n"
            "<C>Copying A.TXT<G>\r\n<C>Copying B.TXT<G>\r\n<C>Copying C.TXT<G>\r\n"
            "<C>Copying D.TXT<G>\r\n<C>Copying E.TXT<G>\r\n<G>");
  std::string want;
  // Built with the same Entry calls as the source: members must arrive unchanged, in archive
  // order, before a single end mark.
  for (const char* n : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) want += Entry(2, n, n, n);
  EXPECT_EQ(t.Temp(), want + EndMark());
  EXPECT_EQ(t.CallerLog(), LogLine("      PELKOTMP.ARC created from files in (SRC.ARC)"));
}

// The invalid pattern is reported and dropped, while the valid one still starts the copy. Since it
// matches no member, nothing is copied, and FinishTempArc's false return keeps the log line from
// being written.
TEST(ArcCopy, PromptInvalidPatternsAndNoMatch) {
  ArcDoor t;
  const SelectedArcFile arc = t.Arc("SRC.ARC", FiveMembers());
  t.Types({"x\\y *.zip\r"});
  std::string rest;
  EXPECT_FALSE(ArcCopy(t.D, arc, rest));
  EXPECT_EQ(t.Take(),
            "\r\n<Y>Filename(s) to copy (max=5, wildcards are ok)? <G>x\\y *.zip\r\n"
            "\r\n<R>(X\\Y) is an invalid filename!<G>\r\n"
            "\r\n<W>Creating PELKOTMP.ARC...<G>\r\n\r\n<G>");
  EXPECT_FALSE(t.TempExists());
  EXPECT_EQ(t.CallerLog(), "");
}

TEST(ArcCopy, CancelKeepsTheEarlierTempArc) {
  ArcDoor t;
  const SelectedArcFile arc = t.Arc("SRC.ARC", FiveMembers());
  std::string rest = "G.DOC";
  ASSERT_TRUE(ArcCopy(t.D, arc, rest));
  const std::string before = t.Temp();
  t.Take();
  t.Types({"\r"});
  // The first copy used up rest, so this call prompts. Enter ends it before CopyToTempArc opens
  // the temporary ARC, which is why the earlier bytes survive.
  EXPECT_FALSE(ArcCopy(t.D, arc, rest));
  EXPECT_EQ(t.Take(), "\r\n<Y>Filename(s) to copy (max=5, wildcards are ok)? <G>\r\n<G>");
  EXPECT_EQ(t.Temp(), before);
}

TEST(ArcCopy, UnavailableArchiveAndUncreatableTemp) {
  ArcDoor t;
  std::string rest = "*.*";
  // This fails before any pattern is taken, so rest still holds "*.*" and the second copy below
  // runs without a prompt.
  EXPECT_FALSE(ArcCopy(t.D, {"NONE.ARC", t.DoorPath("dl/")}, rest));
  EXPECT_EQ(t.Take(), "\r\n<R>Sorry, but (NONE.ARC) is not available for extract<G>\r\n\r\n");
  const SelectedArcFile arc = t.Arc("SRC.ARC", FiveMembers());
  t.D.Config.TempArcName = t.DoorPath("nodir/PELKOTMP.ARC");
  EXPECT_FALSE(ArcCopy(t.D, arc, rest));
  EXPECT_EQ(t.Take(),
            "\r\n<R>Error: Could not create " + t.DoorPath("nodir/PELKOTMP.ARC") + "<G>\r\n\r\n");
  EXPECT_EQ(t.CallerLog(), "");
}

}  // namespace
}  // namespace pelko
