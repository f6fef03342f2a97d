// The later PCBOARD.SYS layout and USERS.SYS, built by the tests' own
// encoder and read, changed and written back by the door.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <tuple>

#include "console/status_line.h"
#include "host/exchange_record.h"
#include "host/host_testing.h"
#include "host/later_host_testing.h"
#include "host/user_record.h"
#include "transfer/protocol.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

using later::GetLe;
using later::GetLe16Signed;

// Splits a file image into the fixed record and whatever follows it, then decodes it. The image
// must hold at least kExchangeRecordSize bytes, since memcpy takes that many unchecked; one of
// exactly that size leaves Extension empty. Callers that pass no ok pointer drop the decoder's
// result.
ExchangeRecord Decoded(const std::string& file, bool* ok = nullptr) {
  ExchangeRecord x;
  std::memcpy(x.Raw, file.data(), kExchangeRecordSize);
  x.Extension.assign(file.begin() + kExchangeRecordSize, file.end());
  const bool r = DecodeExchangeRecord(x);
  if (ok) *ok = r;
  return x;
}

// The inverse of Decoded: record and extension joined again, so a test can compare the result byte
// for byte with the file it started from.
std::string Encoded(const ExchangeRecord& x) {
  return std::string(reinterpret_cast<const char*>(x.Raw), kExchangeRecordSize) +
         std::string(x.Extension.begin(), x.Extension.end());
}

