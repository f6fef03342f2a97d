#include "transfer/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "transfer/transfer_testing.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

using transfer_testing::LogLine;
using transfer_testing::TransferDoor;

TEST(EstimateSeconds, RateAndMinuteDisplay) {
  TransferDoor t;
  // 2400 gives 228 bytes a second, and 2280 / 228 = 10.
  t.D.Exchange.ConnectSpeed = 2400;
  EXPECT_DOUBLE_EQ(EstimateSeconds(t.D, 2280), 10);
  // Without a connect speed the port's rate counts: 1200 gives 114 bytes a second, and 1140 / 114
  // = 10.
  t.D.Exchange.ConnectSpeed = 0;
  t.D.Call.PortRate = 1200;
  EXPECT_DOUBLE_EQ(EstimateSeconds(t.D, 1140), 10);
  // 119.6 seconds keep 1 minute and round 59.6 up to 60, with no carry into the minutes; 59.4
  // rounds down to 59.
  struct Case {
    double Seconds;
    int M, S;
  } cases[] = {{10, 0, 10}, {60, 1, 0}, {119.6, 1, 60}, {59.4, 0, 59}, {0, 0, 0}};
  for (const Case& c : cases) {
    // Starting from -1 shows up a result that was never written, even where 0 is expected.
    int m = -1, s = -1;
    SplitMinutes(c.Seconds, &m, &s);
    EXPECT_EQ(m, c.M) << c.Seconds;
    EXPECT_EQ(s, c.S) << c.Seconds;
  }
}

// A board with one plain file, one that needs level 50, and a DSZ that
// succeeds without DSZLOG.
void Files(TransferDoor& t) {
  // The sizes suit a rate of 228 bytes a second: 2280 bytes take 10 seconds, 13680 take 60 and 300
  // take about 1.3.
  t.Write("dl/a.zip", std::string(2280, 'a'));
  t.Write("dl/b.zip", std::string(13680, 'b'));
  t.Write("dl/c.zip", std::string(300, 'c'));
  t.Write("dl/d.zip", std::string(300, 'd'));
  t.Write("dl/secret.exe", "x");
  t.Write("main/fsec", ",*.EXE,50,\r\n");
}

// The plain case from the typed name to the record. The name is typed in lower case and shown in
// upper case.
TEST(Download, OneFileWithoutDszLog) {
  TransferDoor t;
  Files(t);
  // A start other than 0 shows that the size is added to the day's bytes: 100 + 2280 = 2380.
  t.D.Call.BytesToday = 100;
  // A bare Enter answers the Last Chance question with Continue.
  t.Types({"\r"});
  std::string names = "a.zip";
  Download(t.D, names);
  // The year comes from the fixture's clock, as the record's does, so the two agree.
  const std::string year = std::to_string(t.Clock.Now().Year);
  const std::string sent = t.Sent();
  EXPECT_THAT(sent,
              HasSubstr("\r\n<W>Checking ...<G>\r\n\r\n"
                        "<W>       A.ZIP: <G>   2280 bytes,   0 min. 10 sec.\r\n"
                        "\r\n<W>          Files requested:       1\r\n"
                        "    Total bytes requested:    2280\r\n"
                        "Expected time to download:   0 min. 10 sec.<G>\r\n\r\n"
                        "\r\n<G>Currently selected protocol is <W>ZModem\r\n"
                        "<R>Last Chance!  <C>Do you wish to proceed?\r\n"
                        "<Y>(A)bort, (T)ransfer Protocol, (L)ogoff After Transfer (Enter = "
                        "Continue)? <G>\r\n"
                        "\r\n<W>Start your ZModem download procedure now (several ^X`s to abort) "
                        "...<G>\r\n\r\n\r\n"))
      << sent;
  EXPECT_THAT(sent, HasSubstr("\a\r\n<G>Download Successful!\r\n\r\n")) << sent;
  ASSERT_EQ(t.Progs.Calls.size(), 1u);
  // The driver gets the path as it is spelled on disk, not the upper-case name shown to the
  // caller.
  EXPECT_EQ(t.Progs.Calls[0].Args.back(), (t.Root / "dl/a.zip").string());
  EXPECT_EQ(t.D.User.Downloads, 1);
  EXPECT_EQ(t.D.Call.BytesToday, 2380);
  EXPECT_EQ(t.CallerLog(), LogLine("      (D) A.ZIP Completed using Z"));
  // The transfer record carries the whole year.
  EXPECT_EQ(t.Read("main/DOWNLOAD.TXT"),
            "(D),JOHN DOE,12-22-" + year + ",10:00,A.ZIP,Z, 0 , 0\r\n");
}

