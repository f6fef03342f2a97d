// Whole calls as today's PCBoard-compatible hosts start the door: the later
// PCBOARD.SYS and USERS.SYS beside it, written by the tests' own encoder,
// the real door binary on a pseudo-terminal, real lrzsz on the caller's side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "host/later_host_testing.h"
#include "testing/pty_call.h"

using ::testing::HasSubstr;

namespace {

using namespace pty_call;
using pelko::later::GetLe;

struct LaterHost {
  explicit LaterHost(RemoteCall& call) : Main(call.Board / "pcb/main") {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &tm);
    Sys.Speed = "19200";
    Sys.ErrorCorrected = true;
    Sys.LogonMinutes = static_cast<int16_t>(tm.tm_hour * 60 + tm.tm_min);
    Sys.LogonText = text;
    Sys.MinutesAllowed = 50;
    Sys.MinutesEarlier = 5;
    Sys.MinutesRemaining = 45;
    Sys.Joined = 1 | (1 << 2);  // the main board and conference 2
    Sys.Memorized = 123456;
    Users.After = std::string("\x01\x02 bytes of a third party", 24);
    std::error_code ec;
    fs::remove(Main / "USERS", ec);  // the caller is not in USERS: no USERS at all
    Write();
  }
  /// Writes Sys and Users as the host does before it starts the door.
  void Write() {
    // The names in any case, as a host on Linux may write them.
    std::ofstream(Main / "PCBOARD.SYS", std::ios::binary | std::ios::trunc) << Sys.Encode();
    std::ofstream(Main / "Users.Sys", std::ios::binary | std::ios::trunc) << Users.Encode();
    SysBefore = Sys.Encode();
    UsersBefore = Users.Encode();
  }
  std::string SysNow() const { return ReadFileBytes(Main / "PCBOARD.SYS"); }
  std::string UsersNow() const { return ReadFileBytes(Main / "Users.Sys"); }

  fs::path Main;
  pelko::later::ExchangeFile Sys;
  pelko::later::UsersFile Users;
  std::string SysBefore, UsersBefore;
};

// The bytes of s at the offsets of off (len each) put back from before.
std::string WithBytesOf(std::string s, const std::string& before,
                        std::initializer_list<std::pair<size_t, size_t>> fields) {
  for (auto [off, len] : fields) s.replace(off, len, before.substr(off, len));
  return s;
}

