/*
 * Exercises the upload path of the transfer door from the caller's typed names to the files,
 * listings and logs left behind. A test sets up a TransferDoor, queues the keystrokes with Types,
 * and usually sets OnRun to play the external protocol program by writing files and result lines.
 * Keystrokes and OnRun must be in place before Upload is called, since it consumes both.
 * Afterwards the test compares the screen text, the DIR files, the caller log, DOWNLOAD.TXT and
 * the time credit. RenamePrivate and PostUpload are also called directly for cases that are hard
 * to reach through a whole upload.
 */
#include "transfer/upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "transfer/transfer_testing.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

using transfer_testing::LogLine;
using transfer_testing::TransferDoor;

// At 19 characters this passes the minimum length of eleven, so tests that use it are not asked
// for a second description.
const std::string kDescription = "A fine file, indeed";

// Builds the expected DIR entry: name padded to 12 columns, size right-aligned in 7, then date and
// description. NEW.ZIP with 1234 gets five padding spaces after the name and three before the
// size. The name may have at most 12 characters and the size 7 digits, because the unsigned
// subtraction would otherwise wrap and the string constructor would throw.
std::string DirLine(TransferDoor& t, const std::string& name, int size, const std::string& desc) {
  std::string s = name + std::string(12 - name.size(), ' ') + "  " +
                  std::string(7 - std::to_string(size).size(), ' ') + std::to_string(size) + "  " +
                  t.D.Call.Today + "  " + desc;
  return s + "\r\n";
}

// Takes the year from the door's own clock, so expected log lines agree with what the upload wrote
// under that clock.
std::string Year(TransferDoor& t) {
  return std::to_string(t.Clock.Now().Year);
}

// UseDszLog is not called here, so the outcome has to come from the disk: the file exists after
// the run, and its 1234 bytes give the DIR size.
TEST(Upload, OneFileWithoutDszLogIsPostedAndCredited) {
  TransferDoor t;
  t.Progs.OnRun = [&](const ProgramCall&) {
    // The file lands in lower case although the program was given NEW.ZIP, so the upload must find
    // it without regard to case.
    t.Write("up/new.zip", std::string(1234, 'n'));
    t.Clock.Advance(20000);
  };
  // The lone Return after the description is spent once per upload, not once per file; the
  // three-file batches below also queue a single one.
  t.Types({kDescription + "\r", "\r"});
  std::string names = "new.zip";
  Upload(t.D, names);
  const std::string sent = t.Sent();
  EXPECT_THAT(sent, HasSubstr("\r\n<W>Checking ...\r\n\r\n<W>     NEW.ZIP:<G>     Accepted\r\n\r\n"
                              "\r\n<Y>Please enter a description for NEW.ZIP\r\n"
                              "Begin description with (/) if for THE SYSOP only.\r\n"
                              "<W>|---------------------------------------------|\r\n<G> "))
      << sent;
  EXPECT_THAT(sent,
              HasSubstr("Start your ZModem upload procedure now (several ^X`s to abort) ..."));
  EXPECT_THAT(sent, HasSubstr("\r\n\r\n<G>Upload successful!  Thanks for the file, JOHN!\r\n\r\n"));
  ASSERT_EQ(t.Progs.Calls.size(), 1u);
  // A single upload passes the full target path as the fourth argument. A batch passes -p and the
  // directory there, and a resume passes -r and the partial file.
  const std::vector<std::string> args = {"port", "1", "rz", (t.Root / "up/NEW.ZIP").string()};
  EXPECT_EQ(t.Progs.Calls[0].Args, args);
  EXPECT_EQ(t.Read("dirs/DIR2"), DirLine(t, "NEW.ZIP", 1234, kDescription));
  EXPECT_EQ(t.D.User.Uploads, 1);
  // The time spent receiving and the credit are given back.
  EXPECT_NEAR(t.D.Exchange.SecondsAllowed, 3600 + 22 + 300, 0.5);
  // The 22 seconds are the 20 by which OnRun advances the clock plus 2 that pass outside it; 300
  // is the credit for one posted file.
  EXPECT_NEAR(t.D.Call.CreditSeconds, 22 + 300, 0.5);
  EXPECT_EQ(t.CallerLog(), LogLine("      (U) NEW.ZIP Completed using Z"));
  // Both trailing numbers stay 0 even though the file has 1234 bytes, because there is no result
  // line to take them from.
  EXPECT_EQ(t.Read("main/DOWNLOAD.TXT"),
            "(U),JOHN DOE,12-22-" + Year(t) + ",10:00,NEW.ZIP,Z, 0 , 0\r\n");
}