// The table varies one trait at a time against the encoder's defaults, so a failing row points at
// one rule. The second half then fills the remaining fields in a single file.
TEST(LaterExchangeRecord, DecodesEveryFieldTheDoorUses) {
  struct Case {
    const char* What;
    later::ExchangeFile File;
    bool Local;
    int Speed, Conference, Node;
    bool Graphics, EightBit;
  };
  // Takes a default file and lets the row's lambda change it, so a row states just what differs.
  // The parameter is auto because each lambda has a type of its own.
  auto file = [](auto change) {
    later::ExchangeFile f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"local, 128 bytes", file([](auto& f) { f.Extended = false; }), true, 0, 0, 1, true, true},
      {"remote, extended", file([](auto& f) { f.Speed = "38400"; }), false, 38400, 0, 1, true,
       true},
      {"seven bits", file([](auto& f) {
         f.Speed = "2400";
         // '7' stands in the graphics byte but answers two questions: it turns off both GraphicsOn
         // and EightBit, while 'N' below turns off graphics alone.
         f.Graphics = '7';
       }),
       false, 2400, 0, 1, false, false},
      {"no graphics, conference 3", file([](auto& f) {
         f.Graphics = 'N';
         f.Conference = 3;
         f.Conference16 = 3;
       }),
       true, 0, 3, 1, false, true},
      {"conference above 255", file([](auto& f) {
         // The byte field gets 300 & 0xFF = 44. The expected conference is 300, so the decoder
         // must prefer the 16-bit field of the extension when there is one.
         f.Conference = 300 & 0xFF;
         f.Conference16 = 300;
       }),
       true, 0, 300, 1, true, true},
      {"node 255: the 16-bit node", file([](auto& f) {
         // 255 in the byte field sends the decoder to the 16-bit field, here 1000. The next row
         // has the same 255 without an extension, where it is simply node 255.
         f.Node = 255;
         f.Node16 = 1000;
       }),
       true, 0, 0, 1000, true, true},
      {"node 255 in 128 bytes", file([](auto& f) {
         f.Node = 255;
         f.Extended = false;
       }),
       true, 0, 0, 255, true, true},
      {"a speed above 65535", file([](auto& f) { f.Speed = "99999"; }), false, 65535, 0, 1, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    bool ok = false;
    const ExchangeRecord x = Decoded(c.File.Encode(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(x.Layout, ExchangeLayout::kLater);
    EXPECT_EQ(x.LocalMode, c.Local);
    EXPECT_EQ(x.ConnectSpeed, c.Speed);
    EXPECT_EQ(x.CurrentConference, c.Conference);
    EXPECT_EQ(x.NodeNumber, c.Node);
    EXPECT_EQ(x.GraphicsOn, c.Graphics);
    EXPECT_EQ(x.EightBit, c.EightBit);
  }

  later::ExchangeFile f;
  f.Display = false;
  f.Printer = f.PageBell = true;
  f.SysopNext = 'N';
  f.ErrorCorrected = true;
  f.Speed = "14400";
  f.Password = "PASS WORD";
  // 9 * 60 + 58 = 598 minutes past midnight, decoded as 35880 seconds. The text form of the time
  // is a separate field and is checked separately.
  f.LogonMinutes = 9 * 60 + 58;
  f.LogonText = "09:58";
  f.MinutesEarlier = 12;
  f.MinutesRemaining = 33;
  f.AllowanceKb = 2000;
  // Bit n stands for conference n, so bits 0, 2, 9 and 39 are set. Joined is checked from 1 to 9,
  // where 2 and 9 must read -1 and the rest 0; bit 39 lies beyond that range and must not disturb
  // it.
  f.Joined = 1 | (1 << 2) | (1 << 9) | (uint64_t{1} << 39);
  f.FullName = "JOHN Q PUBLIC";
  f.FirstName = "JOHN";
  // Above 32767, so a record number read as a signed 16-bit value would come out negative.
  f.Record = 40000;
  const ExchangeRecord x = Decoded(f.Encode());
  EXPECT_FALSE(x.DisplayOn);
  EXPECT_TRUE(x.PrinterOn);
  EXPECT_TRUE(x.PageBellOn);
  EXPECT_TRUE(x.CallerAlarmOn);
  EXPECT_EQ(x.SysopFlag, "N ");
  EXPECT_TRUE(x.ErrorCorrected);
  // The nine characters are padded with blanks to twelve; the inner blank belongs to the password
  // and stays.
  EXPECT_EQ(x.Password, "PASS WORD   ");
  EXPECT_EQ(x.LogonSeconds, (9 * 60 + 58) * 60.0);
  EXPECT_EQ(x.LogonTimeText, "09:58");
  EXPECT_EQ(x.MinutesEarlier, 12);
  // Decoding alone knows no clock, so the 33 minutes become 1980 seconds as they stand.
  // ReadExchangeFile is where the time already used comes in, as a later test shows.
  EXPECT_EQ(x.SecondsAllowed, 33 * 60.0);
  EXPECT_EQ(x.AllowanceBytes, 2000 * 1024.0);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(x.Joined[i], i == 2 || i == 9 ? -1 : 0) << i;
  EXPECT_EQ(x.FullName, "JOHN Q PUBLIC");
  EXPECT_EQ(x.FirstName, "JOHN");
  EXPECT_EQ(x.UserRecordNumber, 40000);

  // Left empty by the host: the door stops as with PCBoard's own.
  f.Speed = "";
  // Starts as true so that the false expected below can come from nowhere but the decoder.
  bool ok = true;
  Decoded(f.Encode(), &ok);
  EXPECT_FALSE(ok);
}

// Runs with and without the extension, because the conference and the graphics state are each
// stored a second time beyond byte 128 and must be written there when that part exists.
TEST(LaterExchangeRecord, ReturnToTheBoardChangesOnlyTheDoorsFields) {
  for (bool extended : {true, false}) {
    SCOPED_TRACE(extended ? "extended" : "128 bytes");
    later::ExchangeFile f;
    f.Extended = extended;
    f.Speed = "19200";
    f.CreditMinutes = 4;
    f.MinutesAllowed = 70;
    f.Joined = 1 | (1 << 12);  // a conference beyond the door's nine stays joined
    f.Memorized = 0xDEADBEEF;
    const std::string before = f.Encode();
    ExchangeRecord x = Decoded(before);
    // The time allowed at the start is the base the update measures against. Setting it equal to
    // SecondsAllowed means no time was added, so the minute fields must stay as they are.
    x.StartSecondsAllowed = x.SecondsAllowed;

    // Nothing changed: every byte as it was.
    UpdateExchangeRecord(x, false, 0);
    EXPECT_EQ(Encoded(x), before);

    x.DisplayOn = false;
    x.SysopFlag = "X ";
    x.CurrentConference = 2;
    x.Joined[2] = -1;
    x.GraphicsOn = false;
    x.SecondsAllowed += 125 + 600;  // 125 s of credit, 10 minutes from the sysop
    // The third argument is the part of the added time that is credit, in seconds. Of the 725
    // seconds added, 125 are credit and give 2 whole minutes, the odd 5 seconds being dropped; the
    // other 600 give the sysop's 10 minutes.
    UpdateExchangeRecord(x, false, 125);
    const std::string after = Encoded(x);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 2), " 0");
    EXPECT_EQ(after[8], 'X');
    EXPECT_EQ(after[11], 'N');
    EXPECT_EQ(static_cast<uint8_t>(after[65]), 2);
    // Bits 0, 2 and 12 make 1 + 4 + 4096 = 4101. The update has to merge the door's nine
    // conferences into the host's mask; building the mask afresh from Joined would lose bit 12.
    EXPECT_EQ(GetLe(after, 66, 4), 1u | (1u << 2) | (1u << 12));
    EXPECT_EQ(GetLe16Signed(after, 78), 4 + 2);    // whole minutes of credit
    EXPECT_EQ(GetLe16Signed(after, 61), 70 + 10);  // the sysop's minutes
    if (extended) {
      EXPECT_EQ(GetLe(after, 142, 2), 2u);
      EXPECT_EQ(after[128], 0);  // ANSI no longer in use, as at 11
    }
    // Puts the old value back at each offset the door may change and then compares the whole file,
    // so a stray write elsewhere shows up. Of the mask only byte 66 is restored, since bit 2 lies
    // there, and bytes 67 to 69 must already match. Offsets 62 and 79 are the high bytes of the
    // two minute counts.
    std::string want = after;
    for (size_t off : {0, 1, 8, 11, 65, 66, 78, 61}) want[off] = before[off];
    want[62] = before[62];
    want[79] = before[79];
    if (extended) {
      want[142] = before[142];
      want[128] = before[128];
    }
    EXPECT_EQ(want, before) << "a byte the door does not own changed";
  }
}

