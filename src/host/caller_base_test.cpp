/*
 * Runs the caller file and its index against real files in a temporary directory. Each lookup goes
 * through FindOrAddCaller, which opens both files afresh, so what one call wrote is what the next
 * one reads. The tests check the record numbers it returns, then look at the bytes on disk or
 * damage them between calls to force a rebuild.
 */
#include "host/caller_base.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/test_platform.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

struct Base {
  TempDir Dir;
  std::unique_ptr<FileSystem> Fs = MakePosixFileSystem();
  // Needs Dir to be declared above it, since members are initialised in that order.
  std::string Users = Dir.At("PELKO.USR");

  int32_t Find(const std::string& name, bool* added = nullptr) {
    bool a = false;
    Error err;
    const int32_t n = FindOrAddCaller(*Fs, Users, name, &a, &err);
    EXPECT_NE(n, 0) << err.Text;
    if (added != nullptr) *added = a;
    return n;
  }
};

TEST(CallerBase, AddsOnceAndFindsWithoutRegardToCase) {
  Base b;
  bool added = false;
  EXPECT_EQ(b.Find("John Doe", &added), 1);
  EXPECT_TRUE(added);
  EXPECT_EQ(b.Find("Mary Major", &added), 2);
  EXPECT_EQ(b.Find("JOHN DOE", &added), 1);
  EXPECT_FALSE(added);
  EXPECT_EQ(b.Find("john doe  ", &added), 1);
  EXPECT_FALSE(added);
  const std::string users = b.Dir.Get("PELKO.USR");
  // Four lookups left two records: the other spellings of John Doe appended nothing.
  ASSERT_EQ(users.size(), 2u * 256);
  EXPECT_EQ(users.substr(0, 25), "JOHN DOE" + std::string(17, ' '));
  EXPECT_EQ(users.substr(100, 1), "N");
  EXPECT_EQ(users.substr(119, 4), std::string(4, '\0'));  // security and calls start at 0
  EXPECT_EQ(b.Dir.Get("PELKO.IDX").substr(0, 8), "PELKOIX1");
}

// Past several doublings of the table, every caller is still found.
TEST(CallerBase, GrowsAndFindsEveryone) {
  Base b;
  // The table starts at 64 slots and doubles when the records reach half of them, at 32, 64, 128
  // and 256, so 500 callers end in 1024 slots.
  for (int i = 1; i <= 500; ++i) EXPECT_EQ(b.Find("Caller " + std::to_string(i)), i);
  for (int i = 500; i >= 1; --i) EXPECT_EQ(b.Find("CALLER " + std::to_string(i)), i);
}

// An index that is lost, damaged or behind the records is built again
// from them; no caller is added twice.
TEST(CallerBase, RebuildsAnIndexOutOfStep) {
  for (const char* damage : {"gone", "garbage", "behind"}) {
    Base b;
    b.Find("Alpha");
    b.Find("Beta");
    const std::string damaged = std::string(damage);
    if (damaged == "gone") {
      std::remove(b.Dir.At("PELKO.IDX").c_str());
    } else if (damaged == "garbage") {
      b.Dir.Put("PELKO.IDX", "not an index at all");
    } else {
      // A record another program appended.
      std::string users = b.Dir.Get("PELKO.USR");
      // The index header still counts two records while the file now holds three, and that
      // mismatch triggers the rebuild.
      std::string rec(256, ' ');
      rec.replace(0, 5, "GAMMA");
      b.Dir.Put("PELKO.USR", users + rec);
    }
    bool added = true;
    EXPECT_EQ(b.Find("beta", &added), 2) << damage;
    EXPECT_FALSE(added);
    EXPECT_EQ(b.Find("ALPHA"), 1) << damage;
    if (damaged == "behind") {
      EXPECT_EQ(b.Find("gamma"), 3);
    }
    EXPECT_EQ(b.Find("Delta", &added), damaged == "behind" ? 4 : 3) << damage;
    EXPECT_TRUE(added);
  }
}

TEST(CallerBase, UnwritablePlaceIsAnError) {
  Base b;
  bool added = false;
  Error err;
  EXPECT_EQ(FindOrAddCaller(*b.Fs, b.Dir.At("no/such/dir/PELKO.USR"), "X", &added, &err), 0);
  EXPECT_THAT(err.Text, HasSubstr("caller file")) << err.Text;
}

TEST(CallerBase, IndexNameBesideTheRecords) {
  EXPECT_EQ(CallerIndexPath("C:\\PCB\\PELKO.USR"), "C:\\PCB\\PELKO.IDX");
  // The last dot belongs to the directory data.d, not to the file name, so the extension is
  // appended instead of replacing anything.
  EXPECT_EQ(CallerIndexPath("/bbs/data.d/callers"), "/bbs/data.d/callers.IDX");
}

}  // namespace
}  // namespace pelko
