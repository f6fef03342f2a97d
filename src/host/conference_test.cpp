// CNAMES blocks, joining and abandoning conferences.
#include "host/conference.h"

#include <gmock/gmock.h>

#include <cstring>

#include "host/exchange_record.h"
#include "host/later_host_testing.h"
#include "testing/test_door.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

// Ends each item with CR LF, which the loader counts as one line end, so fifteen strings make
// exactly one conference's block and an empty string is a blank item.
std::string Block(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items) s += i + "\r\n";
  return s;
}

// Three blocks whose items vary on purpose: directories with and without a trailing separator, a
// directory longer than its field, empty items and a count that is no number. The lone CR LF at
// the end belongs to no block; the loader has to see it as the end of the file rather than the
// start of a fourth conference.
const std::string kCnames =
    Block({"PROGRAMMERS", "C:\\DL\\PROG C:\\DL\\MORE", "x", "2", "0", "-1", "C:\\UP\\PROG",
           "C:\\CONF\\PROG\\", "", "", "", "", "", "0", "end1"}) +
    Block({"", "", "", "none", "-1", "0", "", "", "", "", "", "", "", "-1", "end2"}) +
    Block({"SYSOPS", "C:\\DL\\SYS", "", "1", "-1", " 0", "C:\\UP\\SYS\\",
           "12345678901234567890123456789", "", "", "", "", "", "-1", "end3"}) +
    "\r\n";

class ConferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is in capitals while the file is written as main/cnames, so a load works only if
    // case is ignored in finding it.
    t.D.Board.CnamesName = "CNAMES";
    t.D.Board.ConferenceCount = 3;
    t.D.Board.DirFilesDir = t.DoorPath("dirs/");
    // JoinCommand looks for the conference's digit anywhere in this string, so "1 3" admits 1 and
    // 3 and refuses 2.
    t.D.User.Registered = "1 3      ";
    t.Write("main/cnames", kCnames);
  }
  TestDoor t;
};

TEST_F(ConferenceTest, LoadsTheAskedBlock) {
  Door& d = t.D;
  ASSERT_TRUE(LoadConference(d, 1));
  // The suffix goes on before the cut to 19: PROGRAMMERS and a space take 12 characters, which
  // leaves 7 for "Confere".
  EXPECT_EQ(d.Conf.ConfName, "PROGRAMMERS Confere");
  EXPECT_EQ(d.Conf.ConfLetter, 'P');
  EXPECT_EQ(d.Conf.ConfDownloadPaths, "C:\\DL\\PROG C:\\DL\\MORE");
  EXPECT_EQ(d.Conf.ConfDirCount, 2);
  // The flags are true only when the item is exactly "-1"; the "0" here is false like any other
  // text.
  EXPECT_FALSE(d.Conf.ConfUploadsPrivate);
  EXPECT_TRUE(d.Conf.ConfRegisteredFlag);
  // CNAMES has no trailing separator on this directory, so the loader adds one; the next one has
  // its own already and gets no second.
  EXPECT_EQ(d.Conf.ConfUploadDir, "C:\\UP\\PROG\\");
  EXPECT_EQ(d.Conf.ConfDirFilesDir, "C:\\CONF\\PROG\\");
  EXPECT_FALSE(d.Conf.ConfKeepUploads);

  ASSERT_TRUE(LoadConference(d, 2));
  // An empty name still gets the suffix, so the letter, taken from its first character, is a blank
  // and never reads past an empty string.
  EXPECT_EQ(d.Conf.ConfName, " Conference");
  EXPECT_EQ(d.Conf.ConfLetter, ' ');
  EXPECT_EQ(d.Conf.ConfDirCount, 0);  // "none" is no number
  EXPECT_EQ(d.Conf.ConfUploadDir, "");
  EXPECT_EQ(d.Conf.ConfDirFilesDir, "");
  EXPECT_TRUE(d.Conf.ConfUploadsPrivate);
  EXPECT_TRUE(d.Conf.ConfKeepUploads);

  ASSERT_TRUE(LoadConference(d, 3));
  EXPECT_EQ(d.Conf.ConfName, "SYSOPS Conference");
  EXPECT_FALSE(d.Conf.ConfRegisteredFlag);  // " 0"
  EXPECT_EQ(d.Conf.ConfUploadDir, "C:\\UP\\SYS\\");
  EXPECT_EQ(d.Conf.ConfDirFilesDir, "1234567890123456789012345");  // 25, no room for '\'

  // Conference 0 returns before CNAMES is opened and puts the default entry back, so nothing of
  // conference 3 may remain.
  ASSERT_TRUE(LoadConference(d, 0));
  EXPECT_EQ(d.Conf.ConfName, "Main Board");
  EXPECT_EQ(d.Conf.ConfLetter, 'X');
  EXPECT_EQ(d.Conf.ConfDirCount, 0);
  EXPECT_EQ(d.Conf.ConfDownloadPaths, "");
  EXPECT_FALSE(d.Conf.ConfRegisteredFlag);
}