TEST(LaterExchangeRecord, TheStopUploadsFlagIsRead) {
  later::ExchangeFile f;
  std::string file = f.Encode();
  EXPECT_FALSE(Decoded(file).UploadsStopped);
  // Patches the encoded image directly at 141, which is byte 13 of the extension.
  file[141] = 1;
  EXPECT_TRUE(Decoded(file).UploadsStopped);
}

TEST(LaterExchangeRecord, SevenBitsAndConferencesBeyondAByte) {
  later::ExchangeFile f;
  f.Graphics = '7';
  ExchangeRecord x = Decoded(f.Encode());
  // A '7' decodes with graphics off, so this is a real change by the door, yet the byte must stay
  // '7': writing 'Y' would lose the host's note of a seven-bit line.
  x.GraphicsOn = true;
  x.CurrentConference = 300;
  UpdateExchangeRecord(x, false, 0);
  const std::string after = Encoded(x);
  EXPECT_EQ(after[11], '7');
  EXPECT_EQ(static_cast<uint8_t>(after[65]), 255);  // as near as a byte comes
  EXPECT_EQ(GetLe(after, 142, 2), 300u);
}

TEST(LaterExchangeRecord, GraphicsGoBackAtElevenAndAsAnsiInUseAt128) {
  // Want11 is the graphics letter in the fixed record, Want128 the flag in the extension. In the
  // last row graphics are turned on but the line has seven bits, so neither byte may change to say
  // so.
  struct Case {
    char Graphics;
    bool TurnOn;
    char Want11, Want128;
  } cases[] = {{'Y', false, 'N', 0}, {'N', true, 'Y', 1}, {'7', true, '7', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Graphics);
    later::ExchangeFile f;
    f.Graphics = c.Graphics;
    ExchangeRecord x = Decoded(f.Encode());
    x.StartSecondsAllowed = x.SecondsAllowed;
    x.GraphicsOn = c.TurnOn;
    UpdateExchangeRecord(x, false, 0);
    const std::string after = Encoded(x);
    EXPECT_EQ(after[11], c.Want11);
    EXPECT_EQ(after[128], c.Want128);
  }
  // Left as they were, the host's two bytes stay its own, even apart.
  later::ExchangeFile f;
  std::string before = f.Encode();
  // Makes the two bytes disagree: 11 still says graphics are on, 128 says ANSI is not in use. An
  // update that rewrote both from GraphicsOn without looking for a change would set 128 to 1 and
  // fail here.
  before[128] = 0;
  ExchangeRecord x = Decoded(before);
  x.StartSecondsAllowed = x.SecondsAllowed;
  UpdateExchangeRecord(x, false, 0);
  EXPECT_EQ(Encoded(x), before);
}

