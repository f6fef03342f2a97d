/*
 * Checks the caller's USERS record through a whole call against a sample file of five records:
 * reading it, putting in the call's changes and writing it back. ReadUserRecord has to come first,
 * because WriteUserRecord reads the record again from the disk and merges in only what differs
 * from the copy kept at the read. Most tests therefore compare raw bytes at fixed offsets,
 * including those that must stay as they were. The later ones change the file during the call,
 * hold its lock, or make reads and writes fail.
 */
#include "host/user_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_testing.h"
#include "services/open_retry.h"

namespace pelko {
namespace {

// Overwrites in place: as many bytes go out as come in, so the record keeps its 256 bytes as long
// as the text ends inside it.
void Put(std::string& rec, size_t off, const std::string& s) {
  rec.replace(off, s.size(), s);
}

// Record n of a sample USERS file: every byte set, so a write-back shows
// exactly which ones it touched.
std::string Record(int n) {
  std::string r;
  // The filler runs from '!' to 'z' and shifts with n, so neighbouring records differ and a write
  // to the wrong one shows.
  for (int i = 0; i < 256; ++i) r.push_back(static_cast<char>('!' + (i * 7 + n) % 90));
  Put(r, 0, "CALLER NUMBER " + std::to_string(n) + "           ");
  Put(r, 25, "ANYTOWN, USA            ");
  Put(r, 61, "555-555-0100 ");
  Put(r, 74, "555-555-0199 ");
  Put(r, 87, "03-19-88");
  Put(r, 95, "21:30");
  Put(r, 100, "N");
  Put(r, 102, "135      ");
  Put(r, 111, "0N");
  Put(r, 113, "880319");
  // The length is given because the text holds NUL bytes, at which a plain literal would end. The
  // numbers are 16-bit, low byte first.
  Put(r, 119, std::string("\x14\x00\x29\x00", 4));          // security 20, 41 calls
  Put(r, 145, std::string("\x03\x00\x11\x00\x19\x00", 6));  // 3 up, 17 down, 25 minutes
  Put(r, 152, "123199");
  Put(r, 169, std::string("\x00\x00\x00\x00\x00\x00\x48\x90", 8));  // 51200
  return r;
}

std::string UsersFile(int records) {
  std::string s;
  for (int n = 1; n <= records; ++n) s += Record(n);
  return s;
}

// The caller is record 3 of 5, at offset 512, with whole records on both sides to catch a write
// that strays.
struct UsersFixture : HostFixture {
  UsersFixture() {
    dir.Put("main/USERS", UsersFile(5));
    // The closing slash is needed: the path is made by joining directory and file name as they
    // are.
    d.Board.MainDir = dir.Path + "/MAIN/";  // found case-insensitively
    d.Board.UsersName = "USERS";
    d.Exchange.UserRecordNumber = 3;
    d.Exchange.LogonTimeText = "09:50";
    d.Exchange.LogonSeconds = 9 * 3600 + 50 * 60;
    clock.Set({1988, 3, 20, 10, 0, 0, 0});  // ten minutes after the logon
    d.Call.Today = "03-20-88";
  }
  std::string Users() { return dir.Get("main/USERS"); }
};

// Texts must come back at full width with their blanks, as the city and phone numbers show.
TEST_F(UsersFixture, ReadsTheCallersRecordAndItsFields) {
  ReadUserRecord(d);
  const UserRecord& u = d.User;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.Raw), 256), Record(3));
  EXPECT_EQ(u.City, "ANYTOWN, USA            ");
  EXPECT_EQ(u.DataPhone, "555-555-0100 ");
  EXPECT_EQ(u.VoicePhone, "555-555-0199 ");
  EXPECT_EQ(u.LastDate, "03-19-88");
  EXPECT_EQ(u.LastTime, "21:30");
  EXPECT_EQ(u.ExpertFlag, 'N');
  EXPECT_EQ(u.Registered, "135      ");
  EXPECT_EQ(u.LastConference, '0');
  EXPECT_EQ(u.ConferenceFlag, 'N');
  EXPECT_EQ(u.LastScanDate, "880319");
  EXPECT_EQ(u.Security, 20);
  EXPECT_EQ(u.TimesOn, 41);
  EXPECT_EQ(u.Uploads, 3);
  EXPECT_EQ(u.Downloads, 17);
  EXPECT_EQ(u.MinutesUsed, 25);
  EXPECT_EQ(u.ExpiryDate, "123199");
  EXPECT_EQ(u.DownloadedToday, 51200.0);
}

