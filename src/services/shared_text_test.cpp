/*
 * Drives the shared text device through its whole cycle of assign, open, read or write, and close,
 * on real files in a temporary directory. Reading is checked through a helper that collects a
 * file's lines, writing by comparing the disk before and after the close. The last test has
 * several threads append to one file and relies on the append lock to keep their lines whole.
 */
#include "services/shared_text.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/door.h"
#include "services/open_retry.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

struct SharedFixture : ::testing::Test {
  SharedFixture() { d.Sys.Files = fs.get(); }
  // The loop must ask SharedEof: at the end of the data SharedReadLine still returns true with an
  // empty line, so its result cannot stop it.
  std::vector<std::string> Lines(const std::string& rel) {
    SharedTextFile f;
    AssignShared(f, dir.At(rel));
    Error err;
    EXPECT_TRUE(OpenShared(d, f, FileShare::kRead, FileOp::kRead, &err));
    std::vector<std::string> out;
    std::string line;
    while (!SharedEof(f)) {
      EXPECT_TRUE(SharedReadLine(f, line, &err));
      out.push_back(line);
    }
    EXPECT_TRUE(CloseShared(f, &err));
    return out;
  }
  TempDir dir;
  std::unique_ptr<FileSystem> fs = MakePosixFileSystem();
  Door d;
};

using V = std::vector<std::string>;

TEST_F(SharedFixture, ReadsEveryLineEndAndStopsAtCtrlZ) {
  dir.Put("a", "one\r\ntwo\nthree\rfour");
  EXPECT_EQ(Lines("a"), (V{"one", "two", "three", "four"}));
  dir.Put("b", "x\r\n\r\ny\r\n\x1Agarbage\r\n");
  EXPECT_EQ(Lines("b"), (V{"x", "", "y"}));
  dir.Put("c", "");
  EXPECT_EQ(Lines("c"), V{});
  // CR LF split across the 128-byte buffer boundary counts once.
  dir.Put("d", std::string(127, 'q') + "\r\nnext\r\n");
  // The 127 letters and the CR fill the buffer exactly, so the LF arrives with the next fill.
  // Taken as a line end of its own, it would put an empty line before "next".
  EXPECT_EQ(Lines("d"), (V{std::string(127, 'q'), "next"}));
}

TEST_F(SharedFixture, LongLinesKeep255Characters) {
  std::string long_line(300, 'L');
  // Index 254 is the 255th character, the last one kept, so finding E at the back shows that the
  // line was cut from its tail.
  long_line[254] = 'E';
  dir.Put("a", long_line + "\r\nafter\r\n");
  V got = Lines("a");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 255u);
  EXPECT_EQ(got[0].back(), 'E');
  EXPECT_EQ(got[1], "after");
}

TEST_F(SharedFixture, MissingFileFailsWithTwoAndStaysClosed) {
  SharedTextFile f;
  AssignShared(f, dir.At("none"));
  Error err;
  EXPECT_FALSE(OpenShared(d, f, FileShare::kRead, FileOp::kRead, &err));
  EXPECT_EQ(err.Dos, 2);
  EXPECT_EQ(f.State, SharedState::kClosed);
  std::string line;
  // Cleared so that the error checked below can only come from reading the closed file, not from
  // the failed open.
  err = Error{};
  EXPECT_FALSE(SharedReadLine(f, line, &err));
  EXPECT_NE(err.Dos, 0);
}

TEST_F(SharedFixture, WritesReachTheDiskWhenTheBufferFillsOrAtTheClose) {
  SharedTextFile f;
  AssignShared(f, dir.At("out"));
  Error err;
  ASSERT_TRUE(OpenShared(d, f, FileShare::kWrite, FileOp::kWrite, &err));
  ASSERT_TRUE(SharedWriteLine(f, "first", &err));
  ASSERT_TRUE(SharedWriteLine(f, "second", &err));
  // The two lines make 7 + 8 = 15 bytes, well under the 128 that would force a write.
  EXPECT_EQ(dir.Get("out"), "");
  ASSERT_TRUE(CloseShared(f, &err));
  EXPECT_EQ(dir.Get("out"), "first\r\nsecond\r\n");

  ASSERT_TRUE(OpenShared(d, f, FileShare::kWrite, FileOp::kAppend, &err));
  ASSERT_TRUE(SharedWrite(f, std::string(130, 'z'), &err));
  EXPECT_EQ(dir.Get("out").size(), 15u + 128u);  // one full buffer so far
  ASSERT_TRUE(CloseShared(f, &err));
  EXPECT_EQ(dir.Get("out"), "first\r\nsecond\r\n" + std::string(130, 'z'));
}

TEST_F(SharedFixture, ConcurrentAppendsNeverInterleave) {
  // Lines longer than the buffer drain in several writes; the lock an
  // append holds from open to close keeps each one whole.
  constexpr int kWriters = 4, kLines = 60;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w] {
      std::unique_ptr<FileSystem> own = MakePosixFileSystem();
      // Each thread has its own door and file system, so the file's lock is all that orders the
      // writers.
      Door mine;
      mine.Sys.Files = own.get();
      for (int i = 0; i < kLines; ++i) {
        SharedTextFile f;
        AssignShared(f, dir.At("log"));
        Error err;
        // A failed open drops its line, which the line count after the join then reports.
        if (!OpenShared(mine, f, FileShare::kWrite, FileOp::kAppend, &err)) continue;
        SharedWriteLine(f, std::string(300, static_cast<char>('A' + w)), &err);
        CloseShared(f, &err);
      }
    });
  }
  for (auto& t : writers) t.join();
  V got = Lines("log");
  ASSERT_EQ(got.size(), static_cast<size_t>(kWriters * kLines));
  for (const std::string& line : got) {
    // Reading keeps 255 of the 300 letters, so the file size below is what proves that all 302
    // bytes of each line arrived.
    ASSERT_EQ(line.size(), 255u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
  }
  EXPECT_EQ(dir.Get("log").size(), static_cast<size_t>(kWriters * kLines * 302));
}

}  // namespace
}  // namespace pelko