TEST(Upload, AnUploadThatNeverArrives) {
  TransferDoor t;
  // OnRun is left unset, so the program runs but leaves no file, which is enough for the upload to
  // count as failed.
  t.Types({kDescription + "\r", "\r"});
  std::string names = "NEW.ZIP";
  Upload(t.D, names);
  EXPECT_THAT(t.Sent(), HasSubstr("\r\n\r\n<R>Upload failed!<G>\r\n\r\n"));
  EXPECT_EQ(t.CallerLog(), LogLine("      (U) NEW.ZIP Aborted using Z"));
  // Read gives "(missing)" for an absent file, so this shows that DIR2 was not even created,
  // rather than created empty.
  EXPECT_EQ(t.Read("dirs/DIR2"), "(missing)");
  EXPECT_EQ(t.D.User.Uploads, 0);
}

TEST(Upload, RefusedNames) {
  TransferDoor t;
  t.UseDszLog();
  // The lower-case name on disk must still block OLD.ZIP, which proves that the duplicate check
  // ignores case.
  t.Write("dl/old.zip", "x");
  t.Write("main/upsec", ",*.EXE,100,\r\n");
  t.D.User.Security = 99;  // not asked to overwrite
  std::string names = "BAD*.ZIP OLD.ZIP PROG.EXE";
  // Refused names do not use up the limit of 20. Three names are turned down first, yet F20.ZIP is
  // still accepted and F21.ZIP is the first one over.
  for (int i = 1; i <= 21; ++i) names += " F" + std::to_string(i) + ".ZIP";
  t.Types({"\r"});  // an empty description abandons the upload
  Upload(t.D, names);
  const std::string sent = t.Sent();
  EXPECT_THAT(sent,
              HasSubstr("<W>    BAD*.ZIP:<R>     *** Invalid filename ***\r\n"
                        "<W>     OLD.ZIP:<R>     *** Already exists on system ***\r\n"
                        "\r\n<W>    PROG.EXE:<R>     *** Restricted Filename - Rejected ***\r\n"
                        "<W>      F1.ZIP:<G>     Accepted\r\n"))
      << sent;
  EXPECT_THAT(sent,
              HasSubstr("<W>     F20.ZIP:<G>     Accepted\r\n"
                        "<W>     F21.ZIP:<R>     *** Exceeds maximum files allowed (20) ***\r\n"));
  // The whole log is compared, so it also shows that F21.ZIP, refused for the count, leaves no
  // line of its own.
  EXPECT_EQ(t.CallerLog(), LogLine("      (BAD*.ZIP) is an invalid filename!") +
                               LogLine("      (OLD.ZIP) duplicates a current board file.") +
                               LogLine("      Uploads Not Accepted on File Format (*.EXE)"));
  EXPECT_TRUE(t.Progs.Calls.empty());
  EXPECT_EQ(t.Read("dl/old.zip"), "x");
}

TEST(Upload, DescriptionsMustBeLongerThanTenAndLoseControlCharacters) {
  TransferDoor t;
  t.Progs.OnRun = [&](const ProgramCall&) { t.Write("up/new.zip", "n"); };
  // Ten characters are refused, eleven accepted; the line feed and form
  // feed would otherwise break the DIR file's lines.
  t.Types({"0123456789\r", "a\nforged\fb.\r", "\r"});
  std::string names = "NEW.ZIP";
  Upload(t.D, names);
  EXPECT_THAT(t.Sent(), HasSubstr("<R>Enter a longer description of the file please!<G>\r\n"));
  EXPECT_EQ(t.Read("dirs/DIR2"), DirLine(t, "NEW.ZIP", 1, "a forged b."));
}

