// The real door sharing the board's files with other programs: a disk that
// fills during an append, and another program (a BBS, a file-area tool, a
// node on another host) holding flock, POSIX or open-file-description
// locks on the caller log and the caller's USERS record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/user_record.h"
#include "testing/pty_call.h"

namespace {

namespace fs = std::filesystem;
using pelko::ReadFileBytes;
using pelko::WriteFile;
using Clock = std::chrono::steady_clock;

constexpr size_t kLogLine = 64;
constexpr off_t kCallerRecord = 2 * pelko::kUserRecordSize;  // the door's caller is record 3

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Puts dir on a tmpfs of its own (its files copied over) in a mount
// namespace private to this test process; false where neither is allowed.
bool OnSmallTmpfs(const fs::path& dir, std::string* why) {
  static const bool unshared =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!unshared) {
    *why = std::string("no private mount namespace: ") + std::strerror(errno);
    return false;
  }
  const fs::path keep = dir.string() + ".files";
  fs::rename(dir, keep);
  fs::create_directory(dir);
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=512k") != 0) {
    *why = std::string("no tmpfs: ") + std::strerror(errno);
    fs::remove(dir);
    fs::rename(keep, dir);
    return false;
  }
  fs::copy(keep, dir, fs::copy_options::recursive);
  fs::remove_all(keep);
  return true;
}