TEST(LaterExchangeRecord, LogoffBlanksAfterTheSysopFlagAndKeepsTheExtension) {
  later::ExchangeFile f;
  f.Speed = "2400";
  f.Node = 255;
  f.Node16 = 513;
  const std::string before = f.Encode();
  ExchangeRecord x = Decoded(before);
  x.CallerAlarmOn = false;
  x.SysopFlag = "N ";
  UpdateExchangeRecord(x, true, 600);
  // Four flags of two characters and the sysop's letter make 9 bytes, and 119 blanks fill the
  // record to 128. Speed, node and credit are all blanked there, while the 16-bit node 513
  // survives in the extension.
  EXPECT_EQ(Encoded(x), "-1 0 0 0N" + std::string(119, ' ') + before.substr(128));
}

TEST(LaterExchangeRecord, TheLayoutsAreToldApart) {
  later::ExchangeFile f;
  f.Extended = false;
  // All four are 128-byte files, so the layout must be recognised from the contents and not from
  // the length.
  for (const char* speed : {"Local", "LOCAL", "300", "57600"}) {
    f.Speed = speed;
    EXPECT_EQ(Decoded(f.Encode()).Layout, ExchangeLayout::kLater) << speed;
  }
  f.ErrorCorrected = true;
  EXPECT_EQ(Decoded(f.Encode()).Layout, ExchangeLayout::kLater);

  // PCBoard's own, with a speed or the start of "Local", is never taken for
  // the later one, whatever follows the 128 bytes.
  std::string design = "-1 0-1 0  2400" + std::string(114, ' ');
  EXPECT_EQ(Decoded(design).Layout, ExchangeLayout::kDesign);
  EXPECT_EQ(Decoded(design + "more").Layout, ExchangeLayout::kDesign);
  // The speed field of this layout has four characters at offset 10, which is why "Local" appears
  // cut to "Loca".
  design.replace(10, 4, "Loca");
  EXPECT_EQ(Decoded(design + "more").Layout, ExchangeLayout::kDesign);
  // Neither reads clearly: a longer file is the later layout.
  design.replace(10, 4, "    ");
  // With the speed blank the length decides: 128 bytes count as PCBoard's own layout, and four
  // bytes more tip it to the later one.
  EXPECT_EQ(Decoded(design).Layout, ExchangeLayout::kDesign);
  EXPECT_EQ(Decoded(design + "more").Layout, ExchangeLayout::kLater);
}

// Points the door at an exchange file in NODE1 and a USERS file in main, without creating either.
// Paths are given here in upper case while the tests mostly store lower-case names, so finding the
// files also depends on a lookup that ignores case.
struct LaterHostFixture : HostFixture {
  LaterHostFixture() {
    d.Config.ExchangeFilePath = dir.At("NODE1/PCBOARD.SYS");
    d.Board.MainDir = dir.Path + "/main/";
    d.Board.UsersName = "USERS";
    clock.Set({2026, 12, 22, 10, 7, 30, 0});  // 7.5 minutes after the logon
  }
};

TEST_F(LaterHostFixture, TheHostsMinutesRemainingAreTheTimeLeft) {
  later::ExchangeFile f;
  f.MinutesRemaining = 45;
  f.Node = 7;
  dir.Put("node1/pcboard.sys", f.Encode());
  ReadExchangeFile(d);
  const ExchangeRecord& x = d.Exchange;
  // At 10:07:30 the call is 450 seconds old, so SecondsAllowed must be 2700 + 450 = 3150 for 45
  // minutes to be left now.
  EXPECT_EQ(x.SecondsAllowed - (10 * 3600 + 7 * 60 + 30 - x.LogonSeconds), 45 * 60.0);
  EXPECT_EQ(d.Board.NodeNumber, "7");

  UpdateExchangeRecord(d, false);
  WriteExchangeFile(d);
  // The 450 seconds added on reading must not come back as time granted by the sysop, so the file
  // has to be identical.
  EXPECT_EQ(dir.Get("node1/pcboard.sys"), f.Encode());
}

