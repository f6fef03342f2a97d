/*
 * Runs the block reader and the item reader over bytes held in memory, with the fatal hook
 * replaced by a throw so that a stop can be caught and its message compared. ItemFile reads the
 * first block on construction, and the tests then pull items or bytes through its reader. The item
 * counter moves forward only, so items are asked for in rising order, and a case that needs a
 * fresh start builds a new ItemFile.
 */
#include "common/reader.h"

#include <gtest/gtest.h>

#include "testing/memory_file.h"

namespace pelko {
namespace {

// ReaderFatal aborts the process when the hook returns, so the hook has to throw for a test to go
// on after a stop.
struct FatalCaught {
  std::string Message;
};

// A reader over bytes in memory whose fatal stop unwinds into the test.
struct ItemFile {
  explicit ItemFile(std::string bytes) : file(std::move(bytes)) {
    // Set before ReaderStart, which reads the first block and can already stop.
    r.Fatal = [](const std::string& m) { throw FatalCaught{m}; };
    ReaderStart(r, &file, "T");
  }
  std::string Item(int n) { return ReadItem(r, "PCBOARD.DAT", static_cast<int16_t>(n)); }
  std::string FatalOf(int n) {
    try {
      Item(n);
    } catch (const FatalCaught& f) {
      return f.Message;
    }
    return "(no fatal stop)";
  }
  MemoryFile file;
  Reader r;
};

// However the scope of a loan ends (at its close, by a fatal stop while
// reading, by one from the first read), the reader holds no file after it.
TEST(ReaderLoan, TheReaderLetsTheFileGoHoweverTheScopeEnds) {
  enum class End { kClose, kFatalInScope, kFatalOnStart };
  for (End end : {End::kClose, End::kFatalInScope, End::kFatalOnStart}) {
    SCOPED_TRACE(static_cast<int>(end));
    Reader r;
    r.Fatal = [](const std::string& m) { throw FatalCaught{m}; };
    std::string said;
    try {
      MemoryFile f("a,b\n");
      f.FailReads(end == End::kFatalOnStart);
      const ReaderLoan loan(r, &f, "T");
      EXPECT_EQ(r.ReaderFile, &f);
      EXPECT_EQ(ReadItem(r, "T", 1), "a");
      // Item 2 ends on the file's last byte. Taking that byte refills the buffer and sets
      // ReaderAtEnd, so the stop comes there.
      if (end == End::kFatalInScope) ReadItem(r, "T", 3);
    } catch (const FatalCaught& caught) {
      said = caught.Message;
    }
    EXPECT_EQ(said.empty(), end == End::kClose) << said;
    EXPECT_EQ(r.ReaderFile, nullptr);
    EXPECT_TRUE(r.ReaderAtEnd);
    EXPECT_EQ(ReaderGetByte(r), 0);
  }
}

TEST(ReadItem, CommasAndLineFeedsBothEndItems) {
  ItemFile f("a,b\nc\nd\n");
  EXPECT_EQ(f.Item(2), "b");
  EXPECT_EQ(f.Item(3), "c");
}

TEST(ReadItem, CarriageReturnBeforeLineFeedIsDropped) {
  ItemFile f("first\r\nsecond\r\nthird\r\n");
  EXPECT_EQ(f.Item(1), "first");
  EXPECT_EQ(f.Item(2), "second");
}

TEST(ReadItem, LeadingLineFeedGivesEmptyFirstItem) {
  ItemFile f("\nmore");
  EXPECT_EQ(f.Item(1), "");
}

TEST(ReadItem, EndOfFileAndLengthLimits) {
  // An item needs a byte after its line end: the final line feed already counts as end of file.
  // "x\ny" passes because of the y.
  EXPECT_EQ(ItemFile("x\n").FatalOf(1), "Unexpected end-of-file encountered in [PCBOARD.DAT].");
  EXPECT_EQ(ItemFile("x\ny").Item(1), "x");
  // Ctrl-Z ends the text even with bytes behind it. The literal is split because "\x1Ab" would be
  // read as one longer hex escape.
  EXPECT_EQ(ItemFile("a\n\x1A"
                     "b\nc\n")
                .FatalOf(3),
            "Unexpected end-of-file encountered in [PCBOARD.DAT].");
  EXPECT_EQ(ItemFile(std::string(254, 'x') + "\n.").Item(1), std::string(254, 'x'));
  EXPECT_EQ(ItemFile(std::string(255, 'x') + "\n.").FatalOf(1),
            "Item in [PCBOARD.DAT] exceeds 255 characters!");
}

TEST(ReadItem, LengthCountsWithoutTheLineEnd) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    const std::string e = end;
    const std::string longest(254, 'x');
    ItemFile ok("first" + e + longest + e + "after" + e + ".");
    EXPECT_EQ(ok.Item(1), "first") << int(e.size());
    EXPECT_EQ(ok.Item(2), longest) << int(e.size());
    EXPECT_EQ(ok.Item(3), "after") << int(e.size());
    EXPECT_EQ(ItemFile(std::string(255, 'x') + e + ".").FatalOf(1),
              "Item in [PCBOARD.DAT] exceeds 255 characters!")
        << int(e.size());
  }
  // CR LF split across the reader's 512-byte blocks is still one line end.
  ItemFile split(std::string(511, 'a') + "\r\nb\r\nc");
  // The 511 letters and the CR fill the first block, so taking the CR loads the next one and the
  // LF is found at its start. Skipped items are not measured, hence no length stop.
  EXPECT_EQ(split.Item(2), "b");
}

TEST(Reader, SeekAndEnd) {
  std::string bytes;
  // 512 is no multiple of 251, so a byte from the neighbouring block would show a different value.
  for (int i = 0; i < 1300; ++i) bytes.push_back(static_cast<char>(i % 251));
  ItemFile f(bytes);
  ReaderSeek(f.r, 600, SeekFrom::kStart);
  EXPECT_EQ(ReaderGetByte(f.r), static_cast<uint8_t>(599 % 251));
  ReaderSeek(f.r, 0, SeekFrom::kNextByte);
  EXPECT_EQ(ReaderGetByte(f.r), static_cast<uint8_t>(600 % 251));
  ReaderSeek(f.r, 1, SeekFrom::kStart);
  EXPECT_EQ(ReaderGetByte(f.r), 0);
  ReaderSeek(f.r, 10, SeekFrom::kNextByte);
  EXPECT_EQ(ReaderGetByte(f.r), 11);
  try {
    ReaderSeek(f.r, 0, static_cast<SeekFrom>(2));
    ADD_FAILURE();
  } catch (const FatalCaught& e) {
    EXPECT_EQ(e.Message, "Invalid parameters to fseek");
  }
  // Position 1300 is offset 1299, the last byte.
  ReaderSeek(f.r, 1300, SeekFrom::kStart);
  EXPECT_EQ(ReaderGetByte(f.r), static_cast<uint8_t>(1299 % 251));
  EXPECT_TRUE(f.r.ReaderAtEnd);
  EXPECT_EQ(ReaderGetByte(f.r), 0);
  EXPECT_EQ(ReaderGetByte(f.r), 0);
}

}  // namespace
}  // namespace pelko
