/*
 * Builds small archives in memory and checks how their members are found, listed and counted out.
 * List runs the header and skip loop and flattens each member to one string, which the tests
 * compare with what they expect. The remaining tests call the byte counter and the method name
 * table directly. Nothing is decoded here, so packed bytes need not be valid data for their
 * method.
 */
#include "archive/arc_reader.h"

#include <gtest/gtest.h>

#include "archive/arc_testing.h"

namespace pelko {
namespace {

using arctest::ArcRun;
using arctest::EndMark;
using arctest::Entry;

// Both flags can be set at once: stray bytes running to the end of the file exhaust the reader and
// are an error too.
struct Listed {
  std::vector<std::string> names;
  std::vector<std::string> lines;
  bool failed = false;
  bool atEnd = false;
};

// The member loop of the listing: header, skip, until the flags end it.
Listed List(const std::string& archive) {
  ArcRun run(archive, "FILES.ARC");
  Listed l;
  Pager pager;
  while (pager.GoOn && !run.rdr.ReaderAtEnd) {
    ArcHeader h;
    // Each false return has already cleared pager.GoOn, so the loop test ends the run and no
    // half-read header is recorded.
    if (!ArcReadHeader(*run.st, run.io, h, pager)) continue;
    l.names.push_back(ArcMemberName(h) + "/" + std::to_string(run.st->ArcMethod) + "/" +
                      std::to_string(h.Size) + "/" + std::to_string(h.Length));
    ArcSkipMember(run.io, h);
  }
  l.lines = run.lines;
  l.failed = run.st->ArcFailed;
  l.atEnd = run.rdr.ReaderAtEnd;
  return l;
}

// The padding limit is tested from both sides: after ten stray bytes the eleventh read may still
// find the marker, but an eleventh stray byte is an error. Method 1 has no length field, so
// OLD.TXT takes its length, 5, from its size and is reported as method 2.
TEST(ArcReadHeader, Layouts) {
  const std::string a = Entry(2, "A.TXT", "abc", "abc");
  const std::string b = Entry(8, "B.TXT",
                              "\x0C"
                              "xy",
                              "long text");
  struct Case {
    const char* what;
    std::string archive;
    std::vector<std::string> names;
    std::vector<std::string> lines;
    bool failed;
  } cases[] = {
      {"end mark", a + b + EndMark() + "trailing", {"A.TXT/2/3/3", "B.TXT/8/3/9"}, {}, false},
      {"no end mark", a + b, {"A.TXT/2/3/3", "B.TXT/8/3/9"}, {}, false},
      {"only the end mark", EndMark(), {}, {}, false},
      {"ten stray bytes", std::string(10, 'x') + a + EndMark(), {"A.TXT/2/3/3"}, {}, false},
      {"ten after a member",
       a + std::string(10, '\0') + b,
       {"A.TXT/2/3/3", "B.TXT/8/3/9"},
       {},
       false},
      {"eleven stray bytes", std::string(11, 'x') + a, {}, {"FILES.ARC is not an archive"}, true},
      {"stray bytes to the end", a + "xyz", {"A.TXT/2/3/3"}, {"Archive length error"}, true},
      {"method 1 short header",
       Entry(1, "OLD.TXT", "12345", "12345") + a,
       {"OLD.TXT/2/5/5", "A.TXT/2/3/3"},
       {},
       false},
      {"twelve-character name",
       Entry(2, "ABCDEFGH.TXT", "q", "q"),
       {"ABCDEFGH.TXT/2/1/1"},
       {},
       false},
      {"method 10",
       a + Entry(10, "NEW.TXT", "zz", "zz") + b,
       {"A.TXT/2/3/3"},
       {"I dont know how to handle file NEW.TXT in archive FILES.ARC",
        "I think you need a newer version of MOLDE."},
       true},
  };
  for (auto& c : cases) {
    Listed l = List(c.archive);
    EXPECT_EQ(l.names, c.names) << c.what;
    EXPECT_EQ(l.lines, c.lines) << c.what;
    EXPECT_EQ(l.failed, c.failed) << c.what;
  }
}

TEST(ArcReadHeader, EndMarkSetsReaderAtEnd) {
  Listed l = List(Entry(2, "A", "a", "a") + EndMark() + Entry(2, "B", "b", "b"));
  EXPECT_TRUE(l.atEnd);
  EXPECT_EQ(l.names.size(), 1u);
}

TEST(ArcSkipMember, NegativeSizeNeverGoesBack) {
  std::string bad = Entry(2, "A.TXT", "", "");
  // The size field starts at offset 15, after marker, method and 13 name bytes. FF FF E3 FF, low
  // byte first, is -1835009; the skip takes it as 0, which lands on B.TXT because A.TXT has no
  // packed bytes.
  bad[15] = bad[16] = bad[18] = '\xFF';  // a negative size, far back
  bad[17] = '\xE3';
  Listed l = List(bad + Entry(2, "B.TXT", "b", "b"));
  ASSERT_EQ(l.names.size(), 2u);
  EXPECT_EQ(l.names[1], "B.TXT/2/1/1");
}

TEST(ArcGetPacked, CountsTheMembersBytes) {
  ArcRun run(Entry(2, "A", "ab", "ab") + EndMark());
  Pager pager;
  ASSERT_TRUE(ArcReadHeader(*run.st, run.io, run.st->Header, pager));
  ArcStartMember(*run.st, run.st->Header);
  EXPECT_EQ(ArcGetPacked(*run.st, run.io), 'a');
  EXPECT_EQ(ArcGetPacked(*run.st, run.io), 'b');
  // The end mark still follows in the file, so this -1 comes from the member's own count reaching
  // zero.
  EXPECT_EQ(ArcGetPacked(*run.st, run.io), -1);
}

TEST(ArcMethodName, Table) {
  EXPECT_STREQ(ArcMethodName(1), "  ----  ");
  EXPECT_STREQ(ArcMethodName(3), " Packed ");
  EXPECT_STREQ(ArcMethodName(5), "crunched");
  EXPECT_STREQ(ArcMethodName(8), "Crunched");
  EXPECT_STREQ(ArcMethodName(9), "Squashed");
}

}  // namespace
}  // namespace pelko