TEST(Upload, PrivateDescriptionAndPrivateBoard) {
  TransferDoor t;
  t.Progs.OnRun = [&](const ProgramCall&) { t.Write("up/new.zip", "n"); };
  // The leading slash routes the entry to the PRIVATE file and stays in the posted description.
  t.Types({"/For the sysop only\r", "\r"});
  std::string names = "NEW.ZIP";
  Upload(t.D, names);
  EXPECT_EQ(t.Read("dirs/PRIVATE"), DirLine(t, "NEW.ZIP", 1, "/For the sysop only"));
  EXPECT_EQ(t.Read("dirs/DIR2"), "(missing)");

  // A second door gives a fresh board, so the PRIVATE entry of the first half cannot satisfy the
  // check below. Here the board setting alone makes the upload private, and the description gets
  // no slash.
  TransferDoor u;
  u.D.Board.UploadsPrivate = true;
  u.Progs.OnRun = [&](const ProgramCall&) { u.Write("up/new.zip", "n"); };
  u.Types({kDescription + "\r", "\r"});
  names = "NEW.ZIP";
  Upload(u.D, names);
  EXPECT_EQ(u.Read("dirs/PRIVATE"), DirLine(u, "NEW.ZIP", 1, kDescription));
}

TEST(Upload, KeptInTheConference) {
  TransferDoor t;
  t.D.Exchange.CurrentConference = 2;
  t.D.Conf.ConfLetter = 'B';
  t.D.Conf.ConfDirCount = 3;
  t.D.Conf.ConfUploadDir = t.DoorPath("work/");
  t.D.Conf.ConfDirFilesDir = t.DoorPath("dirs/");
  // The file must arrive in the conference's own upload directory, work/, and not in up/ as in the
  // other tests.
  t.Progs.OnRun = [&](const ProgramCall&) { t.Write("work/new.zip", "nn"); };
  // One of the two bare Returns answers the conference question, where an empty reply means Y.
  t.Types({kDescription + "\r", "\r", "\r"});
  std::string names = "NEW.ZIP";
  Upload(t.D, names);
  EXPECT_THAT(t.Sent(),
              HasSubstr("\r\n<Y>Keep upload inside Conference? <G><Y>(Y/N, <cr>=Y)? <G>\r\n"))
      << t.Sent();
  EXPECT_EQ(t.Read("dirs/BDIR5"), DirLine(t, "NEW.ZIP", 2, kDescription));
}

// A batch: one named file arrives, one the caller did not name arrives,
// one named fails part-way, one more named fails too and is erased.
void BatchRun(TransferDoor& t) {
  t.UseDszLog();
  // Present before the run and absent from the result lines, so it shows whether cleaning up after
  // failures reaches too far.
  t.Write("up/taken.zip", "already here");
  t.Progs.OnRun = [&](const ProgramCall& call) {
    // The fourth argument tells the runs apart: -p is the first batch, anything else is taken as
    // the resume.
    if (call.Args[3] == "-p") {
      t.Write("up/one.zip", std::string(100, '1'));
      t.Write("up/extra.zip", std::string(50, 'x'));
      t.Write("up/two.zip", std::string(70, '2'));
      t.Write("up/three.zip", std::string(30, '3'));
      // Result lines give different paths on purpose. /X/ is not where the files were written, so
      // the last path component, compared without regard to case, has to identify the file. The
      // final line names "..", which must be reported as aborted without touching a directory.
      t.WriteDszLog("Z 100 2400 bps 100 cps 1 errors 0 1024 " + (t.Root / "up/one.zip").string() +
                    "\r\n" + "Z 50 2400 bps 50 cps 0 errors 0 1024 /X/EXTRA.ZIP\r\n" +
                    "E 70 2400 bps 0 cps 9 errors 0 1024 /X/TWO.ZIP\r\n" +
                    "E 30 2400 bps 0 cps 9 errors 0 1024 /X/THREE.ZIP\r\n" +
                    "E 10 2400 bps 0 cps 9 errors 0 1024 /X/..\r\n");
      t.Clock.Advance(40000);
    } else {
      // The resumed file grows from 70 to 200 bytes while the result line reports the 130 sent in
      // this run. The screen shows 130, but the DIR entry must show the full 200.
      t.Write("up/two.zip", std::string(200, '2'));
      t.WriteDszLog("Z 130 2400 bps 65 cps 0 errors 0 1024 /X/two.zip\r\n");
    }
  };
}