TEST(Download, FailedRunWithoutDszLogCountsNothing) {
  TransferDoor t;
  Files(t);
  // The 1 is the exit code, which decides the result here because there is no DSZLOG.
  t.Progs.Script = {{true, 1, 0}};
  // The driver's last words, its progress reports overwritten on the line.
  t.Progs.OnRun = [](const ProgramCall& call) {
    *call.Io.ErrorTail = "sz 0.12\nBytes Sent: 1024\rBytes Sent: 2048\rtimeout\n";
  };
  t.Types({"\r"});
  std::string names = "A.ZIP";
  Download(t.D, names);
  EXPECT_THAT(t.Sent(), HasSubstr("\r\n<R>Download Failed!<G>\r\n\r\n"));
  EXPECT_EQ(t.D.User.Downloads, 0);
  EXPECT_EQ(t.D.Call.BytesToday, 0);
  // The sysop learns why; the caller is told only the design's text.
  EXPECT_EQ(t.CallerLog(), LogLine("      (D) A.ZIP: DSZ exit code 1") +
                               LogLine("      DSZ: sz 0.12 / timeout") +
                               LogLine("      (D) A.ZIP Aborted using Z"));
  EXPECT_EQ(t.Sent().find("timeout"), std::string::npos);
  EXPECT_EQ(t.Read("main/DOWNLOAD.TXT"), "");
}

// Each name meets a different row of the table, apart from the three invalid ones and C.ZIP, which
// is accepted so that the later names are measured against its totals.
TEST(Download, RefusalTableInOrder) {
  TransferDoor t;
  Files(t);
  t.UseDszLog();
  // C.ZIP brings the day to 700 of 1000. D.ZIP would reach exactly 1000, so it passes the byte
  // test and falls at the time test: 62 less 2.6 seconds is under 60. A.ZIP would reach 2980 and
  // is refused for its bytes before its time is looked at.
  t.D.Exchange.AllowanceBytes = 1000;
  t.D.Call.BytesToday = 400;
  // Enough time for C.ZIP's 1.3 seconds and no more.
  t.D.Exchange.SecondsAllowed = 62;
  // The accepted C.ZIP brings up the Last Chance question, so an answer is needed.
  t.Types({"a\r"});
  std::string names = "*.ZIP X\\Y.ZIP LONGNAME12.ZIP NONE.ZIP SECRET.EXE C.ZIP D.ZIP A.ZIP";
  Download(t.D, names);
  const std::string sent = t.Sent();
  EXPECT_THAT(sent,
              HasSubstr("<W>       *.ZIP:<R>     *** Invalid filename ***<G>\r\n"
                        "<W>     X\\Y.ZIP:<R>     *** Invalid filename ***<G>\r\n"
                        "<W>LONGNAME12.ZIP:<R>     *** Invalid filename ***<G>\r\n"
                        "<W>    NONE.ZIP:<R>     *** Not Found ***<G>\r\n"
                        "\r\n<W>  SECRET.EXE:<R>     *** Insufficient Security ***<G>\r\n"
                        "<W>       C.ZIP: <G>    300 bytes,   0 min.  1 sec.\r\n"
                        "<W>       D.ZIP:<R>     *** Insufficient Time Remaining ***<G>\r\n"
                        "<W>       A.ZIP:<R>     *** Exceeds Daily Download Byte Limit ***<G>\r\n"))
      << sent;
  // The log keeps the order of the names, and the accepted C.ZIP leaves no line in it.
  EXPECT_EQ(t.CallerLog(), LogLine("      (*.ZIP) is an invalid filename!") +
                               LogLine("      (X\\Y.ZIP) is an invalid filename!") +
                               LogLine("      (LONGNAME12.ZIP) is an invalid filename!") +
                               LogLine("      (NONE.ZIP) not found on disk!") +
                               LogLine("      Insufficient Download Security for (SECRET.EXE).") +
                               LogLine("      Insufficient time remaining for complete transfer!") +
                               LogLine("      Download Byte limit attained.  Download denied."));
  // Answered A: nothing runs and nothing more is logged.
  EXPECT_TRUE(t.Progs.Calls.empty());
}

