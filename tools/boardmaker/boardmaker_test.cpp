// The board maker run as a program; its board read back through the door's
// own readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "call/config.h"
#include "common/text.h"
#include "core/door.h"
#include "host/board_config.h"
#include "host/exchange_record.h"
#include "host/host_testing.h"
#include "host/user_record.h"
#include "testing/test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Runs the board maker as a separate process and reads its board back through the door's readers,
// so that writer and readers are checked against each other. Make runs the program on a path under
// the test's directory and keeps that path in board; Get and ReadBoard then work on the last board
// made. Tests use --print-config to learn the path ReadBoard needs, and ReadBoard fills d for the
// checks. They cover defaults, remote calls, drives, refused options, field limits and the later
// host layout.
struct BoardMakerFixture : HostFixture {
  /// Runs the board maker on dir.At(sub) with args; its exit status, and
  /// what it printed in *out.
  int Make(const std::string& sub, const std::string& args, std::string* out = nullptr) {
    return MakeAt(dir.At(sub), args, out);
  }
  int MakeAt(const std::string& path, const std::string& args, std::string* out) {
    board = path;
    // The path is quoted but args is not, so the shell splits it into options. 2>&1 adds stderr to
    // the text, which is where refusals are printed.
    const std::string cmd = std::string(PELKO_BOARDMAKER) + " '" + board + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string text;
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // This is the raw wait status, not the exit code: 0 for success, exit code 2 as 2 << 8 (512),
    // and -1 when popen failed.
    int status = p ? pclose(p) : -1;
    if (out) *out = text;
    return status;
  }
  /// Reads the board the way the door's start-up does.
  void ReadBoard(const std::string& config) {
    // The 1 overwrites a value left by an earlier test, so drive C leads to this board.
    setenv("PELKO_DRIVE_C", board.c_str(), 1);
    d.Args = {config};
    // The readers run in the order of their data: the configuration gives the path of PCBOARD.SYS,
    // the board settings the name of USERS, and the exchange record the caller's record number.
    ReadConfiguration(d);
    ReadBoardConfig(d);
    ReadExchangeFile(d);
    ReadUserRecord(d);
  }
  std::string Get(const std::string& rel) {
    // Binary mode leaves CR LF as it is on disk; a file that can't be opened comes back as an
    // empty string.
    std::ifstream in(board + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string board;
};

TEST_F(BoardMakerFixture, LocalBoardReadsBackThroughTheDoorsReaders) {
  std::string out;
  ASSERT_EQ(Make("board", "--logon 10:20:30 --print-config"), 0);
  ASSERT_EQ(Make("board", "--logon 10:20:30 --print-config", &out), 0);  // over an old board
  ASSERT_EQ(out, board + "/pelko/PELKO.CFG\n");
  std::string cfg = out.substr(0, out.size() - 1);
  EXPECT_EQ(StopOf([&] { ReadBoard(cfg); }), "(no stop)");

  // The configuration names every file as it is on disk; the door's reader
  // upper-cases what it reads, and finds the files without regard to case.
  const std::string written = ReadFileBytes(cfg);
  EXPECT_EQ(written.rfind(board + "/pelko/OPEN\r\n" + board + "/pelko/NEWS\r\n", 0), 0u) << written;
  EXPECT_NE(written.find(board + "/pcb/main/PCBOARD.SYS\r\n"), std::string::npos);
  for (const char* file : {"/pelko/OPEN", "/pelko/HELP", "/pelko/HELPF", "/pcb/main/PCBOARD.SYS"}) {
    EXPECT_TRUE(fs::is_regular_file(board + file)) << file;
  }
  // Every conference's name fits the nineteen characters the door keeps of
  // "<name> Conference".
  std::istringstream cnames(ReadFileBytes(board + "/pcb/main/CNAMES"));
  std::string item;
  for (int n = 0; std::getline(cnames, item); ++n) {
    if (n % 15 == 0 && item.size() > 1) {
      // getline leaves the CR, so one is taken off the size; " Conference" adds 11. A name may
      // thus have 8 characters: 8 + 11 = 19. Names stand on every fifteenth line from the first,
      // and a line with only a CR is skipped.
      EXPECT_LE(item.size() - 1 + 11, 19u) << item;
    }
  }
  std::string upper = UpperCase(board);
  EXPECT_EQ(d.Config.ExchangeFilePath, upper + "/PCB/MAIN/PCBOARD.SYS");
  EXPECT_EQ(d.Config.OpeningFile, upper + "/PELKO/OPEN");
  EXPECT_TRUE(fs::is_directory(board + "/pcb/main"));
  EXPECT_EQ(d.Config.UploadCreditSeconds, 300);

  EXPECT_EQ(d.Board.MainDir, "C:\\PCB\\MAIN\\");
  EXPECT_EQ(d.Board.UsersName, "USERS");
  EXPECT_EQ(d.Board.CallerLogName, "CALLER");
  EXPECT_EQ(d.Board.ComPortNumber, 1);
  EXPECT_EQ(d.Board.PrinterPort, 1);
  EXPECT_EQ(d.Board.SysopName, "SYSOP");

  const ExchangeRecord& x = d.Exchange;
  EXPECT_TRUE(x.LocalMode);
  EXPECT_EQ(x.FullName, "FIRST CALLER");
  EXPECT_EQ(x.FirstName, "FIRST");
  EXPECT_TRUE(x.GraphicsOn);
  EXPECT_TRUE(x.EightBit);
  EXPECT_EQ(x.LogonSeconds, 10 * 3600 + 20 * 60 + 30);
  EXPECT_EQ(x.LogonTimeText, "10:20");
  // No --minutes or --allowance was given, so these are the defaults: 60 minutes, and 1000 units
  // of 1000 bytes.
  EXPECT_EQ(x.SecondsAllowed, 3600);
  EXPECT_EQ(x.AllowanceBytes, 1000000);
  EXPECT_EQ(x.UserRecordNumber, 3);

  // Twelve characters and 13 blanks fill the 25 bytes; the length is passed because the name is
  // padded with blanks, not ended by a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.User.Raw), 25),
            "FIRST CALLER" + std::string(13, ' '));
  EXPECT_EQ(d.User.Security, 20);
  EXPECT_EQ(d.User.ExpertFlag, 'N');
  EXPECT_EQ(d.User.DownloadedToday, 0);
  EXPECT_EQ(Get("pcb/main/USERS").size(), 5u * 256);

  // Every host text line ends in CR LF; the graphics variants are coloured.
  std::string dat = Get("pcb/main/PCBOARD.DAT");
  size_t lines = 0;
  for (size_t i = 0; i < dat.size(); ++i) {
    if (dat[i] == '\n') {
      ++lines;
      EXPECT_EQ(dat[i - 1], '\r') << "line " << lines;
    }
  }
  EXPECT_GT(lines, 109u);
  for (const char* name : {"OPEN", "NEWS", "HELP", "BYE"}) {
    EXPECT_THAT(Get(std::string("pelko/") + name), Not(HasSubstr("\x1b"))) << name;
    EXPECT_THAT(Get(std::string("pelko/") + name + "G"), HasSubstr("\x1b[")) << name;
  }
}

TEST_F(BoardMakerFixture, RemoteCalls) {
  std::string out;
  ASSERT_EQ(Make("board",
                 "--remote 19200 --graphics 7e --reliable --minutes 45 --logon 08:15 "
                 "--allowance 250 --security 5 --expert --print-config",
                 &out),
            0);
  // Read from the raw file because the door's reader turns the 1920 back into 19200, as checked
  // below.
  EXPECT_EQ(Get("pcb/main/PCBOARD.SYS").substr(10, 4), "1920");
  ReadBoard(out.substr(0, out.size() - 1));
  EXPECT_FALSE(d.Exchange.LocalMode);
  EXPECT_EQ(d.Exchange.ConnectSpeed, 19200);
  // 7e means a caller without eight data bits, and it turns graphics off as well; "off" alone, in
  // the second run, leaves EightBit true.
  EXPECT_FALSE(d.Exchange.EightBit);
  EXPECT_FALSE(d.Exchange.GraphicsOn);
  EXPECT_TRUE(d.Exchange.ErrorCorrected);
  EXPECT_EQ(d.Exchange.SecondsAllowed, 45 * 60);
  EXPECT_EQ(d.Exchange.LogonSeconds, 8 * 3600 + 15 * 60);
  EXPECT_EQ(d.Exchange.AllowanceBytes, 250000);
  EXPECT_EQ(d.User.Security, 5);
  EXPECT_NE(d.User.ExpertFlag, 'N');

  // The second run writes over the first board, so a leftover from it, such as the error-corrected
  // mark, would show in the checks.
  ASSERT_EQ(Make("board", "--remote 2400 --graphics off --print-config", &out), 0);
  EXPECT_EQ(Get("pcb/main/PCBOARD.SYS").substr(10, 4), "2400");
  ReadBoard(out.substr(0, out.size() - 1));
  EXPECT_EQ(d.Exchange.ConnectSpeed, 2400);
  EXPECT_FALSE(d.Exchange.GraphicsOn);
  EXPECT_TRUE(d.Exchange.EightBit);
  EXPECT_FALSE(d.Exchange.ErrorCorrected);
}

TEST_F(BoardMakerFixture, MinutesUsedEarlierToday) {
  std::string out;
  ASSERT_EQ(Make("board", "--earlier 12 --print-config", &out), 0);
  ReadBoard(out.substr(0, out.size() - 1));
  EXPECT_EQ(d.User.MinutesUsed, 12);
  // The option names minutes only, but the board also gives an earlier caller 51200 bytes
  // downloaded today; without the option the count is 0.
  EXPECT_EQ(d.User.DownloadedToday, 51200);
  EXPECT_EQ(d.User.LastDate.size(), 8u);
}

TEST_F(BoardMakerFixture, OtherDrivesAndBadOptions) {
  std::string out;
  // Lower case on purpose: the option is upper-cased. PCBOARD.DAT is read directly, since
  // ReadBoard maps only drive C.
  ASSERT_EQ(Make("board", "--drive e", &out), 0);
  EXPECT_EQ(out, "");  // nothing printed on success
  EXPECT_THAT(Get("pcb/main/PCBOARD.DAT"), HasSubstr("\r\nE:\\PCB\\MAIN\\\r\n"));

  // other-folder has no dash, so it counts as a second folder, because Make already passes one.
  for (const char* bad : {"--graphics maybe", "--remote fast", "--drive 7", "--logon 25:00",
                          "--frobnicate", "other-folder"}) {
    EXPECT_EQ(Make("board", bad, &out), 2 << 8) << bad;
    EXPECT_EQ(out.rfind("pelko-boardmaker: ", 0), 0u) << bad;
  }
}

TEST_F(BoardMakerFixture, ValuesAreRefusedOnlyWhenTheirFieldCannotHoldThem) {
  // Whole messages are compared, since they tell which field refused the value. The last number is
  // past 64 bits and fails in Number, before a field is looked at.
  const std::pair<const char*, const char*> refused[] = {
      {"--remote 38400",
       "pelko-boardmaker: --remote: 38400 does not fit the 4-character speed field; use 19200 or "
       "lower\n"},
      {"--remote 1920",
       "pelko-boardmaker: --remote: 1920 reads back as 19200 from the 4-character speed field\n"},
      {"--remote 0",
       "pelko-boardmaker: --remote: 0 does not fit the speed field; use 1 or higher\n"},
      {"--security 32768",
       "pelko-boardmaker: --security: 32768 does not fit the 16-bit security field; use 32767 or "
       "lower\n"},
      {"--earlier 40000",
       "pelko-boardmaker: --earlier: 40000 does not fit the 16-bit minutes-used field; use 32767 "
       "or lower\n"},
      {"--allowance 99999999999999999999",
       "pelko-boardmaker: --allowance needs a number, not 99999999999999999999\n"},
  };
  std::string out;
  for (const auto& [args, message] : refused) {
    EXPECT_EQ(Make("board", args, &out), 2 << 8) << args;
    EXPECT_EQ(out, message) << args;
  }

  // Values at or near the edges that must pass: security and minutes used sit at 32767, and an
  // allowance of 100000 would not fit the later layout's 16 bits.
  ASSERT_EQ(Make("board",
                 "--remote 9600 --allowance 100000 --minutes 1440 --security 32767 "
                 "--earlier 32767 --print-config",
                 &out),
            0)
      << out;
  ReadBoard(out.substr(0, out.size() - 1));
  EXPECT_EQ(d.Exchange.ConnectSpeed, 9600);
  EXPECT_EQ(d.Exchange.AllowanceBytes, 100000000.0);
  EXPECT_EQ(d.Exchange.SecondsAllowed, 1440 * 60);
  EXPECT_EQ(d.User.Security, 32767);
  EXPECT_EQ(d.User.MinutesUsed, 32767);
}

TEST_F(BoardMakerFixture, LaterHostBoardReadsBackThroughTheDoorsReaders) {
  std::string out;
  // Values the other layout would refuse or read differently: speed 38400 and security 100000
  // don't fit there, and the allowance here counts units of 1024 bytes, so 2048 gives 2097152.
  ASSERT_EQ(Make("board",
                 "--host later --remote 38400 --reliable --logon 10:20 --minutes 45 "
                 "--allowance 2048 --security 100000 --print-config",
                 &out),
            0)
      << out;
  EXPECT_EQ(Get("pcb/main/PCBOARD.SYS").size(), 148u);
  EXPECT_EQ(Get("pcb/main/USERS.SYS").size(), 236u);
  EXPECT_EQ(Get("pcb/main/USERS").size(), 2u * 256);  // no record for the caller
  ReadBoard(out.substr(0, out.size() - 1));
  const ExchangeRecord& x = d.Exchange;
  EXPECT_EQ(x.Layout, ExchangeLayout::kLater);
  EXPECT_FALSE(x.LocalMode);
  EXPECT_EQ(x.ConnectSpeed, 38400);
  EXPECT_TRUE(x.ErrorCorrected);
  EXPECT_EQ(x.FullName, "FIRST CALLER");
  EXPECT_EQ(x.LogonSeconds, 10 * 3600 + 20 * 60);
  EXPECT_EQ(x.MinutesRemaining, 45);
  EXPECT_EQ(x.AllowanceBytes, 2048 * 1024);
  EXPECT_EQ(x.NodeNumber, 1);
  EXPECT_EQ(d.User.Source, UserSource::kUsersSys);
  EXPECT_EQ(d.User.City, "ANYTOWN, USA" + std::string(12, ' '));
  EXPECT_EQ(d.User.Security, 100000);
  EXPECT_EQ(d.User.LastScanDate, "880319");

  // Local, and the refusals of the later layout's own fields.
  ASSERT_EQ(Make("board", "--host later --print-config", &out), 0);
  EXPECT_EQ(Get("pcb/main/PCBOARD.SYS").substr(18, 5), "Local");
  ReadBoard(out.substr(0, out.size() - 1));
  EXPECT_TRUE(d.Exchange.LocalMode);
  // Just as 38400 passed above, the limit here is the 16-bit number and not the four characters of
  // the other layout.
  EXPECT_EQ(Make("board", "--host later --remote 70000", &out), 2 << 8);
  EXPECT_EQ(out,
            "pelko-boardmaker: --remote: 70000 does not fit the 16-bit connect speed; use 65535 "
            "or lower\n");
  EXPECT_EQ(Make("board", "--host newer", &out), 2 << 8);
  EXPECT_EQ(out, "pelko-boardmaker: --host takes design or later\n");
}

}  // namespace
}  // namespace pelko