TEST(Upload, BatchFromDszLogPostsRenamesAndOffersTheResume) {
  TransferDoor t;
  BatchRun(t);
  // Descriptions are typed in the order of the names, before anything is sent. The last answer
  // declines the resume.
  t.Types({"Number one file\r", "Number two file\r", "Number three file\r", "\r", "n\r"});
  std::string names = "ONE.ZIP TWO.ZIP THREE.ZIP";
  Upload(t.D, names);
  const std::string sent = t.Sent();
  ASSERT_EQ(t.Progs.Calls.size(), 1u);
  const std::vector<std::string> args = {"port", "1", "rz", "-p", (t.Root / "up").string()};
  EXPECT_EQ(t.Progs.Calls[0].Args, args);
  // Lines follow the order of the result log, not of the typed names, so EXTRA.ZIP comes second.
  // It was never described, hence the private posting.
  EXPECT_THAT(sent,
              HasSubstr("<W>     ONE.ZIP:     100 bytes, 100 cps, <G>Posted \r\n"
                        "<W>   EXTRA.ZIP:      50 bytes, 50 cps, <R>No Description...Posted as "
                        "PRIVATE upload<G>\r\n"
                        "<W>     TWO.ZIP:<R>  *** Aborted ***<G>\r\n"
                        "<W>   THREE.ZIP:<R>  *** Aborted ***<G>\r\n"
                        "<W>        ..  :<R>  *** Aborted ***<G>\r\n"))
      << sent;
  // The resume is offered for TWO.ZIP, the first named file that failed, and not for THREE.ZIP.
  EXPECT_THAT(
      sent, HasSubstr("\r\n<C>Your upload of <W>TWO.ZIP<R> failed!\r\n"
                      "<G>Would you like to resume the transfer using <W>ZModem <Y>(Y/N, <cr>=Y)? "
                      "<G>n\r\n"));
  EXPECT_EQ(t.Read("dirs/DIR2"), DirLine(t, "ONE.ZIP", 100, "Number one file"));
  // The entry carries the new name, while the description keeps the original name and the caller,
  // so the sysop can trace the file.
  EXPECT_EQ(t.Read("dirs/PRIVATE"), DirLine(t, "PLK00001.ZIP", 50, "/PLK (EXTRA.ZIP) JOHN DOE"));
  EXPECT_EQ(t.Read("up/PLK00001.ZIP"), std::string(50, 'x'));
  EXPECT_FALSE(t.Exists("up/extra.zip"));
  // The second failure is erased at once, the held one once declined;
  // a file that was there before is never touched.
  EXPECT_FALSE(t.Exists("up/three.zip"));
  EXPECT_FALSE(t.Exists("up/two.zip"));
  EXPECT_EQ(t.Read("up/taken.zip"), "already here");
  // ONE.ZIP and the privately posted EXTRA.ZIP both count; the failures do not.
  EXPECT_EQ(t.D.User.Uploads, 2);
  // Transfer time given back once, the credit per file.
  EXPECT_NEAR(t.D.Call.CreditSeconds, 42 + 2 * 300, 0.5);
  const std::string date = "12-22-" + Year(t);
  // EXTRA.ZIP appears under the name it was sent with, not as PLK00001.ZIP, and failed files get
  // no line.
  EXPECT_EQ(t.Read("main/DOWNLOAD.TXT"), "(U),JOHN DOE," + date + ",10:00,ONE.ZIP,Z, 1 , 100\r\n" +
                                             "(U),JOHN DOE," + date +
                                             ",10:00,EXTRA.ZIP,Z, 0 , 50\r\n");
  EXPECT_EQ(t.CallerLog(), LogLine("      (U) ONE.ZIP Completed using Z   T/E=1  CPS=100") +
                               LogLine("      (U) EXTRA.ZIP Completed using Z   T/E=0  CPS=50") +
                               LogLine("      (U) TWO.ZIP Aborted using Z") +
                               LogLine("      (U) THREE.ZIP Aborted using Z") +
                               LogLine("      (U) .. Aborted using Z"));
}

