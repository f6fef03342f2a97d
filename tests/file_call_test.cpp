// Whole local calls that use the file commands: what the screen shows, what
// the caller log gets, and what reaches PCBOARD.SYS and USERS at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/door_harness.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

TEST(FileCall, LocateShowsTheMatchesOfTheChosenDirectories) {
  DoorHarness h("--remote 2400 --graphics off");
  h.CallerTypes({"\r", "l telix*.* 1 ns\r", "q\r"});
  ASSERT_EQ(h.Run(), 0);
  const std::string& sent = h.Caller->Sent;
  EXPECT_THAT(sent, HasSubstr("TELIX322.ZIP   350200  03-15-88  Telix terminal program\r\n"))
      << sent;
  EXPECT_THAT(sent, Not(HasSubstr("QMODEM45.ZIP")));
}

TEST(FileCall, NewScanDateReachesTheUserRecord) {
  DoorHarness h("--remote 2400 --graphics off");
  h.CallerTypes({"\r", "n s 1 ns\r", "q\r"});
  ASSERT_EQ(h.Run(), 0);
  EXPECT_EQ(h.D.Call.NewScanDate, "261222");
  // The new-file scan shows files of 2026, which sort after 1999 only with
  // the century taken into account.
  EXPECT_THAT(h.Caller->Sent, HasSubstr("NEWCOMM.ZIP"));
  const std::string users =
      ReadFileBytes(h.Files->Resolve(h.D.Board.MainDir + h.D.Board.UsersName));
  const size_t at = static_cast<size_t>(h.D.Exchange.UserRecordNumber - 1) * 256;
  ASSERT_GE(users.size(), at + 256);
  EXPECT_THAT(users.substr(at, 256), HasSubstr("261222"));
}

TEST(FileCall, JoinedConferenceGoesBackToPcboard) {
  DoorHarness h("--remote 2400 --graphics off");
  h.CallerTypes({"\r", "j 1\r", "q\r"});
  ASSERT_EQ(h.Run(), 0);
  const std::string sys = ReadFileBytes(h.Files->Resolve(h.D.Config.ExchangeFilePath));
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(static_cast<uint8_t>(sys[89]), 1);
  EXPECT_EQ(static_cast<uint8_t>(sys[90]), 0);
  EXPECT_EQ(static_cast<uint8_t>(sys[91]), 0xFF);  // joined flag of conference 1: -1
  EXPECT_EQ(static_cast<uint8_t>(sys[92]), 0xFF);
  EXPECT_NE(h.Caller->Sent.find(" min. left) PROGRAMS"), std::string::npos) << h.Caller->Sent;
}

}  // namespace
}  // namespace pelko