// Found, past the last block or cut short, CNAMES is not held by the
// door's reader once the conference is loaded (or refused).
TEST_F(ConferenceTest, TheDoorsReaderLetsCnamesGo) {
  // 2 is found and 9 is refused after the blocks run out; both ways of returning must end the loan
  // of the reader.
  for (int32_t n : {2, 9}) {
    LoadConference(t.D, n);
    EXPECT_EQ(t.D.Rdr.ReaderFile, nullptr) << n;
  }
  // Two items are enough to begin a block but not to finish one, so this load ends in a fatal
  // stop, and the loan must end on that way out too.
  t.Write("main/cnames", "ONE\r\n\r\n");
  EXPECT_TRUE(t.Fatal([&] { LoadConference(t.D, 1); }));
  EXPECT_EQ(t.D.Rdr.ReaderFile, nullptr);
}

TEST_F(ConferenceTest, MissingShortAndEmptyCnames) {
  // A conference past the last block is no conference, however the file
  // ends: the caller stays in the Main Board.
  const std::string one =
      Block({"ONE", "", "", "0", "0", "0", "", "", "", "", "", "", "", "0", ""});
  const std::string two =
      one + Block({"TWO", "", "", "0", "0", "0", "", "", "", "", "", "", "", "0", "x"});
  // Four endings after two whole blocks: nothing more, a blank line, the DOS end-of-file mark, and
  // the last line without its CR LF.
  for (const std::string& file : {two, two + "\r\n", two + "\x1A", two.substr(0, two.size() - 2)}) {
    t.Write("main/cnames", file);
    // 3 is the first number past the end; the larger ones show that skipping stops at the first
    // block it cannot finish, however many are still to go.
    for (int32_t n : {3, 9, 10, 255, 300, 65535}) {
      EXPECT_FALSE(t.Fatal([&] { EXPECT_FALSE(LoadConference(t.D, n)); })) << n;
    }
    // The loader's last read is item 14, so a fifteenth line without its line end does not spoil
    // the last block.
    ASSERT_TRUE(LoadConference(t.D, 2));
    EXPECT_EQ(t.D.Conf.ConfName, "TWO Conference");
  }
  t.Write("main/cnames", one);
  // The only block ends in an empty fifteenth item; its line end must be counted, or the next
  // block would seem to begin too early.
  EXPECT_FALSE(t.Fatal([&] { EXPECT_FALSE(LoadConference(t.D, 2)); }));
  EXPECT_FALSE(LoadConference(t.D, -1));  // 65535 in PCBoard's signed 16 bits
  // A block cut short is still a broken file.
  t.Write("main/cnames", one + "TWO\r\n\r\n");
  // Block 1 is skipped whole and the T of TWO shows that a block begins, so running out of items
  // now is fatal rather than a refusal.
  EXPECT_TRUE(t.Fatal([&] { LoadConference(t.D, 2); }));
  EXPECT_THAT(t.Take(), HasSubstr("ERROR: Unexpected end-of-file encountered in [CNAMES]."));

  TestDoor empty;
  empty.D.Board.CnamesName = "CNAMES";
  empty.Write("main/cnames", "");
  // A file that opens but holds nothing is a plain refusal; only one that cannot be opened, as
  // below, is fatal.
  EXPECT_FALSE(LoadConference(empty.D, 1));
  EXPECT_FALSE(LoadConference(empty.D, 3));

  TestDoor none;
  none.D.Board.CnamesName = "CNAMES";
  EXPECT_TRUE(none.Fatal([&] { LoadConference(none.D, 1); }));
  EXPECT_THAT(none.Take(), HasSubstr("ERROR: Could not access file (cnames)"));
}