TEST(Upload, ResumeCompletesTheFailedFile) {
  TransferDoor t;
  BatchRun(t);
  // Starting from another protocol makes the switch visible: resuming needs ZModem, so the caller
  // is told of the change and the setting stays changed afterwards.
  t.D.Call.Protocol = TransferProtocol::kYmodem;
  // The final bare Return accepts the resume, since Y is the default.
  t.Types({"Number one file\r", "Number two file\r", "Number three file\r", "\r", "\r"});
  std::string names = "ONE.ZIP TWO.ZIP THREE.ZIP";
  Upload(t.D, names);
  ASSERT_EQ(t.Progs.Calls.size(), 2u);
  // The partial file is passed under the name it arrived with, in lower case, so the program can
  // continue it in place.
  const std::vector<std::string> args = {"port", "1", "rz", "-r", (t.Root / "up/two.zip").string()};
  EXPECT_EQ(t.Progs.Calls[1].Args, args);
  EXPECT_EQ(ProtocolLetter(t.D.Call.Protocol), 'Z');
  const std::string sent = t.Sent();
  EXPECT_THAT(sent, HasSubstr("\r\n<C>Transfer Protocol set for <W>ZModem<G>\r\n"));
  EXPECT_THAT(sent, HasSubstr("<W>     TWO.ZIP:     130 bytes, 65 cps, <G>Posted \r\n"));
  EXPECT_EQ(t.Read("dirs/DIR2"), DirLine(t, "ONE.ZIP", 100, "Number one file") +
                                     DirLine(t, "TWO.ZIP", 200, "Number two file"));
  // ONE.ZIP, EXTRA.ZIP and the completed TWO.ZIP make three; the failed first attempt at TWO.ZIP
  // adds nothing.
  EXPECT_EQ(t.D.User.Uploads, 3);
}