TEST(Download, ByteLimitCountsTheRequestedFiles) {
  TransferDoor t;
  Files(t);
  t.UseDszLog();
  t.D.Exchange.AllowanceBytes = 1000;
  t.D.Call.BytesToday = 400;
  t.Types({"a\r"});
  std::string names = "C.ZIP D.ZIP";  // 400 + 300 + 300 = 1000: accepted
  Download(t.D, names);
  // A count of 2 shows that the file which reaches the limit exactly was let in.
  EXPECT_THAT(t.Sent(), HasSubstr("Files requested:       2"));
}

TEST(Download, CommandLineBudget) {
  TransferDoor t;
  Files(t);
  t.UseDszLog();
  // Measured at run time, because the length of the fixture's directory is not fixed.
  const int dir = static_cast<int>(t.DoorPath("dl/").size());
  // Room for A.ZIP (1 + dir + 5) and not for C.ZIP after it.
  t.D.Call.DszCommandLength = static_cast<int16_t>(127 - (1 + dir + 5) - 3);
  t.Types({"a\r"});
  // After A.ZIP the command stands at 127 - 3 = 124 characters. C.ZIP needs 1 + dir + 5 more,
  // which cannot fit into 3.
  std::string names = "A.ZIP C.ZIP";
  Download(t.D, names);
  EXPECT_THAT(t.Sent(),
              HasSubstr("<W>       C.ZIP:<R>     *** DSZ Command Line Overflow ***<G>\r\n"));
  EXPECT_EQ(t.CallerLog(), LogLine("      DSZ Command Line Overflow.  Download denied."));
}