TEST_F(LaterHostFixture, UsersSysBesideTheExchangeFileIsTheCallersRecord) {
  later::ExchangeFile f;
  f.Joined = 1 | (1 << 3);
  dir.Put("node1/pcboard.sys", f.Encode());
  later::UsersFile u;
  // Too large for 16 bits, so the level has to come from a four-byte field.
  u.Security = 70000;
  u.BytesToday = 5000;
  u.Expert = 1;
  u.City = "A CITY OF TWENTY-FIVE CHR";
  // The explicit length 26 covers the three control bytes and the text. These bytes follow the
  // user's record and must be carried through each write.
  u.After = std::string("\x01\x02\x03 a third party's record", 26);
  const std::string before = u.Encode();
  dir.Put("node1/users.sys", before);  // lower case; no USERS file at all
  ReadExchangeFile(d);
  ReadUserRecord(d);

  const UserRecord& r = d.User;
  EXPECT_EQ(r.Source, UserSource::kUsersSys);
  EXPECT_EQ(r.City, "A CITY OF TWENTY-FIVE CH");  // the design's 24
  EXPECT_EQ(r.DataPhone, "555-555-0100 ");
  EXPECT_EQ(r.VoicePhone, "555-555-0199 ");
  EXPECT_EQ(r.Security, 70000);
  EXPECT_EQ(r.TimesOn, 41);
  EXPECT_EQ(r.Uploads, 3);
  EXPECT_EQ(r.Downloads, 17);
  EXPECT_EQ(r.DownloadedToday, 5000);
  EXPECT_EQ(r.LastScanDate, "880319");
  EXPECT_EQ(r.LastDate, "03-19-88");
  EXPECT_EQ(r.ExpiryDate, "123199");
  EXPECT_NE(r.ExpertFlag, 'N');
  EXPECT_EQ(r.Registered, "3        ");
  // The sysop's status line shows them as it does a USERS record's.
  BuildStatusPages(d);
  EXPECT_EQ(d.Call.StatusText[0].substr(0, 49),
            "  (Pelko) FIRST CALLER - A CITY OF TWENTY-FIVE CH");
  EXPECT_THAT(d.Call.StatusText[0], HasSubstr("  (Local) TO=41  CR=3          S0=70000  U=3  D=17"))
      << d.Call.StatusText[0];
  EXPECT_THAT(d.Call.StatusText[2],
              HasSubstr(" D: 555-555-0100  V: 555-555-0199   EXP. DATE: 123199"))
      << d.Call.StatusText[2];

  // A call that changed nothing leaves the file alone, its mark unset.
  d.Call.BytesToday = r.DownloadedToday;
  UpdateUserRecord(d, true);
  WriteUserRecord(d);
  EXPECT_EQ(dir.Get("node1/users.sys"), before);

  // Two downloads of 150000 bytes together raise 17 to 19 and today's 5000 to 155000; one upload
  // of 7000 raises 3 to 4.
  CountDownload(d, 120000);
  CountDownload(d, 30000);
  CountUpload(d, 7000);
  d.Call.NewScanDate = "261222";
  UpdateUserRecord(d, true);
  WriteUserRecord(d);
  const std::string after = dir.Get("node1/users.sys");
  ASSERT_EQ(after.size(), before.size());
  // Byte 35 is the mark that the record was changed; it stays unset when nothing was.
  EXPECT_EQ(after[35], 1);
  EXPECT_EQ(GetLe(after, 142, 2), 4u);
  EXPECT_EQ(GetLe(after, 144, 2), 19u);
  EXPECT_EQ(GetLe(after, 146, 4), 155000u);
  EXPECT_EQ(GetLe(after, 212, 4), 155000u);
  EXPECT_EQ(GetLe(after, 228, 4), 1500000u + 150000);
  EXPECT_EQ(GetLe(after, 232, 4), 250000u + 7000);
  EXPECT_EQ(GetLe(after, 133, 2), later::DayNumber(2026, 12, 22));
  EXPECT_EQ(GetLe(after, 135, 4), 70000u);  // security left as it is
  std::string want = after;
  want[35] = before[35];
  for (size_t off : {142, 144, 146, 212, 228, 232, 133}) {
    // The counts of files and the day number take two bytes, the byte totals four.
    const size_t len = off == 142 || off == 144 || off == 133 ? 2 : 4;
    want.replace(off, len, before.substr(off, len));
  }
  EXPECT_EQ(want, before) << "a byte the door does not own changed";
  EXPECT_FALSE(std::filesystem::exists(dir.At("main/USERS")));
}