TEST_F(ConferenceTest, JoinRefusalsLeaveEverythingAsItWas) {
  // 4 is among the registered digits, so its refusal below can come only from the count of three
  // conferences.
  t.D.User.Registered = "1234     ";
  // The message repeats the answer as typed, zeros included. 000010 is stripped to 10, which this
  // host layout does not allow, and the six digits of 100002 are never converted but stand as
  // 100000, so a long number cannot turn into a small one.
  const std::pair<std::string, std::string> cases[] = {
      {"X", "<R>(X) is an invalid Conference selection!<G>"},
      {"10", "<R>(10) is an invalid Conference selection!<G>"},
      {"0", "<R>(0) is an invalid Conference selection!<G>"},
      {"-1", "<R>(-1) is an invalid Conference selection!<G>"},
      {"4", "<R>(4) is an invalid Conference selection!<G>"},  // only 3 defined
      {"00000", "<R>(00000) is an invalid Conference selection!<G>"},
      {"000010", "<R>(000010) is an invalid Conference selection!<G>"},
      {"100002", "<R>(100002) is an invalid Conference selection!<G>"},
  };
  std::string log;
  for (const auto& [answer, shown] : cases) {
    std::string rest = answer;
    JoinCommand(t.D, rest);
    EXPECT_EQ(t.Take(), "\r\n" + shown + "\r\n") << answer;
    log += LogLine("      (" + answer + ") is an invalid Conference selection!");
  }
  // 2 is within the count but missing from the registered digits, so the join stops before CNAMES
  // is read.
  t.D.User.Registered = "13";
  std::string rest = "2";
  JoinCommand(t.D, rest);
  EXPECT_EQ(t.Take(), "\r\n<R>You are not registered in conference 2!<G>\r\n");
  log += LogLine("      You are not registered in conference 2!");
  EXPECT_EQ(t.CallerLog(), log);
  EXPECT_EQ(t.D.Exchange.CurrentConference, 0);
  EXPECT_EQ(t.D.Conf.ConfName, "Main Board");
}

TEST_F(ConferenceTest, LeadingZerosCountForNothing) {
  t.D.User.Registered = "123      ";
  // The zeros go before the length is checked; otherwise the sixteen digits of the last answer
  // would count as a number too large.
  for (const char* answer : {"0003", "00003", "0000000000000003"}) {
    std::string rest = answer;
    JoinCommand(t.D, rest);
    EXPECT_EQ(t.D.Exchange.CurrentConference, 3) << answer;
    EXPECT_EQ(t.D.User.LastConference, '3') << answer;
    EXPECT_THAT(t.Take(), HasSubstr("SYSOPS Conference Joined.")) << answer;
    // Without this the next answer would name the current conference, and JoinCommand would return
    // without a word.
    AbandonCommand(t.D);
  }
}

