/*
 * Drives the protocol question, the file-name question and the DSZ run against a scripted remote
 * caller, checking the exact bytes sent, the call's state and what the driver double was given.
 * Each case builds its own door, so no setting carries over from one to the next. A case first
 * sets state, scripted answers or driver results, then calls the function, because answers and
 * results are consumed during that call. Markers such as <Y> and <G> stand where colour strings
 * were sent.
 */
#include "transfer/protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comm/local_screen.h"
#include "transfer/transfer_testing.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

using transfer_testing::TransferDoor;

// The question on a call that is not error-corrected, hence no YModem-G line. The leading line
// break and <Y>, and the closing <G>, come from the prompt routine, not from ProtocolMenu's own
// text.
const std::string kQuestion =
    "\r\n<Y>Protocols available:\r\n<C>    (Z)  ZModem\r\n    (Y)  YModem (batch)\r\n"
    "<Y>Enter desired file transfer protocol (Enter=No Change)? <G>";

TEST(ProtocolMenu, StackedAnswersAndTheQuestion) {
  {
    // G without an error-corrected call: refused, and the protocol in
    // force is named without asking again.
    TransferDoor t;
    // G ends the menu loop even when refused, since the loop tests the letter typed and not
    // whether it was accepted.
    std::string rest = "G";
    ProtocolMenu(t.D, rest);
    EXPECT_EQ(t.Sent(),
              "\r\n<R>Invalid protocol selected!<G>\r\n\r\n<C>Transfer Protocol set to "
              "<W>ZModem<G>\r\n");
    EXPECT_EQ(ProtocolLetter(t.D.Call.Protocol), 'Z');
  }
  {
    // Q is refused and the question comes; YES sets YModem (letter B).
    TransferDoor t;
    // Q is not a letter that ends the loop, and taking it empties rest, so the second round has to
    // ask.
    std::string rest = "Q";
    t.Types({"yes\r"});
    ProtocolMenu(t.D, rest);
    EXPECT_EQ(t.Sent(), "\r\n<R>Invalid protocol selected!<G>\r\n" + kQuestion +
                            "yes\r\n\r\n<C>Transfer Protocol set to <W>YModem<G>\r\n");
    EXPECT_EQ(ProtocolLetter(t.D.Call.Protocol), 'B');
    EXPECT_EQ(ProtocolName(t.D.Call.Protocol), "YModem");
  }
  {
    // Enter changes nothing and shows nothing more.
    TransferDoor t;
    std::string rest;
    t.Types({"\r"});
    ProtocolMenu(t.D, rest);
    // The last line break is the echo of Enter; an empty answer returns before the "set to" line.
    EXPECT_EQ(t.Sent(), kQuestion + "\r\n");
  }
  {
    TransferDoor t;
    t.D.Exchange.ErrorCorrected = true;
    std::string rest = "G";
    ProtocolMenu(t.D, rest);
    EXPECT_EQ(ProtocolLetter(t.D.Call.Protocol), 'G');
    EXPECT_EQ(ProtocolName(t.D.Call.Protocol), "YModem-G");
  }
}

TEST(AskFileNames, BatchPermissionDecidesQuestionAndNames) {
  {
    TransferDoor t;
    std::string names = "A.ZIP B.ZIP";
    AskFileNames(t.D, names, TransferFlow::kUpload);
    EXPECT_EQ(names, "A.ZIP");
    EXPECT_EQ(t.Sent(), "");
  }
  {
    TransferDoor t;
    t.D.Call.BatchUploadAllowed = true;
    std::string names = "A.ZIP B.ZIP";
    AskFileNames(t.D, names, TransferFlow::kUpload);
    EXPECT_EQ(names, "A.ZIP B.ZIP");
  }
  {
    TransferDoor t;
    t.D.Call.BatchDownloadAllowed = true;
    std::string names;
    // Input comes back upper-cased while the echo stays as typed, so names and sent bytes differ
    // in case.
    t.Types({"a.zip b\r"});
    AskFileNames(t.D, names, TransferFlow::kDownload);
    EXPECT_EQ(names, "A.ZIP B");
    EXPECT_EQ(t.Sent(), "\r\n<C>Filename(s) to download? <Y>\r\n==> <G>a.zip b\r\n");
  }
  {
    TransferDoor t;
    std::string names;
    t.Types({"x\r"});
    AskFileNames(t.D, names, TransferFlow::kUpload);
    EXPECT_EQ(t.Sent(), "\r\n<C>Filename to upload? <Y><G>x\r\n");
  }
}

