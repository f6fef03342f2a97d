#include "testing/test_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

namespace pelko {
namespace {

// Every call of the disk can be made to fail, with the DOS error asked for,
// leaving the file on disk as it was; Clear lifts the faults.
TEST(FaultyFileSystem, FailsEveryCallAsAsked) {
  struct Case {
    const char* call;
    std::function<void(FaultyFileSystem&, const std::string&)> arm;
    // Runs the call; true when it failed with *err set.
    std::function<bool(FileSystem&, const std::string&, Error*)> run;
  } cases[] = {
      {"open", [](FaultyFileSystem& fs, const std::string& p) { fs.FailOpen(p, 32); },
       [](FileSystem& fs, const std::string& p, Error* err) {
         return fs.Open(p, OpenOp::kRead, err) == nullptr;
       }},
      {"read", [](FaultyFileSystem& fs, const std::string& p) { fs.FailRead(p, 32); },
       [](FileSystem& fs, const std::string& p, Error* err) {
         char b[4];
         return fs.Open(p, OpenOp::kRead, err)->Read(b, sizeof b, err) < 0;
       }},
      {"write", [](FaultyFileSystem& fs, const std::string& p) { fs.FailWrite(p, 32); },
       [](FileSystem& fs, const std::string& p, Error* err) {
         return !fs.Open(p, OpenOp::kReadWrite, err)->Write("x", 1, err);
       }},
      {"seek", [](FaultyFileSystem& fs, const std::string& p) { fs.FailSeek(p, 32); },
       [](FileSystem& fs, const std::string& p, Error* err) {
         return !fs.Open(p, OpenOp::kRead, err)->Seek(1, err);
       }},
      {"truncate", [](FaultyFileSystem& fs, const std::string& p) { fs.FailTruncate(p, 32); },
       [](FileSystem& fs, const std::string& p, Error* err) {
         return !fs.Open(p, OpenOp::kReadWrite, err)->Truncate(err);
       }},
      {"erase", [](FaultyFileSystem& fs, const std::string& p) { fs.FailErase(p, 32); },
       [](FileSystem& fs, const std::string& p, Error* err) { return !fs.Erase(p, err); }},
      {"rename", [](FaultyFileSystem& fs, const std::string& p) { fs.FailRename(p, 32); },
       [](FileSystem& fs, const std::string& p, Error* err) {
         return !fs.Rename(p, p + ".new", err);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Put("f", "abc");
    std::unique_ptr<FileSystem> real = MakePosixFileSystem();
    FaultyFileSystem fs(real.get());
    c.arm(fs, dir.At("f"));
    Error err;
    EXPECT_TRUE(c.run(fs, dir.At("f"), &err)) << c.call;
    EXPECT_EQ(err.Dos, 32) << c.call;
    EXPECT_EQ(dir.Get("f"), "abc") << c.call;
    fs.Clear();
    err = Error{};
    EXPECT_FALSE(c.run(fs, dir.At("f"), &err)) << c.call << " after Clear";
  }
}

// A file of a path whose locks fail is never locked: another open of the
// same file takes the lock at once.
TEST(FaultyFileSystem, FailedLockLeavesTheFileUnlocked) {
  TempDir dir;
  dir.Put("log", "");
  std::unique_ptr<FileSystem> real = MakePosixFileSystem();
  FaultyFileSystem fs(real.get());
  auto others_may_lock = [&] {
    const int fd = open(dir.At("log").c_str(), O_RDONLY);
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  };
  for (bool fail : {false, true}) {
    if (fail) fs.FailLock(dir.At("log"));
    Error err;
    std::unique_ptr<File> held = fs.Open(dir.At("log"), OpenOp::kAppend, &err);
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->TryLock(0, 0, true, &err));
    EXPECT_EQ(others_may_lock(), fail);
    held->Unlock();
  }
}

}  // namespace
}  // namespace pelko