TEST_F(LaterHostFixture, TheStoredProtocolIsTheDefaultAndTheChoiceGoesBack) {
  struct Case {
    char Stored;
    bool ErrorCorrected;
    char Letter;
    const char* Name;
  } cases[] = {{'Z', false, 'Z', "ZModem"},  {'Y', false, 'B', "YModem"},
               {'G', true, 'G', "YModem-G"}, {'G', false, 'Z', "ZModem"},
               {'X', true, 'Z', "ZModem"},   {'\0', true, 'Z', "ZModem"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    later::ExchangeFile f;
    f.ErrorCorrected = c.ErrorCorrected;
    f.Speed = "19200";
    dir.Put("node1/pcboard.sys", f.Encode());
    later::UsersFile u;
    u.Protocol = c.Stored;
    dir.Put("node1/users.sys", u.Encode());
    // Clears the protocol and counters left by the previous row, which would otherwise hide a
    // wrong default.
    d.Call = CallState{};
    ReadExchangeFile(d);
    ReadUserRecord(d);
    // Needs both reads before it: the letter comes from the user record, and whether 'G' may stand
    // depends on the error correction in the exchange file. Without it 'G' falls back to ZModem,
    // as do an unknown letter and a zero byte.
    TakeStoredProtocol(d);
    EXPECT_EQ(ProtocolLetter(d.Call.Protocol), c.Letter);
    EXPECT_EQ(ProtocolName(d.Call.Protocol), c.Name);
  }

  // The caller's choice with the protocol command, in the host's letter;
  // one the record already names leaves the file alone.
  struct Choice {
    char Stored;
    const char* Answer;
    char Written;
  } choices[] = {{'Z', "Y", 'Y'}, {'X', "Z", 'Z'}, {'Y', "G", 'G'}, {'Z', "Z", 0}, {'y', "Y", 0}};
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.Answer);
    later::ExchangeFile f;
    f.ErrorCorrected = true;
    f.Speed = "19200";
    dir.Put("node1/pcboard.sys", f.Encode());
    later::UsersFile u;
    u.Protocol = c.Stored;
    const std::string before = u.Encode();
    dir.Put("node1/users.sys", before);
    d.Call = CallState{};
    ReadExchangeFile(d);
    ReadUserRecord(d);
    d.Call.BytesToday = d.User.DownloadedToday;
    std::string answer = c.Answer;
    ProtocolMenu(d, answer);
    UpdateUserRecord(d, false);
    WriteUserRecord(d);
    std::string want = before;
    if (c.Written != 0) {
      want[131] = c.Written;
      want[35] = 1;
    }
    EXPECT_EQ(dir.Get("node1/users.sys"), want);
  }
}

TEST_F(LaterHostFixture, AScanOnTheLeapDayOf2000ReadsBackNoLater) {
  later::ExchangeFile f;
  dir.Put("node1/pcboard.sys", f.Encode());
  dir.Put("node1/users.sys", later::UsersFile{}.Encode());
  ReadExchangeFile(d);
  ReadUserRecord(d);
  d.Call.BytesToday = d.User.DownloadedToday;
  d.Call.NewScanDate = "000229";
  UpdateUserRecord(d, false);
  WriteUserRecord(d);
  // The stored number is that of 28 February, and reading the file again must give that same day.
  EXPECT_EQ(GetLe(dir.Get("node1/users.sys"), 133, 2), later::DayNumber(2000, 2, 28));
  ReadUserRecord(d);
  EXPECT_EQ(d.User.LastScanDate, "000228");
}