// Without a logoff, the last date and time, the minutes and the count of calls must stay. Only the
// downloads, 17 to 18, and the day's bytes, 51200 + 4096 = 55296, may differ in the whole file.
TEST_F(UsersFixture, ReturnToBoardWritesTheCountersAndNothingElse) {
  ReadUserRecord(d);
  d.Call.BytesToday = 51200 + 4096;
  d.User.Downloads += 1;
  UpdateUserRecord(d, false);
  WriteUserRecord(d);
  std::string want = Record(3);
  Put(want, 147, std::string("\x12\x00", 2));
  Put(want, 169, std::string("\x00\x00\x00\x00\x00\x00\x58\x90", 8));  // 55296
  EXPECT_EQ(Users(), Record(1) + Record(2) + want + Record(4) + Record(5));
}

TEST_F(UsersFixture, LogoffRecordsTheCall) {
  ReadUserRecord(d);
  // The update stores this total whether or not it changed, so it is set to what the record
  // already holds and those eight bytes stay the same.
  d.Call.BytesToday = 51200;
  d.Call.NewScanDate = "880320";
  d.Call.MinutesEarlier = 5;
  d.Call.CreditSeconds = 120;
  UpdateUserRecord(d, true);
  WriteUserRecord(d);
  std::string want = Record(3);
  Put(want, 87, "03-20-88");
  Put(want, 95, "09:50");
  Put(want, 113, "880320");
  Put(want, 121, std::string("\x2A\x00", 2));  // 42 calls
  Put(want, 149, std::string("\x0D\x00", 2));  // 5 earlier + 10 used - 2 credit
  EXPECT_EQ(Users().substr(512, 256), want);
  // The size shows that writing in place neither cut nor lengthened the file.
  EXPECT_EQ(Users().size(), 5u * 256);
}

// Only the update runs, with no file read or written. 629 seconds are 10.48 minutes and round to
// 10; 630 are 10.5 and round to 11. With 5 minutes used and 15 given back the charge is negative
// and becomes 1, so 7 + 1 = 8. A charge of exactly 0 is not negative and stays 0.
TEST_F(UsersFixture, MinutesCharged) {
  struct Case {
    int ElapsedSeconds;
    double Credit;
    int Earlier;
    int Minutes;
  } cases[] = {
      {600, 120, 5, 13},                                    // the example: 10 used, 2 given back
      {600, 0, 0, 10},   {629, 0, 0, 10}, {630, 0, 0, 11},  // rounded
      {300, 900, 7, 8},                                     // more credit than time: one minute
      {120, 120, 0, 0},                                     // exactly given back: nothing
  };
  for (const Case& c : cases) {
    // Starts each case from an empty record, so nothing counted in the one before remains.
    d.User = UserRecord{};
    d.Exchange.LogonSeconds = 36000 - c.ElapsedSeconds;
    d.Call.CreditSeconds = c.Credit;
    d.Call.MinutesEarlier = static_cast<int16_t>(c.Earlier);
    UpdateUserRecord(d, true);
    EXPECT_EQ(d.User.MinutesUsed, c.Minutes) << c.ElapsedSeconds << " " << c.Credit;
    // The low byte alone is enough, since every expected value is below 256.
    EXPECT_EQ(d.User.Raw[149], c.Minutes);
  }
}

// What the host wrote into the record during the call stays: the door's
// counters go in by their step, its other fields only where it changed them.
TEST_F(UsersFixture, WriteBackMergesWithWhatTheHostWroteMeanwhile) {
  // Read before the file is changed below, so the door's kept copy holds the old values and its
  // steps are measured from them.
  ReadUserRecord(d);
  std::string users = Users();
  const size_t at = 2 * 256;
  Put(users, at + 121, std::string("\x2A\x00", 2));  // the host counted a call: 41 -> 42
  Put(users, at + 25, "OTHERTOWN, USA          ");   // and moved the caller
  Put(users, at + 147, std::string("\x20\x00", 2));  // 32 downloads, by another node
  dir.Put("main/USERS", users);
  CountDownload(d, 1000);  // 17 -> 18 here: one more than the file's 32
  // The logoff raises the door's own count of calls from 41 to 42, a step of 1. Added to the 42
  // now on the disk it makes 43; copying the door's value would lose the host's call. The
  // downloads likewise become 32 + 1 = 33.
  UpdateUserRecord(d, true);
  WriteUserRecord(d);
  const std::string rec = Users().substr(at, 256);
  EXPECT_EQ(rec.substr(121, 2), std::string("\x2B\x00", 2));  // 43
  EXPECT_EQ(rec.substr(147, 2), std::string("\x21\x00", 2));  // 33
  EXPECT_EQ(rec.substr(25, 24), "OTHERTOWN, USA          ");
  EXPECT_EQ(rec.substr(87, 8), "03-20-88");  // the door's own change
  EXPECT_EQ(Users().substr(0, at), users.substr(0, at));
  EXPECT_EQ(Users().substr(at + 256), users.substr(at + 256));
}