TEST(RunDsz, RealCallStartsTheDriverOnTheLineWithDiskPaths) {
  TransferDoor t;
  t.Write("work/dsz", "");
  t.D.Config.DszProgram = t.DoorPath("WORK/DSZ");
  t.Write("dl/Some.Zip", "x");
  // Started, exit word, DOS error. The high byte 2 makes the report say "killed by a signal"; a
  // zero high byte would give the exit code instead.
  t.Progs.Script = {{true, 0x0203, 0}};
  // The line is lent to the driver for exactly its run.
  int loans_while_running = -1, ended_while_running = -1;
  t.Progs.OnRun = [&](const ProgramCall&) {
    loans_while_running = t.Caller->Loans;
    ended_while_running = t.Caller->LoansEnded;
  };
  // The arguments start with a blank because RunDsz joins them straight onto the template.
  // SOME.ZIP resolves to the file on disk; NEW.ZIP does not exist, so only its directory takes the
  // disk's spelling.
  const int code = RunDsz(t.D, TransferFlow::kDownload,
                          " " + t.DoorPath("DL/") + "SOME.ZIP " + t.DoorPath("DL/") + "NEW.ZIP");
  EXPECT_EQ(code, 0x0203);
  EXPECT_EQ(loans_while_running, 1);
  EXPECT_EQ(ended_while_running, 0);
  EXPECT_EQ(t.Caller->LoansEnded, 1);
  EXPECT_EQ(t.CallerLog(), LogLine("      (D) SOME.ZIP NEW.ZIP: DSZ killed by a signal"));
  ASSERT_EQ(t.Progs.Calls.size(), 1u);
  const ProgramCall& call = t.Progs.Calls[0];
  EXPECT_EQ(call.Program, (t.Root / "work/dsz").string());
  const std::vector<std::string> want = {"port", "1", "sz", (t.Root / "dl/Some.Zip").string(),
                                         (t.Root / "dl/NEW.ZIP").string()};
  EXPECT_EQ(call.Args, want);
  EXPECT_EQ(call.Io.StdinFd, 7);
  EXPECT_EQ(call.Io.StdoutFd, 7);
  EXPECT_EQ(call.Io.StderrFd, -2);  // headless: DSZ's messages go nowhere
  EXPECT_EQ(t.Sent(), "\a");
}

TEST(RunDsz, TemplatesFollowProtocolAndDirection) {
  TransferDoor t;
  t.D.Call.Protocol = TransferProtocol::kYmodemG;
  // -p lies beyond the template but starts with a dash, so it is passed on unresolved, while the
  // path after it is resolved.
  RunDsz(t.D, TransferFlow::kUpload, " -p " + t.DoorPath("UP"));
  t.D.Call.Protocol = TransferProtocol::kYmodem;
  RunDsz(t.D, TransferFlow::kDownload, "");
  ASSERT_EQ(t.Progs.Calls.size(), 2u);
  const std::vector<std::string> g = {"port", "1", "rb", "-g", "-p", (t.Root / "up").string()};
  EXPECT_EQ(t.Progs.Calls[0].Args, g);
  const std::vector<std::string> b = {"port", "1", "sb"};
  EXPECT_EQ(t.Progs.Calls[1].Args, b);
}

TEST(RunDsz, TheTailIsCutWhereDosCutIt) {
  TransferDoor t;
  const std::string tail = "port 1 sz " + std::string(200, 'A');
  const std::vector<std::string> words = DszArguments(t.D, tail, 9);
  ASSERT_EQ(words.size(), 4u);
  // The text before the A's takes 10 of the 126 characters, leaving 116.
  EXPECT_EQ(words[3].size(), 126u - 10);
}

TEST(RunDsz, DriverThatCannotStartEndsTheDoor) {
  TransferDoor t;
  t.Progs.Script = {{false, 0, 2}};
  EXPECT_TRUE(t.Fatal([&] { RunDsz(t.D, TransferFlow::kDownload, " X"); }));
  EXPECT_THAT(t.Sent(),
              HasSubstr("ERROR: Call to DSZ failed!\r\nDOS Error in fork to DSZ ... Return "
                        "Code was 2"))
      << t.Sent();
}

TEST(RunDsz, LocalCallOnlyPretends) {
  TransferDoor t;
  t.D.Exchange.LocalMode = true;
  ComClose(t.D.Com, false);
  t.D.Exchange.DisplayOn = true;
  const int64_t before = t.Clock.MonotonicMs();
  EXPECT_EQ(RunDsz(t.D, TransferFlow::kDownload, " C:\\DL\\A.ZIP"), 0);
  EXPECT_TRUE(t.Progs.Calls.empty());
  // Ten waits of 500 ms on the test clock.
  EXPECT_GE(t.Clock.MonotonicMs() - before, 5000);
  std::string screen;
  for (int row = 1; row <= 6; ++row) screen += LocalRowText(t.D.Screen, row) + "|\n";
  // 18 for the program, 21 for the tail with its inner blanks, and 1 for the blank between them.
  EXPECT_THAT(screen, HasSubstr("Length of DOS command is 40")) << screen;
  EXPECT_THAT(screen, HasSubstr("DOS command is:"));
  EXPECT_THAT(screen, HasSubstr("/USR/LOCAL/BIN/DSZ port 1 sz C:\\DL\\A.ZIP"));
  // One dot comes with the text and ten follow, one after each wait.
  EXPECT_THAT(screen, HasSubstr("<W>Simulating file transfer <R>. . . . . . . . . . .<G>"));
}

}  // namespace
}  // namespace pelko
