// ARC through the one reader interface: members as the commands see them,
// decoded text a block at a time, and the ARC code's own words for a broken
// archive, in the order it says them.
#include "archive/arc_archive_reader.h"

#include <gtest/gtest.h>

#include "archive/arc_testing.h"
#include "testing/memory_file.h"

namespace pelko {
namespace {

using arctest::EndMark;
using arctest::Entry;

struct Opened {
  explicit Opened(std::string bytes) : File(std::move(bytes)), R(OpenArcReader(File, "T.ARC")) {}
  MemoryFile File;
  std::unique_ptr<ArchiveReader> R;
  // The member's text and what the reader said, if anything.
  std::string Read(ArchiveData* got = nullptr) {
    std::string text;
    Pager pager;
    Error why;
    const ArchiveData d =
        R->ReadMember([&text](const uint8_t* p, size_t n,
                              Pager&) { text.append(reinterpret_cast<const char*>(p), n); },
                      pager, &why);
    if (got != nullptr) *got = d;
    return text;
  }
};

TEST(ArcArchiveReader, MembersTextAndTheCleanEnd) {
  const std::string text = "hello hello hello\r\n";
  Opened o(Entry(2, "A.TXT", "abc", "abc") + Entry(3, "B.TXT", arctest::Pack(text), text) +
           EndMark());
  EXPECT_EQ(o.File.Tell(), 0);  // nothing read before the reader is used
  EXPECT_FALSE(o.R->Empty());
  ArchiveMember m;
  Error why;
  ASSERT_TRUE(o.R->Next(&m, &why));
  EXPECT_EQ(m.Name, "A.TXT");
  EXPECT_EQ(m.Method, "  ----  ");
  EXPECT_EQ(m.Length, 3);
  EXPECT_EQ(m.Crc, arctest::Crc16("abc"));
  // A member not read is passed over.
  ASSERT_TRUE(o.R->Next(&m, &why));
  EXPECT_EQ(m.Name, "B.TXT");
  EXPECT_EQ(m.Method, " Packed ");
  ArchiveData got = ArchiveData::kDamaged;
  EXPECT_EQ(o.Read(&got), text);
  EXPECT_EQ(got, ArchiveData::kOk);
  EXPECT_FALSE(o.R->Next(&m, &why));
  EXPECT_EQ(why.Text, "");
  EXPECT_TRUE(o.R->AtEnd());
  EXPECT_TRUE(o.R->TakeOwnWords().empty());
}

TEST(ArcArchiveReader, BrokenArchivesInTheirOwnWords) {
  struct Case {
    const char* Label;
    std::string Bytes;
    std::vector<std::string> Words;
  };
  const Case cases[] = {
      {"no marker", std::string(40, 'x'), {"T.ARC is not an archive"}},
      {"new method",
       std::string("\x1A\x0B") + "NEW.TXT" + std::string(30, '\0'),
       {"I dont know how to handle file NEW.TXT in archive T.ARC",
        "I think you need a newer version of MOLDE."}},
      {"cut header", std::string("\x1A\x02") + "A.TXT", {"Archive length error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Opened o(c.Bytes);
    ArchiveMember m;
    Error why;
    EXPECT_FALSE(o.R->Next(&m, &why));
    EXPECT_EQ(why.Text, c.Words.front());
    EXPECT_EQ(o.R->TakeOwnWords(), c.Words);
    EXPECT_FALSE(o.R->AtEnd());
  }
  // A member whose packed bytes the file does not hold: its text so far,
  // then the message.
  std::string e = Entry(2, "A.TXT", "abcdef", "abcdef");
  Opened o(e.substr(0, e.size() - 3));
  ArchiveMember m;
  Error why;
  ASSERT_TRUE(o.R->Next(&m, &why));
  ArchiveData got = ArchiveData::kOk;
  EXPECT_EQ(o.Read(&got), "abc");
  EXPECT_EQ(got, ArchiveData::kDamaged);
  EXPECT_EQ(o.R->TakeOwnWords(), std::vector<std::string>{"Archive length error"});
  EXPECT_FALSE(o.R->CanGoOnAfterError());
}

TEST(ArcArchiveReader, EmptyFile) {
  Opened o("");
  EXPECT_TRUE(o.R->Empty());
  EXPECT_EQ(o.R->TempFormat(), ArchiveFormat::kArc);
}

}  // namespace
}  // namespace pelko