// Several files in one run, settled line by line: two succeed and two fail, whatever the exit
// code.
TEST(Download, ResultsFromDszLog) {
  TransferDoor t;
  Files(t);
  t.UseDszLog();
  // Left over from an earlier transfer; it must be gone before the driver's own lines are read.
  t.WriteDszLog("Z 1 2 bps 3 cps 0 errors 0 1024 /stale/OLD.ZIP\r\n");
  // The small z succeeds as the capital does, and its line carries a remark, 77. The third line
  // has a success letter but a name that cannot be used, and the fourth fails by its letter.
  t.DszWrites(
      "Z   2280  2400 bps  228 cps   0 errors     0 1024 /x/dl/a.zip\r\n"
      "z  13680  2400 bps  227 cps   2 errors     0 1024 /x/dl/b.zip 77\r\n"
      "Z    999  2400 bps  227 cps   0 errors     0 1024 /x/dl/..\r\n"
      "E    300  2400 bps    0 cps   5 errors     0 1024 /x/dl/c.zip\r\n");
  t.Progs.Script = {{true, 1, 0}};  // the exit code does not count with DSZLOG
  t.Types({"\r"});
  std::string names = "A.ZIP B.ZIP C.ZIP";
  Download(t.D, names);
  const std::string sent = t.Sent();
  EXPECT_THAT(sent, HasSubstr("\r\n<W>Checking file transfer results ...\r\n\r\n\r\n"
                              "<W>       A.ZIP:<G>  Download Successful.  0 errors,   228 cps.\r\n"
                              "<W>       B.ZIP:<G>  Download Successful.  2 errors,   227 cps.\r\n"
                              "<W>        ..  :<R>  Download Failed.<G>\r\n"
                              "<W>       C.ZIP:<R>  Download Failed.<G>\r\n\r\n"))
      << sent;
  EXPECT_EQ(t.D.User.Downloads, 2);
  // Only the two successful lines add their bytes; the 999 and the 300 do not count.
  EXPECT_EQ(t.D.Call.BytesToday, 2280 + 13680);
  // The exit code is logged with all the names requested, yet A.ZIP and B.ZIP still complete.
  EXPECT_EQ(t.CallerLog(), LogLine("      (D) A.ZIP B.ZIP C.ZIP: DSZ exit code 1") +
                               LogLine("      (D) A.ZIP Completed using Z   T/E=0  CPS=228") +
                               LogLine("      (D) B.ZIP Completed using Z   T/E=2  CPS=227") +
                               LogLine("      (D) .. Aborted using Z") +
                               LogLine("      (D) C.ZIP Aborted using Z"));
  const std::string date = "12-22-" + std::to_string(t.Clock.Now().Year);
  // The failed files have no record, and the remark is a last field on B.ZIP's line only.
  EXPECT_EQ(t.Read("main/DOWNLOAD.TXT"), "(D),JOHN DOE," + date + ",10:00,A.ZIP,Z, 0 , 228\r\n" +
                                             "(D),JOHN DOE," + date +
                                             ",10:00,B.ZIP,Z, 2 , 227 , 77\r\n");
  // Emptied before the run on a real call.
  EXPECT_THAT(t.Read("main/DSZLOG"), Not(HasSubstr("OLD.ZIP")));
}

TEST(Download, DszLogThatDoesNotOpenFailsTheTransfer) {
  TransferDoor t;
  Files(t);
  t.UseDszLog();
  // The fault is set on the exact path of the log, so other files still open.
  t.Files->FailOpen(t.DoorPath("main/DSZLOG"), 5);
  t.Types({"\r"});
  std::string names = "A.ZIP";
  Download(t.D, names);
  EXPECT_THAT(t.Sent(), HasSubstr("\r\n<R>Download Failed!<G>\r\n\r\n"));
  // With no lines to settle, the failure is logged once, under the last name accepted.
  EXPECT_EQ(t.CallerLog(), LogLine("      (D) A.ZIP Aborted using Z"));
  EXPECT_EQ(t.D.User.Downloads, 0);
}

// On a local call the driver is not run and the log is not emptied, so the line already in it is
// what gets settled.
TEST(Download, LocalCallReadsStaleDszLogAfterTheSimulation) {
  TransferDoor t;
  Files(t);
  t.UseDszLog();
  t.D.Exchange.LocalMode = true;
  t.D.Exchange.SecondsAllowed = 0;  // no time test on a local call
  t.WriteDszLog("Z 500 2400 bps 50 cps 0 errors 0 1024 C:\\OLD\\OLD.ZIP\r\n");
  std::string names = "A.ZIP";
  t.Types({"\r"});
  // The caller's line is not used on a local call; the keys come from it
  // all the same in this fixture.
  Download(t.D, names);
  EXPECT_TRUE(t.Progs.Calls.empty());
  // The name comes from the log line, cut down from its DOS path, and not from the A.ZIP
  // requested.
  EXPECT_EQ(t.CallerLog(), LogLine("      (D) OLD.ZIP Completed using Z   T/E=0  CPS=50"));
  // The 500 bytes are the log line's, not A.ZIP's 2280.
  EXPECT_EQ(t.D.Call.BytesToday, 500);
}