TEST_F(ConferenceTest, JoinAndAbandon) {
  Door& d = t.D;
  d.Board.ConferenceCount = 4;
  std::string rest = "03";
  JoinCommand(d, rest);
  EXPECT_EQ(t.Take(),
            "\r\n<W>SYSOPS Conference Joined.\r\n"
            "\r\nConference file directories are now active...<G>\r\n");
  EXPECT_EQ(d.Exchange.CurrentConference, 3);
  EXPECT_EQ(d.Exchange.Joined[3], -1);
  EXPECT_EQ(d.User.LastConference, '3');
  // Item 6 of the third block is " 0", not "-1", hence N; the first block has "-1" and gives Y
  // further down.
  EXPECT_EQ(d.User.ConferenceFlag, 'N');
  EXPECT_EQ(d.Conf.ConfLetter, 'S');
  bool status_rebuilt = false;
  for (const std::string& page : d.Call.StatusText) {
    status_rebuilt |= page.find("S3=") != std::string::npos;
  }
  EXPECT_TRUE(status_rebuilt);

  // The current conference again: not a word, nothing changes.
  rest = "3";
  JoinCommand(d, rest);
  EXPECT_EQ(t.Take(), "");

  // Going from 3 straight to 1 needs no abandon in between, and the log below shows none for
  // conference 3.
  rest = "1";
  JoinCommand(d, rest);
  // Drops the join's output so that the next Take holds only what the abandon prints.
  t.Take();
  EXPECT_EQ(d.User.ConferenceFlag, 'Y');

  // The old name is printed and logged before the main board's entry replaces it.
  AbandonCommand(d);
  EXPECT_EQ(t.Take(),
            "\r\n<W>PROGRAMMERS Confere Abandoned.\r\n"
            "\r\nMain Board file directories are now active...<G>\r\n");
  EXPECT_EQ(d.Exchange.CurrentConference, 0);
  EXPECT_EQ(d.Exchange.Joined[1], -1);  // kept
  EXPECT_EQ(d.Exchange.Joined[3], -1);
  EXPECT_EQ(d.User.LastConference, '0');
  EXPECT_EQ(d.User.ConferenceFlag, 'N');
  EXPECT_EQ(d.Conf.ConfName, "Main Board");
  EXPECT_EQ(t.CallerLog(), LogLine("      SYSOPS Conference joined.") +
                               LogLine("      PROGRAMMERS Confere joined.") +
                               LogLine("      PROGRAMMERS Confere abandoned."));

  AbandonCommand(d);  // on the main board: nothing
  EXPECT_EQ(t.Take(), "");
}