TEST_F(LaterHostFixture, WithoutUsersSysTheUsersFileServes) {
  later::ExchangeFile f;
  f.Record = 1;
  dir.Put("node1/pcboard.sys", f.Encode());
  std::string rec(256, ' ');
  rec.replace(25, 7, "THE CITY");
  // Sets the low byte to 30 and the high byte to zero, replacing the blanks that fill the record,
  // so that the security reads as 30.
  rec[119] = 30;
  rec[120] = 0;
  dir.Put("main/USERS", rec);
  ReadExchangeFile(d);
  ReadUserRecord(d);
  EXPECT_EQ(d.User.Source, UserSource::kUsers);
  EXPECT_EQ(d.User.Security, 30);

  // One left from an earlier caller is not this caller's record.
  later::UsersFile stale;
  // The exchange file names record 1, so this USERS.SYS belongs to someone else. Its security of
  // 110 would show at once if it were taken.
  stale.Record = 2;
  stale.Security = 110;
  dir.Put("node1/USERS.SYS", stale.Encode());
  ReadUserRecord(d);
  EXPECT_EQ(d.User.Source, UserSource::kUsers);
  EXPECT_EQ(d.User.Security, 30);

  // Too short to tell whose record it is, so the door stops instead of falling back to USERS. The
  // message gives the file's short name in lower case, the detail line its path as stored.
  dir.Put("node1/USERS.SYS", "too short");
  EXPECT_EQ(StopOf([&] { ReadUserRecord(d); }), "Could not read file (users.sys), error 100\n" +
                                                    dir.At("node1/USERS.SYS") +
                                                    ": Unexpected end of file");
}

TEST(DayNumbers, AsTheHostsCountThem) {
  // The rows fix the window for two-digit years: 79 is 1979 and 78 is 2078. The 1900 row has no
  // text because "00" means 2000.
  struct Case {
    int Y, M, D;
    const char* Yymmdd;
  } cases[] = {{1900, 1, 1, nullptr},    {1979, 1, 1, "790101"},  {1988, 3, 19, "880319"},
               {1999, 12, 31, "991231"}, {2000, 1, 1, "000101"},  {2004, 2, 29, "040229"},
               {2026, 12, 22, "261222"}, {2078, 12, 31, "781231"}};
  for (const Case& c : cases) {
    const uint16_t n = later::DayNumber(c.Y, c.M, c.D);
    int y = 0, m = 0, dd = 0;
    ASSERT_TRUE(DayNumberToDate(n, &y, &m, &dd)) << c.Y;
    // 1900 itself reads as 2000: the two ranges share their numbers.
    EXPECT_EQ(y, c.Y == 1900 ? 2000 : c.Y);
    EXPECT_EQ(m, c.M);
    EXPECT_EQ(dd, c.D);
    if (c.Yymmdd) {
      EXPECT_EQ(YymmddToDayNumber(c.Yymmdd), n) << c.Yymmdd;
    }
  }
  int y = 0, m = 0, dd = 0;
  // 1900 had no 29 February, so 2000's has no number: it is written as the
  // 28th and reads back a day early, never as 1 March.
  ASSERT_TRUE(DayNumberToDate(YymmddToDayNumber("000229"), &y, &m, &dd));
  EXPECT_EQ(std::make_tuple(y, m, dd), std::make_tuple(2000, 2, 28));
  EXPECT_EQ(YymmddToDayNumber("000301"), later::DayNumber(2000, 3, 1));
  // Zero is not a date, which lets YymmddToDayNumber return it for text it cannot use.
  EXPECT_FALSE(DayNumberToDate(0, &y, &m, &dd));
  // In order: empty, too short, a letter among the digits, month 13, and day 0.
  for (const char* bad : {"", "2612", "26122a", "261322", "261200"}) {
    EXPECT_EQ(YymmddToDayNumber(bad), 0) << bad;
  }
}

}  // namespace
}  // namespace pelko
