/*
 * Runs the POSIX file system against a real temporary directory, so that its answers can be
 * compared with what is on disk. The fixture lays down a small tree; the tests then reach it
 * through upper-cased, backslashed or drive-lettered paths and check the contents, resolved names
 * and DOS error numbers that come back. Some steps go behind the file system's back with plain
 * system calls, to show that it notices changes and locks made elsewhere.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/file_system.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

// Built afresh for each test, so one test's renames and locks never reach another. env stands
// before fs because members are initialised in order and fs is made from env.
struct DiskFixture : ::testing::Test {
  DiskFixture() {
    dir.Put("srv/bbs/main/users", "U");
    dir.Put("srv/bbs/main/Mixed.Dat", "M");
    dir.Put("srv/bbs/.hidden", "h");
    // Comes after the files because mkdir does not create parents: srv/bbs exists only once they
    // have been put there.
    mkdir(dir.At("srv/bbs/emptydir").c_str(), 0755);
  }
  // The temp directory upper-cased, as the configuration reader hands it on.
  std::string Upper(const std::string& rel) {
    std::string s = dir.At(rel);
    // The cast matters where char is signed: toupper is undefined for negative values other than
    // EOF.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // Reads at most 64 bytes with a single call. A failed open gives "(failed)", while a failed read
  // gives an empty string.
  std::string ReadVia(const std::string& path, Error* err) {
    auto f = fs->Open(path, OpenOp::kRead, err);
    if (!f) return "(failed)";
    char buf[64];
    long n = f->Read(buf, sizeof buf, err);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  TempDir dir;
  TestPrograms env;
  std::unique_ptr<FileSystem> fs = MakePosixFileSystem(env);
};

// A file read in small blocks hands out every byte in order, and its
// position (for a seek or a second look) is where the reader stands, not
// where the read-ahead has got to.
TEST_F(DiskFixture, ReadAheadKeepsBytesAndPositionExact) {
  std::string bytes;
  // The values repeat every 251 bytes, which does not divide 512, so a block skipped or handed out
  // twice shows as a mismatch. The largest product, 99999 * 7919, still fits a 32-bit int.
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>((i * 7919) % 251));
  dir.Put("srv/big.bin", bytes);
  Error err;
  auto f = fs->Open(dir.At("srv/big.bin"), OpenOp::kRead, &err);
  ASSERT_TRUE(f);
  std::string got;
  char buf[70000];
  // The mix goes from one byte to 40000, within the 70000 of buf. Tell is checked before each read
  // against the bytes received so far.
  for (size_t want : {512, 1, 511, 40000, 20000, 512}) {
    EXPECT_EQ(f->Tell(), static_cast<int64_t>(got.size()));
    const long n = f->Read(buf, want, &err);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  while (true) {
    const long n = f->Read(buf, 512, &err);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(f->Tell(), 100000);
  ASSERT_TRUE(f->Seek(99990, &err));
  // Only 10 of the 100000 bytes lie beyond 99990, so a request for 512 comes back short rather
  // than failing.
  EXPECT_EQ(f->Read(buf, 512, &err), 10);
  ASSERT_TRUE(f->Seek(1000, &err));
  EXPECT_EQ(f->Read(buf, 3, &err), 3);
  EXPECT_EQ(std::string(buf, 3), bytes.substr(1000, 3));
  EXPECT_EQ(f->Tell(), 1003);
  // What another node appends is seen once the reader gets to the end.
  ASSERT_TRUE(f->Seek(99999, &err));
  EXPECT_EQ(f->Read(buf, 512, &err), 1);
  {
    auto w = fs->Open(dir.At("srv/big.bin"), OpenOp::kAppend, &err);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->Write("tail", 4, &err));
  }
  // The same reader goes on without a seek: having reached the end once must not stop it from
  // asking the disk again. The writer was closed with its block.
  EXPECT_EQ(f->Read(buf, 512, &err), 4);
  EXPECT_EQ(std::string(buf, 4), "tail");
}

// A directory found once without regard to case is remembered, and found
// anew once it has been renamed or removed.
TEST_F(DiskFixture, DirectoriesFoundOnceAreFoundAgainAfterARename) {
  Error err;
  EXPECT_EQ(ReadVia(Upper("srv/bbs/main/users"), &err), "U");
  // Renamed with the C library call, not through fs, so a remembered directory goes stale without
  // fs being told.
  ASSERT_EQ(rename(dir.At("srv/bbs/main").c_str(), dir.At("srv/bbs/Main2").c_str()), 0);
  EXPECT_EQ(ReadVia(Upper("srv/bbs/main/users"), &err), "(failed)");
  EXPECT_EQ(fs->Resolve(Upper("srv/bbs/main2/users")), dir.At("srv/bbs/Main2/users"));
  ASSERT_EQ(rename(dir.At("srv/bbs/Main2").c_str(), dir.At("srv/bbs/mAIN").c_str()), 0);
  EXPECT_EQ(ReadVia(Upper("srv/bbs/main/users"), &err), "U");
  EXPECT_EQ(fs->Resolve(Upper("srv/bbs/main/users")), dir.At("srv/bbs/mAIN/users"));
}

TEST_F(DiskFixture, UpperCasedPathsReachLowerCaseDirectories) {
  Error err;
  EXPECT_EQ(ReadVia(Upper("srv/bbs/main/users"), &err), "U");
  EXPECT_EQ(ReadVia(Upper("srv/bbs/main/mixed.dat"), &err), "M");
  EXPECT_EQ(fs->Resolve(Upper("srv/bbs/main/users")), dir.At("srv/bbs/main/users"));

  // Backslashes are separators too; ".." is resolved normally.
  std::string dos = Upper("srv/bbs/emptydir/../main/users");
  for (char& c : dos)
    if (c == '/') c = '\\';
  EXPECT_EQ(ReadVia(dos, &err), "U");

  // A new file keeps the name as given, in the directory found on disk.
  auto f = fs->Open(Upper("srv/bbs/main/NEWFILE.TXT"), OpenOp::kCreate, &err);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->Write("n", 1, &err));
  // Closes the file before its contents are looked up on disk.
  f.reset();
  EXPECT_EQ(dir.Get("srv/bbs/main/NEWFILE.TXT"), "n");
}

TEST_F(DiskFixture, DrivePrefixIsMappedOrDropped) {
  env.Env["PELKO_DRIVE_C"] = dir.At("srv");
  Error err;
  EXPECT_EQ(ReadVia("C:\\BBS\\MAIN\\USERS", &err), "U");
  EXPECT_EQ(ReadVia("c:/bbs/main/users", &err), "U");
  // fs was made before the variable was set, yet follows both its setting and its removal, so the
  // mapping is looked up at use. Unmapped, the letter is dropped: ETC is found as /etc, and
  // NO-SUCH, matching nothing, keeps its spelling.
  env.Env.erase("PELKO_DRIVE_C");
  EXPECT_EQ(fs->Resolve("C:\\ETC\\NO-SUCH"), "/etc/NO-SUCH");
  EXPECT_EQ(fs->Resolve("D:\\"), "/");
}

TEST_F(DiskFixture, ErrorsComeBackAsDosNumbers) {
  Error err;
  EXPECT_FALSE(fs->Open(dir.At("srv/bbs/main/none"), OpenOp::kRead, &err));
  EXPECT_EQ(err.Dos, 2);
  // The system reports ENOENT for a missing directory as for a missing file, so errno alone cannot
  // tell 3 from 2.
  EXPECT_FALSE(fs->Open(dir.At("srv/nodir/x"), OpenOp::kRead, &err));
  EXPECT_EQ(err.Dos, 3);
  EXPECT_FALSE(fs->Open(dir.At("srv/nodir/x"), OpenOp::kCreate, &err));
  EXPECT_EQ(err.Dos, 3);
  // POSIX lets a directory be opened for reading, so this refusal has to come from the file system
  // class.
  EXPECT_FALSE(fs->Open(dir.At("srv/bbs/emptydir"), OpenOp::kRead, &err));
  EXPECT_EQ(err.Dos, 5);
  EXPECT_FALSE(fs->Erase(dir.At("srv/bbs/main/none"), &err));
  EXPECT_EQ(err.Dos, 2);
  // Root is not bound by permission bits, so the open would succeed there.
  if (geteuid() != 0) {
    chmod(dir.At("srv/bbs/main/users").c_str(), 0);
    EXPECT_FALSE(fs->Open(dir.At("srv/bbs/main/users"), OpenOp::kRead, &err));
    EXPECT_EQ(err.Dos, 5);
  }

  // Errors without a DOS number in this table, ENOSPC and EIO, pass through unchanged.
  struct Case {
    int e, dos;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4},      {ENFILE, 4}, {EACCES, 5},
               {EPERM, 5},  {ENOMEM, 8},  {ENOSPC, ENOSPC}, {EIO, EIO}};
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.e), c.dos) << c.e;
}

TEST_F(DiskFixture, ExistenceListingAndRenames) {
  EXPECT_TRUE(fs->FileExists(Upper("srv/bbs/main/USERS")));
  EXPECT_FALSE(fs->FileExists(dir.At("srv/bbs/.hidden")));
  EXPECT_FALSE(fs->FileExists(dir.At("srv/bbs/emptydir")));
  EXPECT_TRUE(fs->DirectoryExists(Upper("srv/bbs/emptydir")));
  EXPECT_EQ(fs->FileSize(Upper("srv/bbs/main/users")), 1);
  EXPECT_EQ(fs->FileSize(dir.At("srv/bbs/emptydir")), -1);

  auto list = fs->ListDirectory(Upper("srv/bbs/main"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "Mixed.Dat");
  EXPECT_EQ(list[1].Name, "users");
  EXPECT_TRUE(fs->ListDirectory(dir.At("srv/bbs")).empty());  // only a dot file and a directory

  Error err;
  // MIXED.DAT matches the existing Mixed.Dat, so the rename is refused; a plain rename could
  // replace an existing target.
  EXPECT_FALSE(fs->Rename(dir.At("srv/bbs/main/users"), Upper("srv/bbs/main/MIXED.DAT"), &err));
  EXPECT_EQ(err.Dos, 5);
  EXPECT_EQ(dir.Get("srv/bbs/main/Mixed.Dat"), "M");
  EXPECT_TRUE(fs->Rename(Upper("srv/bbs/main/users"), Upper("srv/bbs/main/USERS.BAK"), &err));
  EXPECT_EQ(dir.Get("srv/bbs/main/USERS.BAK"), "U");
}

// Another program's lock of each kind stops the door's lock, and the
// door's lock is seen by each kind; byte ranges that do not meet do not.
TEST_F(DiskFixture, LocksMeetEveryKindOfOtherLock) {
  dir.Put("log", std::string(512, 'x'));
  enum Kind { kFlock, kPosix, kOfd };
  // Takes a lock without waiting and tells whether it got it. flock covers the whole file, so
  // type, start and len count only for the two fcntl kinds.
  auto hold = [&](Kind kind, int fd, short type, off_t start, off_t len) {
    if (kind == kFlock) return flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Zeroed because F_OFD_SETLK requires l_pid to be 0.
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = start;
    l.l_len = len;
    return fcntl(fd, kind == kOfd ? F_OFD_SETLK : F_SETLK, &l) == 0;
  };
  for (Kind kind : {kFlock, kPosix, kOfd}) {
    SCOPED_TRACE(kind);
    Error err;
    // Both descriptors belong to one process, and traditional fcntl locks of one process never
    // conflict with each other. The kPosix round therefore needs the door's lock to be of another
    // sort.
    auto door = fs->Open(dir.At("log"), OpenOp::kReadWrite, &err);
    ASSERT_TRUE(door);
    int other = open(dir.At("log").c_str(), O_RDWR);
    ASSERT_TRUE(hold(kind, other, F_WRLCK, 256, 256));
    // Length 0 means to the end: the other side holds bytes 256 to 511, so the two meet.
    EXPECT_FALSE(door->TryLock(256, 0, true, &err));
    EXPECT_EQ(err.Dos, kDosLockViolation);
    // Bytes 0 to 255 stop just short of the held range. An flock has no ranges, so that round
    // would be refused here too.
    if (kind != kFlock) {
      EXPECT_TRUE(door->TryLock(0, 256, true, &err));  // the record before
    }
    door->Unlock();
    close(other);  // releases every kind
    ASSERT_TRUE(door->TryLock(256, 0, true, &err));
    other = open(dir.At("log").c_str(), O_RDWR);
    // Bytes 300 to 309 lie inside the door's lock from 256 on. The same request succeeds after
    // Unlock, which shows that the lock was what stopped it.
    EXPECT_FALSE(hold(kind, other, F_WRLCK, 300, 10));
    door->Unlock();
    EXPECT_TRUE(hold(kind, other, F_WRLCK, 300, 10));
    close(other);
  }
}

TEST_F(DiskFixture, ReadWriteUpdatesInPlaceAndTruncateCuts) {
  dir.Put("rec", "0123456789");
  Error err;
  auto f = fs->Open(dir.At("rec"), OpenOp::kReadWrite, &err);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Seek(4, &err));
  ASSERT_TRUE(f->Write("xy", 2, &err));
  EXPECT_EQ(f->Tell(), 6);
  EXPECT_EQ(f->Size(), 10);
  f.reset();
  EXPECT_EQ(dir.Get("rec"), "0123xy6789");
  f = fs->Open(dir.At("rec"), OpenOp::kReadWrite, &err);
  ASSERT_TRUE(f->Seek(3, &err));
  // Cuts at the current position: after the seek to 3, bytes 0 to 2 remain.
  ASSERT_TRUE(f->Truncate(&err));
  f.reset();
  EXPECT_EQ(dir.Get("rec"), "012");
}

}  // namespace
}  // namespace pelko