TEST_F(ConferenceTest, ALaterHostsConferencesPastTheNine) {
  // CNAMES with twelve blocks; the host started the door in conference 10
  // and marked 2 and 11 joined (and 39, which CNAMES lacks).
  std::string cnames = kCnames.substr(0, kCnames.size() - 2);
  // The closing blank line of kCnames was cut off above, or it would count as the first item of
  // block 4 and shift all the blocks after it by one line.
  for (int n = 4; n <= 12; ++n) {
    cnames += Block(
        {"CONF" + std::to_string(n), "", "", "0", "0", "0", "", "", "", "", "", "", "", "0", ""});
  }
  t.Write("main/cnames", cnames);
  later::ExchangeFile f;
  f.Conference = 10;
  f.Conference16 = 10;
  // Bit n stands for conference n, so these are 0, 2, 11 and 39.
  f.Joined = 1 | (1 << 2) | (1 << 11) | (uint64_t{1} << 39);
  const std::string file = f.Encode();
  Door& d = t.D;
  // The encoded file is divided as the door holds it, the fixed record in Raw and the rest in
  // Extension, before it is decoded.
  std::memcpy(d.Exchange.Raw, file.data(), kExchangeRecordSize);
  d.Exchange.Extension.assign(file.begin() + kExchangeRecordSize, file.end());
  ASSERT_TRUE(DecodeExchangeRecord(d.Exchange));
  // Only 2 is registered here, so the joins past nine must rest on the host's marks and not on
  // this string.
  d.User.Registered = "2        ";
  d.User.LastConference = '0';
  ASSERT_TRUE(LoadConference(d, 10));

  // The steps run in order on one door, each starting where the one before left the caller. 12 has
  // a block but no mark, so it is refused as not registered; 39 has a mark but no block, so it
  // fails only when CNAMES is read.
  struct Step {
    const char* Answer;
    int32_t Conference;  // where the caller is after it
    const char* Shown;
  } steps[] = {
      {"11", 11,
       "\r\n<W>CONF11 Conference Joined.\r\n"
       "\r\nConference file directories are now active...<G>\r\n"},
      {"010", 10,
       "\r\n<W>CONF10 Conference Joined.\r\n"  // where the host put the caller
       "\r\nConference file directories are now active...<G>\r\n"},
      {"12", 10, "\r\n<R>You are not registered in conference 12!<G>\r\n"},
      {"39", 10, "\r\n<R>(39) is an invalid Conference selection!<G>\r\n"},  // not in CNAMES
      {"40", 10, "\r\n<R>(40) is an invalid Conference selection!<G>\r\n"},
      {"65535", 10, "\r\n<R>(65535) is an invalid Conference selection!<G>\r\n"},
      {"4", 10, "\r\n<R>(4) is an invalid Conference selection!<G>\r\n"},  // PCBOARD.DAT: 3
      {"2", 2,
       "\r\n<W> Conference Joined.\r\n"
       "\r\nConference file directories are now active...<G>\r\n"},
  };
  for (const Step& step : steps) {
    std::string rest = step.Answer;
    JoinCommand(d, rest);
    EXPECT_EQ(t.Take(), step.Shown) << step.Answer;
    EXPECT_EQ(d.Exchange.CurrentConference, step.Conference) << step.Answer;
  }
  // The joins of 11 and 10 left this digit alone; only the join of 2 wrote it.
  EXPECT_EQ(d.User.LastConference, '2');
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(d.Exchange.Joined[i], i == 2 ? -1 : 0) << i;

  // PCBoard's own layout knows nine conferences, whatever CNAMES holds.
  d.Exchange = ExchangeRecord{};
  // A fresh record does not have the later layout, so 11 is refused although CNAMES still holds
  // its block.
  std::string rest = "11";
  JoinCommand(d, rest);
  EXPECT_EQ(t.Take(), "\r\n<R>(11) is an invalid Conference selection!<G>\r\n");
}

TEST_F(ConferenceTest, JoinShowsTheListAndAsksWhenNothingIsStacked) {
  t.Write("dirs/cnfn", "1 Programmers\r\n3 Sysops\r\n");
  // Enter alone gives an empty answer, which ends the command after the list and the prompt with
  // nothing joined.
  t.Types({"\r"});
  std::string rest;
  JoinCommand(t.D, rest);
  EXPECT_EQ(t.Take(),
            "\r\n1 Programmers\r\n3 Sysops\r\n"
            "\r\n<Y>Enter the Conference number to join (Enter=none)? <G>\r\n");
  EXPECT_EQ(t.D.Call.LineCount, 0);
}

TEST_F(ConferenceTest, JoinWithoutConferencesOrWithAnEmptyCnames) {
  t.D.Board.ConferenceCount = 0;
  // The whole stacked text is cleared, "more" included, so none of it is left to answer a later
  // prompt.
  std::string rest = "1 more";
  JoinCommand(t.D, rest);
  EXPECT_EQ(t.Take(), "\r\n<R>No Conferences have been defined for this system!<G>\r\n");
  EXPECT_EQ(rest, "");

  t.D.Board.ConferenceCount = 3;
  t.Write("main/cnames", "");
  // 01 passes the count and the registration and fails only at the empty CNAMES. That late refusal
  // shows the number without its zeros, unlike the early ones, which repeat the answer as typed.
  rest = "01";
  JoinCommand(t.D, rest);
  EXPECT_EQ(t.Take(), "\r\n<R>(1) is an invalid Conference selection!<G>\r\n");
  EXPECT_EQ(t.D.Exchange.CurrentConference, 0);
}

}  // namespace
}  // namespace pelko