TEST(LaterHostCall, DownloadUploadJoinAndQuit) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  LaterHost host(call);
  const std::string upload = RandomBytes(30000, 7);
  std::ofstream(call.CallerDir / "NEWA.ZIP", std::ios::binary) << upload;
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  // The host's minutes remaining are the time left.
  EXPECT_THAT(call.Output, HasSubstr("(\x1b[0;1;31;40m45\x1b[0;1;33;40m min. left) Main Board"))
      << call.Output;

  call.Type("d qmodem45.zip\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem download procedure now")) << call.Output;
  call.RunUntilDoorSpeaks({"rz", "-b"}, "Checking file transfer results ...");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  const std::string sent = ReadFileBytes(call.Board / "dl/gen/QModem45.Zip");
  EXPECT_EQ(ReadFileBytes(FindNoCase(call.CallerDir, "QMODEM45.ZIP")), sent);

  call.Type("u newa.zip\r");
  ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Output;
  call.Type("A file from a later host's caller\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
  EXPECT_EQ(call.RunOnLine({"sz", "-b", "NEWA.ZIP"}), 0);
  ASSERT_TRUE(call.ToMenu()) << call.Output;

  call.Type("j 2\r");
  ASSERT_TRUE(call.WaitFor("GRAPHICS Conference Joined.")) << call.Output;
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("q\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  EXPECT_THAT(call.Output, HasSubstr("Returning to PCBoard ... Please wait."));

  // PCBOARD.SYS: the conference in both its places, the upload's credit in
  // whole minutes; every other byte as the host wrote it.
  const std::string sys = host.SysNow();
  ASSERT_EQ(sys.size(), 148u);
  EXPECT_EQ(static_cast<uint8_t>(sys[65]), 2);
  EXPECT_EQ(GetLe(sys, 142, 2), 2u);
  EXPECT_EQ(GetLe(sys, 78, 2), 5u);  // the board's 5 minutes of upload credit
  EXPECT_EQ(WithBytesOf(sys, host.SysBefore, {{65, 1}, {142, 2}, {78, 2}}), host.SysBefore);

  // USERS.SYS: the counters settled, the changed mark set, the rest kept.
  const std::string users = host.UsersNow();
  ASSERT_EQ(users.size(), host.UsersBefore.size());
  EXPECT_EQ(users[35], 1);
  EXPECT_EQ(GetLe(users, 142, 2), 3u + 1);
  EXPECT_EQ(GetLe(users, 144, 2), 17u + 1);
  EXPECT_EQ(GetLe(users, 146, 4), sent.size());
  EXPECT_EQ(GetLe(users, 212, 4), sent.size());
  EXPECT_EQ(GetLe(users, 228, 4), 1500000u + sent.size());
  EXPECT_EQ(GetLe(users, 232, 4), 250000u + upload.size());
  EXPECT_EQ(WithBytesOf(users, host.UsersBefore,
                        {{35, 1}, {142, 2}, {144, 2}, {146, 4}, {212, 4}, {228, 4}, {232, 4}}),
            host.UsersBefore);
  EXPECT_FALSE(fs::exists(host.Main / "USERS"));

  // The caller log as with PCBoard's own files.
  const std::string log = ReadFileBytes(host.Main / "CALLER");
  EXPECT_THAT(log, HasSubstr("      (D) QMODEM45.ZIP Completed using Z")) << log;
  EXPECT_THAT(log, HasSubstr("      (U) NEWA.ZIP Completed using Z")) << log;
  EXPECT_THAT(log, HasSubstr("      GRAPHICS Conference joined.")) << log;
}

TEST(LaterHostCall, ConferencesPastNineGraphicsAndProtocolGoBackToTheHost) {
  RemoteCall call("--remote 19200");
  LaterHost host(call);
  // CNAMES holds eleven conferences; the host starts the caller in 10 and
  // marked 11 joined. The caller's record keeps YModem as the protocol.
  std::string cnames = ReadFileBytes(host.Main / "CNAMES");
  ASSERT_EQ(cnames.substr(cnames.size() - 2), "\r\n");
  cnames.resize(cnames.size() - 2);  // the blank line after the last block
  for (int n = 4; n <= 11; ++n) {
    cnames += "AREA" + std::to_string(n) + "\r\n\r\n\r\n0\r\n0\r\n0\r\n";
    for (int item = 7; item <= 15; ++item) cnames += item == 14 ? "0\r\n" : "\r\n";
  }
  std::ofstream(host.Main / "CNAMES", std::ios::binary | std::ios::trunc) << cnames;
  host.Sys.Conference = 10;
  host.Sys.Conference16 = 10;
  host.Sys.Joined = 1 | (1 << 2) | (1 << 11);
  host.Users.Protocol = 'Y';
  host.Write();
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  EXPECT_NE(call.Output.find("min. left) AREA10 Conference"), std::string::npos) << call.Output;

  call.Type("v\r");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  EXPECT_NE(
      call.Output.find("Selected Transfer Protocol    \x1b[0;1;32;40m: \x1b[0;1;36;40mYModem"),
      std::string::npos)
      << call.Output;
  call.Type("j 11\r");
  ASSERT_TRUE(call.WaitFor("AREA11 Conference Joined.")) << call.Output;
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("m\r");
  ASSERT_TRUE(call.WaitFor("Graphics Mode is OFF")) << call.Output;
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("t g\r");
  ASSERT_TRUE(call.WaitFor("Transfer Protocol set to YModem-G")) << call.Output;
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("q\r");
  EXPECT_EQ(call.WaitDoor(), 0);

  // The host reads the conference, graphics off in both places, and the
  // caller's new protocol.
  const std::string sys = host.SysNow();
  EXPECT_EQ(static_cast<uint8_t>(sys[65]), 11);
  EXPECT_EQ(GetLe(sys, 142, 2), 11u);
  EXPECT_EQ(sys[11], 'N');
  EXPECT_EQ(sys[128], 0);
  EXPECT_EQ(WithBytesOf(sys, host.SysBefore, {{11, 1}, {65, 1}, {128, 1}, {142, 2}}),
            host.SysBefore);
  const std::string users = host.UsersNow();
  EXPECT_EQ(users[131], 'G');
  EXPECT_EQ(users[35], 1);
  EXPECT_EQ(WithBytesOf(users, host.UsersBefore, {{35, 1}, {131, 1}}), host.UsersBefore);
}

TEST(LaterHostCall, GoodbyeAndHangUpMarkTheCallerGone) {
  for (bool goodbye : {true, false}) {
    SCOPED_TRACE(goodbye ? "goodbye" : "hang-up");
    RemoteCall call("--remote 19200");
    LaterHost host(call);
    ASSERT_TRUE(call.Start());
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    if (goodbye) {
      call.Type("g\r");
      ASSERT_TRUE(call.WaitFor("Thanks for calling, FIRST.")) << call.Output;
    } else {
      call.HangUp();
    }
    EXPECT_EQ(call.WaitDoor(), 0);
    // Blank after the sysop's flag up to byte 128; the extension stays.
    const std::string sys = host.SysNow();
    EXPECT_EQ(sys,
              host.SysBefore.substr(0, 9) + std::string(119, ' ') + host.SysBefore.substr(128));
    // Nothing of the caller's record changed, so the host's file is as it was.
    EXPECT_EQ(host.UsersNow(), host.UsersBefore);
    const std::string log = ReadFileBytes(host.Main / "CALLER");
    EXPECT_THAT(log,
                HasSubstr(goodbye ? " FIRST CALLER Off Normally" : " FIRST CALLER Off Abnormally"))
        << log;
  }
}

}  // namespace
