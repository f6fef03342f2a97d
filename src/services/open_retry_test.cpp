/*
 * Runs OpenRetry on real files in a temporary directory and checks the bytes left on disk, the
 * error reported and the number of opens tried. The opens go through a wrapper over the POSIX file
 * system that can fail a path a set number of times and counts the attempts on it. Handles are
 * closed before the disk is read back, so the bytes compared are those of the finished file.
 */
#include "services/open_retry.h"

#include <gtest/gtest.h>

#include "core/door.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

struct RetryFixture : ::testing::Test {
  // The wrapper takes real's pointer, so real must stay declared before faulty: members are built
  // in declaration order.
  RetryFixture() : faulty(real.get()) { d.Sys.Files = &faulty; }
  // Rewinds first, so the result does not depend on where the handle stands, and leaves the
  // position at the end of the file.
  std::string ReadAll(File& f) {
    std::string out;
    char buf[256];
    Error err;
    f.Seek(0, &err);
    long n;
    while ((n = f.Read(buf, sizeof buf, &err)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  TempDir dir;
  std::unique_ptr<FileSystem> real = MakePosixFileSystem();
  FaultyFileSystem faulty;
  Door d;
};

TEST_F(RetryFixture, TriesTenTimesInARowThenGivesTheLastError) {
  dir.Put("users", "abc");
  // Nine failures leave the tenth open to succeed, and the stale -1 must then have become 0.
  faulty.FailOpen(dir.At("users"), 5, 9);
  Error err{-1, "stale"};
  auto f =
      OpenRetry(d, dir.At("users"), FileKind::kRecords256, FileShare::kRead, FileOp::kRead, &err);
  ASSERT_TRUE(f);
  EXPECT_EQ(err.Dos, 0);
  EXPECT_EQ(faulty.OpenAttempts(dir.At("users")), 10);

  faulty.FailOpen(dir.At("users"), 5, 10);
  EXPECT_FALSE(
      OpenRetry(d, dir.At("users"), FileKind::kRecords256, FileShare::kRead, FileOp::kRead, &err));
  EXPECT_EQ(err.Dos, 5);
  // The count runs on across calls: 10 from the first and 10 from this one, whose ten failures
  // used up every try.
  EXPECT_EQ(faulty.OpenAttempts(dir.At("users")), 20);

  EXPECT_FALSE(
      OpenRetry(d, dir.At("nothing"), FileKind::kBytes, FileShare::kRead, FileOp::kRead, &err));
  EXPECT_EQ(err.Dos, 2);
  EXPECT_EQ(faulty.OpenAttempts(dir.At("nothing")), 10);
}

TEST_F(RetryFixture, AppendOnlyForTextFiles) {
  dir.Put("log", "keep");
  Error err;
  // Zero attempts show that this pair of kind and operation is refused before the file system is
  // asked.
  EXPECT_FALSE(
      OpenRetry(d, dir.At("log"), FileKind::kBytes, FileShare::kWrite, FileOp::kAppend, &err));
  EXPECT_EQ(faulty.OpenAttempts(dir.At("log")), 0);
  EXPECT_EQ(dir.Get("log"), "keep");
}

TEST_F(RetryFixture, ReadWithWriteShareUpdatesInPlace) {
  dir.Put("pcboard.sys", "0123456789");
  Error err;
  auto f = OpenRetry(d, dir.At("pcboard.sys"), FileKind::kRecords128, FileShare::kWrite,
                     FileOp::kRead, &err);
  ASSERT_TRUE(f);
  EXPECT_EQ(ReadAll(*f), "0123456789");
  // ReadAll left the position at the end; without this seek "ab" would follow the 9 instead of
  // replacing "23".
  ASSERT_TRUE(f->Seek(2, &err));
  ASSERT_TRUE(f->Write("ab", 2, &err));
  f.reset();
  EXPECT_EQ(dir.Get("pcboard.sys"), "01ab456789");

  // Read-only share: the same write is refused.
  f = OpenRetry(d, dir.At("pcboard.sys"), FileKind::kRecords128, FileShare::kRead, FileOp::kRead,
                &err);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->Write("x", 1, &err));
  f.reset();

  // W creates or truncates.
  f = OpenRetry(d, dir.At("pcboard.sys"), FileKind::kBytes, FileShare::kWrite, FileOp::kWrite,
                &err);
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_EQ(dir.Get("pcboard.sys"), "");
}

TEST_F(RetryFixture, AppendCutsOnlyTheMarksAtTheVeryEnd) {
  const std::string text(300, 't');
  // The mark and B-LINE are separate literals below because B is a hex digit and would be read
  // into the escape.
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // after appending "NEW"
  } cases[] = {
      {"missing", "", "NEW"},
      {"empty", "", "NEW"},
      {"no mark", "line\r\n", "line\r\nNEW"},
      {"one mark", std::string(99, 'a') + "\x1A", std::string(99, 'a') + "NEW"},
      {"two marks", "A\r\n\x1A\x1A", "A\r\nNEW"},
      {"marks only", std::string(300, '\x1A'), "NEW"},
      {"a run longer than a block", text + std::string(200, '\x1A'), text + "NEW"},
      {"mark with text after",
       "A-LINE\r\n\x1A"
       "B-LINE\r\n",
       "A-LINE\r\n\x1A"
       "B-LINE\r\nNEW"},
      {"marks between texts", "x\x1Ay\x1Az\x1A", "x\x1Ay\x1AzNEW"},
      {"mark long before the end", "\x1A" + text, "\x1A" + text + "NEW"},
  };
  for (const Case& c : cases) {
    std::string name = std::string("t-") + c.what;
    // The missing case has no file at all, so the append must create it; the empty case starts
    // from one of zero length.
    if (std::string(c.what) != "missing") dir.Put(name, c.before);
    Error err;
    auto f = OpenRetry(d, dir.At(name), FileKind::kText, FileShare::kWrite, FileOp::kAppend, &err);
    ASSERT_TRUE(f) << c.what;
    ASSERT_TRUE(f->Write("NEW", 3, &err));
    f->Unlock();
    f.reset();
    EXPECT_EQ(dir.Get(name), c.after) << c.what;
  }
}

TEST_F(RetryFixture, AppendsAroundAnotherNodesLineKeepEveryByte) {
  auto append = [&](const std::string& text) {
    Error err;
    auto f = OpenRetry(d, dir.At("log"), FileKind::kText, FileShare::kWrite, FileOp::kAppend, &err);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write(text.data(), text.size(), &err));
    f->Unlock();
  };
  dir.Put("log", "HOST\r\n\x1A\x1A");
  append("DOOR 1\r\n");
  // The first append cut HOST's two marks. This adds a new one after foreign text, which DOOR 2
  // must cut without losing the line before it; DOOR 3 then finds no mark.
  dir.Put("log", dir.Get("log") + "OTHER NODE\r\n\x1A");  // closed with a mark
  append("DOOR 2\r\n");
  append("DOOR 3\r\n");
  EXPECT_EQ(dir.Get("log"), "HOST\r\nDOOR 1\r\nOTHER NODE\r\nDOOR 2\r\nDOOR 3\r\n");
}

}  // namespace
}  // namespace pelko