// Another program's lock on the record is waited for; one that stays
// ends the door at the deadline with the path, and nothing is written.
TEST_F(UsersFixture, ALockedRecordIsWaitedForThenStops) {
  ReadUserRecord(d);
  UpdateUserRecord(d, true);
  const std::string before = Users();
  faulty.BusyLock(dir.At("main/USERS"), 3);
  WriteUserRecord(d);
  EXPECT_NE(Users(), before);

  const std::string written = Users();
  // A count large enough to outlast the deadline, so this write has to give up.
  faulty.BusyLock(dir.At("main/USERS"), 1 << 30);
  const int64_t start = clock.MonotonicMs();
  EXPECT_EQ(
      StopOf([&] { WriteUserRecord(d); }),
      "Could not access file (users)\n" + dir.At("main/USERS") + ": Locked by another program");
  EXPECT_GE(clock.MonotonicMs() - start, kLockWaitSeconds * 1000);
  EXPECT_EQ(Users(), written);
}

TEST_F(UsersFixture, BadFilesStopTheDoor) {
  const std::string before = Users();
  const std::string users = dir.At("main/USERS");
  // Numbers below 1 have no offset, so the door stops before it tries to seek.
  d.Exchange.UserRecordNumber = 0;
  EXPECT_EQ(StopOf([&] { ReadUserRecord(d); }), "Could not locate caller's record in USERS file");
  d.Exchange.UserRecordNumber = -2;
  EXPECT_EQ(StopOf([&] { ReadUserRecord(d); }), "Could not locate caller's record in USERS file");
  // Its offset, 5 * 256 = 1280, is the file's end: the seek is accepted and the read finds
  // nothing, hence the other message.
  d.Exchange.UserRecordNumber = 6;  // just past the end
  EXPECT_EQ(StopOf([&] { ReadUserRecord(d); }),
            "Could not read file (users), error 100\n" + users + ": Unexpected end of file");

  // Record 2 starts at 256, which leaves only 44 of its bytes; a part of a record must not be
  // taken for a caller.
  dir.Put("main/USERS", UsersFile(2).substr(0, 300));  // record 2 cut short
  d.Exchange.UserRecordNumber = 2;
  EXPECT_EQ(StopOf([&] { ReadUserRecord(d); }),
            "Could not read file (users), error 100\n" + users + ": Unexpected end of file");
  dir.Put("main/USERS", "");
  EXPECT_EQ(StopOf([&] { ReadUserRecord(d); }),
            "Could not read file (users), error 100\n" + users + ": Unexpected end of file");

  dir.Put("main/USERS", before);
  faulty.FailRead(dir.At("main/USERS"), 5);
  EXPECT_EQ(StopOf([&] { ReadUserRecord(d); }),
            "Could not read file (users), error 5\n" + users + ": Permission denied");
  faulty.Clear();

  // The read has to succeed before the fault is set, so that the failure comes from the write
  // itself. The record number is still 2 here.
  ReadUserRecord(d);
  faulty.FailWrite(dir.At("main/USERS"), 5);
  UpdateUserRecord(d, true);
  EXPECT_EQ(StopOf([&] { WriteUserRecord(d); }),
            "Could not write file (users), error 5\n" + users + ": Permission denied");
  EXPECT_EQ(Users(), before);

  std::filesystem::remove(dir.At("main/USERS"));
  EXPECT_EQ(StopOf([&] { ReadUserRecord(d); }),
            "Could not access file (users)\n" + users + ": No such file or directory");
  EXPECT_EQ(StopOf([&] { WriteUserRecord(d); }),
            "Could not access file (users)\n" + users + ": No such file or directory");
  // The failed write must not have created a new file in place of the missing one.
  EXPECT_EQ(dir.Get("main/USERS"), "(missing)");
}

}  // namespace
}  // namespace pelko