// A resume the driver refused (the sender's file begins otherwise, or the
// sender would not say): the caller is told which, and the held part goes
// without a DIR line.
TEST(Upload, ARefusedResumeIsToldAndErased) {
  const struct {
    const char* Remark;
    const char* Told;
    const char* Logged;
  } cases[] = {
      {"RESUME-MISMATCH", "the resumed file does not match the part sent before",
       "(resume did not match)"},
      {"RESUME-UNCHECKED", "your program did not confirm the part sent before",
       "(resume not confirmed)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Remark);
    TransferDoor t;
    BatchRun(t);
    // The batch handler is copied before OnRun is replaced, and the new lambda holds that copy by
    // value, so it does not call itself.
    auto run = t.Progs.OnRun;
    t.Progs.OnRun = [&, run](const ProgramCall& call) {
      if (call.Args[3] == "-p") return run(call);
      t.Write("up/two.zip", std::string(70, '2'));  // as a driver might leave it
      // The remark follows the file name on the result line, and it selects the specific wording
      // on screen and in the log in place of the plain abort.
      t.WriteDszLog(std::string("E 70 2400 bps 0 cps 0 errors 0 1024 /X/two.zip ") + k.Remark +
                    "\r\n");
    };
    t.Types({"Number one file\r", "Number two file\r", "Number three file\r", "\r", "\r"});
    std::string names = "ONE.ZIP TWO.ZIP THREE.ZIP";
    Upload(t.D, names);
    // Two runs and no third: after a refused resume the caller is not offered another.
    ASSERT_EQ(t.Progs.Calls.size(), 2u);
    EXPECT_THAT(t.Sent(),
                HasSubstr(std::string("<W>     TWO.ZIP:<R>  *** Failed: ") + k.Told + " ***<G>"));
    EXPECT_THAT(t.CallerLog(),
                HasSubstr(std::string("      (U) TWO.ZIP Aborted using Z ") + k.Logged));
    EXPECT_FALSE(t.Exists("up/two.zip"));
    // DIR2 does exist here, because ONE.ZIP was posted, so the check is for the missing name
    // rather than for a missing file.
    EXPECT_THAT(t.Read("dirs/DIR2"), Not(HasSubstr("TWO.ZIP")));
  }
}

TEST(Upload, CallerGoneErasesTheHeldPartialFile) {
  TransferDoor t;
  BatchRun(t);
  // No answer is queued for the resume question, since the caller is gone by then.
  t.Types({"Number one file\r", "Number two file\r", "Number three file\r", "\r"});
  auto run = t.Progs.OnRun;
  t.Progs.OnRun = [&, run](const ProgramCall& call) {
    run(call);
    // The carrier drops after the files and result lines are written, so the upload still has a
    // partial file to deal with.
    t.Caller->Carrier = false;
  };
  std::string names = "ONE.ZIP TWO.ZIP THREE.ZIP";
  Upload(t.D, names);
  EXPECT_TRUE(t.D.Call.WatchdogTripped);
  EXPECT_FALSE(t.Exists("up/two.zip"));
  EXPECT_EQ(t.Progs.Calls.size(), 1u);
  for (const auto& e : std::filesystem::directory_iterator(t.Root / "up")) {
    // A result of 0 from rfind would mean that the name starts with the prefix. No file may remain
    // under such a held name, which would otherwise stay in the upload directory after the call.
    EXPECT_NE(e.path().filename().string().rfind(".pelko-held-", 0), 0u) << e.path();
  }
}

// Result lines that name files the board had before the run, whether a
// driver forged them or a sender's name collided with one: the files stay
// as they were, and only what the run created is posted.
TEST(Upload, ResultLinesNamingBoardFilesTouchNothing) {
  TransferDoor t;
  t.UseDszLog();
  // The mixed-case name and the program.zip written during the run must be able to exist side by
  // side, so this test needs a case-sensitive file system.
  t.Write("up/Program.zip", "posted by someone else");
  t.Write("up/OLDER.ZIP", "an older upload");
  t.Progs.OnRun = [&](const ProgramCall&) {
    t.Write("up/new1.zip", std::string(40, 'n'));
    t.Write("up/program.zip", "the sender's copy");  // beside the posted one
    // PROGRAM.ZIP matches both the old and the new file when case is ignored, so neither is
    // posted. OLDER.ZIP is named once as a failure, which must not erase it, and once as a
    // success, which must not post it. The last path uses backslashes, so the name has to be split
    // at those too.
    t.WriteDszLog(
        "Z 40 2400 bps 40 cps 0 errors 0 1024 /X/NEW1.ZIP\r\n"
        "Z 22 2400 bps 22 cps 0 errors 0 1024 /X/PROGRAM.ZIP\r\n"
        "E 15 2400 bps 0 cps 3 errors 0 1024 /X/older.zip\r\n"
        "Z 15 2400 bps 15 cps 0 errors 0 1024 C:\\UP\\OLDER.ZIP\r\n");
  };
  t.Types({kDescription + "\r", "\r"});
  std::string names = "NEW1.ZIP";
  Upload(t.D, names);
  const std::string sent = t.Sent();
  EXPECT_THAT(sent, HasSubstr("<W>    NEW1.ZIP:      40 bytes, 40 cps, <G>Posted \r\n"
                              "<W> PROGRAM.ZIP:<R>  *** Aborted ***<G>\r\n"
                              "<W>   OLDER.ZIP:<R>  *** Aborted ***<G>\r\n"
                              "<W>   OLDER.ZIP:<R>  *** Aborted ***<G>\r\n"))
      << sent;
  EXPECT_EQ(t.Read("up/Program.zip"), "posted by someone else");
  // The sender's copy is left where it is, neither posted, renamed nor erased.
  EXPECT_EQ(t.Read("up/program.zip"), "the sender's copy");
  EXPECT_EQ(t.Read("up/OLDER.ZIP"), "an older upload");
  EXPECT_FALSE(t.Exists("up/PLK00001.ZIP"));
  EXPECT_EQ(t.Read("dirs/DIR2"), DirLine(t, "NEW1.ZIP", 40, kDescription));
  EXPECT_EQ(t.Read("dirs/PRIVATE"), "(missing)");
  EXPECT_EQ(t.D.User.Uploads, 1);
  EXPECT_EQ(t.CallerLog(), LogLine("      (U) NEW1.ZIP Completed using Z   T/E=0  CPS=40") +
                               LogLine("      (U) PROGRAM.ZIP Aborted using Z") +
                               LogLine("      (U) OLDER.ZIP Aborted using Z") +
                               LogLine("      (U) OLDER.ZIP Aborted using Z"));
  EXPECT_EQ(t.Read("main/DOWNLOAD.TXT"),
            "(U),JOHN DOE,12-22-" + Year(t) + ",10:00,NEW1.ZIP,Z, 0 , 40\r\n");
}

TEST(RenamePrivate, TakesTheNextFreeNumberAndKeepsTheExtension) {
  TransferDoor t;
  t.Write("up/PLK00001.ZIP", "");
  t.Write("up/file.longext", "a");
  t.Write("up/noext", "b");
  // The number is judged together with the extension: PLK00001.ZIP exists, but PLK00001.LON is
  // free, so number 1 is used again. The extension is cut to three characters.
  EXPECT_EQ(RenamePrivate(t.D, "FILE.LONGEXT", t.DoorPath("UP/")), "PLK00001.LON");
  // A name without an extension still gets the dot.
  EXPECT_EQ(RenamePrivate(t.D, "NOEXT", t.DoorPath("UP/")), "PLK00001.");
  EXPECT_EQ(t.Read("up/PLK00001.LON"), "a");
  // A source file that cannot be found stops the call as fatal instead of returning a name.
  EXPECT_TRUE(t.Fatal([&] { RenamePrivate(t.D, "GONE.ZIP", t.DoorPath("UP/")); }));
  EXPECT_THAT(t.Sent(), HasSubstr("Could not rename (GONE.ZIP) for PRIVATE posting!"));
}

// The upload DIR file failing: the design's message to everyone, and to
// the sysop's record also the file as found on disk and the system's
// reason. An entry longer than the file's buffer fails at its write, a
// short one at the close.
TEST(PostUpload, DirFileFailuresAreFatalAndNameThePathAndReason) {
  struct Case {
    int OpenError;
    int WriteError;
    // Number of extra 40-character description lines. Six add 240 characters, enough to make the
    // write itself fail; with none, the entry stays in the buffer until the close.
    size_t Lines;
    const char* Message;
    const char* Reason;
  } cases[] = {
      {5, 0, 0, "Access to Upload DIR file denied...Please notify the sysop!", "Permission denied"},
      {0, 28, 6, "Error writing to upload DIR file ...", "No space left on device"},
      {0, 28, 0, "Error closing the upload DIR file ...", "No space left on device"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Message);
    TransferDoor t;
    const std::string dir = t.DoorPath("dirs/DIR2");
    // An error of 0 in the table means that this failure is not installed.
    if (k.OpenError) t.Files->FailOpen(dir, k.OpenError);
    if (k.WriteError) t.Files->FailWrite(dir, k.WriteError);
    std::string message, detail;
    // Captures what goes to the sysop's record, to be compared with what the caller saw.
    t.D.FatalRecord = [&](const std::string& m, const std::string& det) {
      message = m;
      detail = det;
    };
    const std::vector<std::string> more(k.Lines, std::string(40, 'm'));
    EXPECT_TRUE(
        t.Fatal([&] { PostUpload(t.D, false, t.DoorPath("UP/"), "X.ZIP", kDescription, more); }));
    EXPECT_EQ(message, k.Message);
    EXPECT_EQ(detail, (t.Root / "dirs/DIR2").string() + ": " + k.Reason);
    EXPECT_THAT(t.Sent(), HasSubstr(k.Message));
    // The caller gets the general message alone; the system's reason must not reach the screen.
    EXPECT_THAT(t.Sent(), Not(HasSubstr(k.Reason)));
  }
}

// A DIR file another program still holds locked when the caller hangs up:
// the entry is lost and the caller log says so, and the call goes on to
// its write-back instead of a fatal stop.
TEST(PostUpload, ADirFileLockedWhenTheCallerHasGoneLosesOnlyTheEntry) {
  TransferDoor t;
  t.Write("dirs/DIR2", "HOST LINE\r\n");
  // 1 << 30 is about a billion, large enough that the lock does not clear while the test runs.
  // What ends the wait is the lost carrier set next.
  t.Files->BusyLock(t.DoorPath("dirs/DIR2"), 1 << 30);
  t.Caller->Carrier = false;
  EXPECT_FALSE(t.Fatal([&] { PostUpload(t.D, false, t.DoorPath("UP/"), "X.ZIP", kDescription); }));
  EXPECT_TRUE(t.D.Call.WatchdogTripped);
  // The existing content must survive unchanged, neither truncated nor extended by a partial
  // entry.
  EXPECT_EQ(t.Read("dirs/DIR2"), "HOST LINE\r\n");
  EXPECT_EQ(t.CallerLog(), LogLine("      (U) X.ZIP not listed: upload DIR file locked"));
}

}  // namespace
}  // namespace pelko