// Fills the file system of dir to the last byte.
void FillUp(const fs::path& dir) {
  const int fd = open((dir / "FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string block(4096, 'F');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "F", 1) > 0) {
  }
  close(fd);
}

// Every line of a caller log CR LF ended and 64 bytes long, after a start.
void ExpectWholeLogLines(const std::string& log, size_t from) {
  ASSERT_GE(log.size(), from);
  EXPECT_EQ((log.size() - from) % kLogLine, 0u) << log.substr(from);
  for (size_t at = from; at + kLogLine <= log.size(); at += kLogLine) {
    EXPECT_EQ(log.substr(at + kLogLine - 2, 2), "\r\n") << log.substr(at, kLogLine);
  }
}

class SharedCall : public pty_call::RemoteCall {
 public:
  SharedCall() : RemoteCall("--remote 19200 --reliable") {}
  fs::path Main() const { return Board / "pcb" / "main"; }
  fs::path Log() const { return Main() / "CALLER"; }
  fs::path Users() const { return Main() / "USERS"; }
};

TEST(SharedFilesCall, AFullDiskDuringTheCallerLogsAppendLeavesNoTornLine) {
  SharedCall call;
  std::string why;
  if (!OnSmallTmpfs(call.Main(), &why)) GTEST_SKIP() << why;
  // Another program's line off the 64-byte grid, so that the door's first
  // line needs a new page of the file system just 20 bytes in.
  std::string log = ReadFileBytes(call.Log());
  const size_t pad = 4096 - 20 - log.size() % 4096;
  log += std::string(pad - 2, 'H') + "\r\n";
  WriteFile(call.Log(), log);
  const std::string users = ReadFileBytes(call.Users());
  FillUp(call.Main());

  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("J 1\r");  // logs the join
  // The caller hears the stop; where and why (the path on disk, the full
  // disk) are for the sysop's screen.
  ASSERT_TRUE(call.WaitFor("Program execution aborted", 30)) << call.Output;
  EXPECT_NE(call.Output.find("ERROR: Error closing "), std::string::npos) << call.Output;
  EXPECT_EQ(call.WaitDoor(30), 0);
  EXPECT_EQ(ReadFileBytes(call.Log()), log);  // nothing torn, nothing glued
  EXPECT_EQ(ReadFileBytes(call.Users()), users);

  // With room again the next call's lines follow whole.
  fs::remove(call.Main() / "FILLER");
  SharedCall* again = &call;
  ASSERT_TRUE(again->Start());
  ASSERT_TRUE(again->ToMenu()) << again->Output;
  again->Type("G\r");
  EXPECT_EQ(again->WaitDoor(30), 0);
  const std::string after = ReadFileBytes(call.Log());
  ASSERT_GT(after.size(), log.size());
  EXPECT_EQ(after.substr(0, log.size()), log);
  ExpectWholeLogLines(after, log.size());
}

// Another program's line that leaves room bytes in the file's last page
// of the file system.
std::string PadForRoom(const fs::path& path, size_t room) {
  std::string bytes = ReadFileBytes(path);
  size_t pad = (2 * 4096 - room - bytes.size() % 4096) % 4096;
  if (pad < 2) pad += 4096;
  bytes += std::string(pad - 2, 'H') + "\r\n";
  WriteFile(path, bytes);
  return bytes;
}

// A download on a full disk: the transfer record's line needs a new page
// and is lost whole, the call goes on (the caller log's lines fit in its
// last page). With room again the next download's line follows whole; and
// on a full disk again USERS and PCBOARD.SYS are written back complete.
TEST(SharedFilesCall, AFullDiskLosesTheTransferRecordLineWholeAndWritesBackComplete) {
  if (!pelko::HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  SharedCall call;
  std::string why;
  if (!OnSmallTmpfs(call.Main(), &why)) GTEST_SKIP() << why;
  const fs::path record_path = call.Main() / "DOWNLOAD.TXT";
  const std::string record = PadForRoom(record_path, 20);
  PadForRoom(call.Log(), 2048);
  const std::string users = ReadFileBytes(call.Users());
  FillUp(call.Main());
  auto download = [](SharedCall& c) {
    c.Type("d modems.txt\r");
    EXPECT_TRUE(c.WaitFor("(Enter = Continue)? ")) << c.Output;
    c.Type("\r");
    EXPECT_TRUE(c.WaitFor("Start your ZModem download procedure now"));
    c.RunUntilDoorSpeaks({"rz", "-b", "-y"}, "Checking file transfer results ...");
    EXPECT_TRUE(c.ToMenu()) << c.Output;
  };
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  download(call);
  EXPECT_EQ(ReadFileBytes(record_path), record);
  // With room again, the next download's line follows whole.
  fs::remove(call.Main() / "FILLER");
  download(call);
  FillUp(call.Main());  // full again for the write-back, which goes in place
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(30), 0);
  const std::string next = ReadFileBytes(record_path);
  ASSERT_GT(next.size(), record.size());
  EXPECT_EQ(next.substr(0, record.size()), record);
  EXPECT_EQ(next.substr(record.size(), 4), "(D),");
  EXPECT_EQ(next.find('\n', record.size()), next.size() - 1);  // one whole line
  const std::string after = ReadFileBytes(call.Users());
  ASSERT_EQ(after.size(), users.size());
  pelko::UserRecord was, now;
  std::memcpy(was.Raw, users.data() + kCallerRecord, sizeof was.Raw);
  std::memcpy(now.Raw, after.data() + kCallerRecord, sizeof now.Raw);
  pelko::DecodeUserRecord(was);
  pelko::DecodeUserRecord(now);
  EXPECT_EQ(now.TimesOn, was.TimesOn + 1);
  EXPECT_EQ(now.Downloads, was.Downloads + 2);
  EXPECT_EQ(ReadFileBytes(call.Main() / "PCBOARD.SYS").size(), 128u);
}

// An upload whose DIR line meets a full disk: the door stops as it must,
// the DIR file as it was; with room again the next upload's line follows
// whole, not glued to a fragment.
TEST(SharedFilesCall, AFullDiskDuringTheUploadDirAppendLeavesNoTornLine) {
  if (!pelko::HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  SharedCall call;
  std::string why;
  const fs::path pub = call.Board / "pcb" / "pub";
  if (!OnSmallTmpfs(pub, &why)) GTEST_SKIP() << why;
  const std::string dir = PadForRoom(pub / "DIR4", 20);
  WriteFile(call.CallerDir / "NEWFILE.TXT", pelko::RandomBytes(120, 7));
  WriteFile(call.CallerDir / "SECOND.TXT", pelko::RandomBytes(1100, 8));
  FillUp(pub);
  auto upload = [](SharedCall& c, const std::string& name, const std::string& text) {
    c.Type("u " + name + "\r");
    EXPECT_TRUE(c.WaitFor("|---------------------------------------------|")) << c.Output;
    c.Type(text + "\r");
    EXPECT_TRUE(c.WaitFor("(Enter = Continue)? ")) << c.Output;
    c.Type("\r");
    EXPECT_TRUE(c.WaitFor("Start your ZModem upload procedure now")) << c.Output;
    EXPECT_EQ(c.RunOnLine({"sz", "-b", name}), 0);
  };
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  upload(call, "NEWFILE.TXT", "The first upload of the day");
  EXPECT_EQ(call.WaitDoor(30), 0);
  EXPECT_NE(call.Output.find("ERROR: Error closing the upload DIR file ..."), std::string::npos)
      << call.Output;
  EXPECT_EQ(ReadFileBytes(pub / "DIR4"), dir);

  fs::remove(pub / "FILLER");
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  upload(call, "SECOND.TXT", "The next upload of the day");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(30), 0);
  const std::string next = ReadFileBytes(pub / "DIR4");
  ASSERT_GT(next.size(), dir.size());
  EXPECT_EQ(next.substr(0, dir.size()), dir);
  EXPECT_EQ(next.substr(dir.size(), 12), "SECOND.TXT  ");
  EXPECT_EQ(next.find('\n', dir.size()), next.size() - 1);  // one whole line
}

// How another program locks: flock, a POSIX record lock, or an
// open-file-description lock, over a byte range (len 0: to the end).
enum class LockKind { kFlock, kPosix, kOfd };

int HoldLock(const fs::path& path, LockKind kind, off_t start, off_t len) {
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return -1;
  if (kind == LockKind::kFlock) {
    if (flock(fd, LOCK_EX) != 0) return -1;
    return fd;
  }
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = len;
  if (fcntl(fd, kind == LockKind::kOfd ? F_OFD_SETLKW : F_SETLKW, &l) != 0) return -1;
  return fd;
}

struct HeldLock {
  const char* Name;
  LockKind Kind;
  bool OnUsers;  // the caller's USERS record, else the caller log
  bool SigTerm;  // else the caller hangs up
};

class LockHeld : public ::testing::TestWithParam<HeldLock> {};

// The door waits for the lock; the caller hanging up (or the BBS's SIGTERM)
// ends the wait and the call at once, not when the lock goes.
TEST_P(LockHeld, TheDoorWaitsAndEndsAtTheHangUp) {
  const HeldLock& p = GetParam();
  SharedCall call;
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  const fs::path path = p.OnUsers ? call.Users() : call.Log();
  // Read first: closing any descriptor of the file ends this process's
  // POSIX locks on it.
  const std::string log_before = ReadFileBytes(call.Log());
  const std::string users_before = ReadFileBytes(call.Users());
  const int held = p.OnUsers ? HoldLock(path, p.Kind, kCallerRecord, pelko::kUserRecordSize)
                             : HoldLock(path, p.Kind, 0, 0);
  ASSERT_GE(held, 0);
  // J logs the join; G logs off and writes the record back.
  call.Type(p.OnUsers ? "G\r" : "J 1\r");
  sleep(2);
  struct stat st;
  ASSERT_EQ(fstat(held, &st), 0);
  if (!p.OnUsers) {
    EXPECT_EQ(static_cast<size_t>(st.st_size), log_before.size());  // still waiting
  }
  const auto ended = Clock::now();
  if (p.SigTerm) {
    kill(call.Pid(), SIGTERM);
  } else {
    call.HangUp();
  }
  call.WaitDoor(25);
  const double took = SecondsSince(ended);
  close(held);
  // A hang guard only: the lock was held for the whole of it.
  EXPECT_LT(took, 20.0) << "the door waited for the lock past the hang-up";
  if (!p.OnUsers) {
    // The log was never written under the other program's lock; the
    // write-back still went through.
    EXPECT_EQ(ReadFileBytes(call.Log()), log_before);
    pelko::UserRecord was, now;
    const std::string users = ReadFileBytes(call.Users());
    ASSERT_EQ(users.size(), users_before.size());
    std::memcpy(was.Raw, users_before.data() + kCallerRecord, sizeof was.Raw);
    std::memcpy(now.Raw, users.data() + kCallerRecord, sizeof now.Raw);
    pelko::DecodeUserRecord(was);
    pelko::DecodeUserRecord(now);
    EXPECT_EQ(now.TimesOn, was.TimesOn + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, LockHeld,
    ::testing::Values(HeldLock{"LogFlockHangUp", LockKind::kFlock, false, false},
                      HeldLock{"LogPosixSigTerm", LockKind::kPosix, false, true},
                      HeldLock{"LogOfdHangUp", LockKind::kOfd, false, false},
                      HeldLock{"UsersPosixHangUp", LockKind::kPosix, true, false},
                      HeldLock{"UsersOfdSigTerm", LockKind::kOfd, true, true},
                      HeldLock{"UsersFlockSigTerm", LockKind::kFlock, true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A host that appends its line in two writes under a POSIX lock: the door's
// line waits and follows it whole.
TEST(SharedFilesCall, AHostsTwoPartLineUnderARecordLockIsNeverSplit) {
  SharedCall call;
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  const size_t start = ReadFileBytes(call.Log()).size();
  const int fd = open(call.Log().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_END;
  ASSERT_EQ(fcntl(fd, F_SETLKW, &l), 0);
  const std::string line = std::string("HOST: FIRST HALF ") + std::string(45 - 17, '-');
  ASSERT_EQ(write(fd, line.data(), 20), 20);
  call.Type("J 1\r");
  sleep(1);
  ASSERT_EQ(write(fd, line.data() + 20, line.size() - 20), static_cast<ssize_t>(line.size() - 20));
  const std::string rest = std::string(62 - line.size(), ' ') + "\r\n";
  ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  l.l_type = F_UNLCK;
  fcntl(fd, F_SETLK, &l);
  close(fd);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("G\r");
  EXPECT_EQ(call.WaitDoor(30), 0);
  const std::string log = ReadFileBytes(call.Log());
  EXPECT_EQ(log.substr(start, kLogLine), line + rest);
  ExpectWholeLogLines(log, start);
}

// A host that reads the caller's record under its lock and writes it back
// a moment later: the door's write-back waits and keeps the host's count.
TEST(SharedFilesCall, TheUsersWriteBackWaitsForTheHostsRecordLockAndKeepsItsChange) {
  SharedCall call;
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  const int fd = HoldLock(call.Users(), LockKind::kPosix, kCallerRecord, pelko::kUserRecordSize);
  ASSERT_GE(fd, 0);
  pelko::UserRecord rec;
  ASSERT_EQ(pread(fd, rec.Raw, sizeof rec.Raw, kCallerRecord),
            static_cast<ssize_t>(sizeof rec.Raw));
  pelko::DecodeUserRecord(rec);
  const int16_t times_on = rec.TimesOn;
  call.Type("G\r");
  sleep(2);
  rec.Raw[121] = static_cast<uint8_t>(rec.Raw[121] + 1);  // the host counts a call of its own
  ASSERT_EQ(pwrite(fd, rec.Raw, sizeof rec.Raw, kCallerRecord),
            static_cast<ssize_t>(sizeof rec.Raw));
  close(fd);
  EXPECT_EQ(call.WaitDoor(30), 0);
  pelko::UserRecord now;
  const std::string users = ReadFileBytes(call.Users());
  std::memcpy(now.Raw, users.data() + kCallerRecord, sizeof now.Raw);
  pelko::DecodeUserRecord(now);
  EXPECT_EQ(now.TimesOn, times_on + 2);
}

}  // namespace