TEST(Download, LastChanceAnswers) {
  {
    // X asks again; T takes the protocol from the rest of the line.
    TransferDoor t;
    Files(t);
    // Three answers for three questions: x is not a choice, t changes the protocol, and both bring
    // the question back before Enter accepts.
    t.Types({"x\r", "t y\r", "\r"});
    std::string names = "A.ZIP";
    Download(t.D, names);
    const std::string sent = t.Sent();
    size_t asked = 0;
    // Stepping p past each match lets the search find the next one.
    for (size_t p = 0; (p = sent.find("Last Chance!", p)) != std::string::npos; ++p) ++asked;
    EXPECT_EQ(asked, 3u);
    EXPECT_THAT(sent, HasSubstr("Transfer Protocol set to <W>YModem"));
    EXPECT_THAT(sent, HasSubstr("Start your YModem download procedure now"));
    ASSERT_EQ(t.Progs.Calls.size(), 1u);
    EXPECT_EQ(t.Progs.Calls[0].Args[2], "sb");
    // The log carries the protocol's own letter, B, although y was typed to choose it.
    EXPECT_EQ(t.CallerLog(), LogLine("      (D) A.ZIP Completed using B"));
  }
  {
    // L, then Ctrl-K during the countdown: the caller stays.
    TransferDoor t;
    Files(t);
    t.Types({"l\r"});
    // The key is sent only once the count shows 9, so it arrives in the middle of the countdown.
    t.TypesAfter(" 9<W> seconds!", "\x0b");
    std::string names = "A.ZIP";
    Download(t.D, names);
    EXPECT_FALSE(t.D.Call.LoggedOff);
    const std::string sent = t.Sent();
    EXPECT_THAT(sent, HasSubstr("\r\n<W>Logoff in <R>10<W> seconds!  ^K to abort. \r"
                                "<W>Logoff in <R> 9<W> seconds!  ^K to abort.\r"))
        << sent;
    // Looking for 7 and not 8 leaves room for a step already under way when the key arrives.
    EXPECT_THAT(sent, Not(HasSubstr("Logoff in <R> 7")));
  }
  {
    // L and no key: ten seconds, then the call ends.
    TransferDoor t;
    Files(t);
    t.Types({"l\r"});
    std::string names = "A.ZIP";
    const int64_t before = t.Clock.MonotonicMs();
    Download(t.D, names);
    EXPECT_TRUE(t.D.Call.LoggedOff);
    // The first carriage return belongs to the countdown text; the line end after it is the
    // closing one, which has no colour on a download.
    EXPECT_THAT(t.Sent(), HasSubstr("Logoff in <R> 0<W> seconds!  ^K to abort.\r\r\n"));
    // Ten waits of 1000 ms on the fixture's clock; other delays may add to them, so this is a
    // lower bound.
    EXPECT_GE(t.Clock.MonotonicMs() - before, 10000);
  }
}

TEST(Download, NothingTypedEndsQuietly) {
  TransferDoor t;
  // Enter alone answers the question for a file name.
  t.Types({"\r"});
  std::string names;
  Download(t.D, names);
  // The whole output is compared, so no check, total or countdown may follow the question.
  EXPECT_EQ(t.Sent(), "\r\n<C>Filename to download? <Y><G>\r\n");
  // What the fixture gives for a log that was never written.
  EXPECT_EQ(t.CallerLog(), "(missing)");
}

// Files is not called, so the archive can be found only through the configured temporary name.
TEST(Download, TemporaryArcIsOfferedFromWhereItLies) {
  TransferDoor t;
  t.Write("work/pelkotmp.arc", std::string(100, 'x'));
  // The configured path is in upper case and the file on disk in lower case, so the match must
  // disregard case.
  t.D.Config.TempArcName = t.DoorPath("WORK/PELKOTMP.ARC");
  t.D.Call.TempArcReady = true;
  t.Types({"\r"});
  // Starts empty; DownloadArc itself puts the archive's name there.
  std::string rest;
  DownloadArc(t.D, "PELKOTMP.ARC", rest);
  ASSERT_EQ(t.Progs.Calls.size(), 1u);
  EXPECT_EQ(t.Progs.Calls[0].Args.back(), (t.Root / "work/pelkotmp.arc").string());
}

}  // namespace
}  // namespace pelko
