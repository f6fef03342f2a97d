/*
 * Takes a 128-byte record in PCBoard's own layout through decoding, changing and writing back,
 * then repeats the cycle on real files. The in-memory tests alter a sample image or its decoded
 * fields and compare whole images, so a stray write to any byte shows. The file tests share the
 * fixture's Door: ReadExchangeFile fills its record, UpdateExchangeRecord moves the fields into
 * the raw bytes, and only WriteExchangeFile touches the disk, so the calls must come in that
 * order. Failures end the door, and those tests compare the text it stops with.
 */
#include "host/exchange_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/host_testing.h"

namespace pelko {
namespace {

// A remote caller as PCBoard leaves the record: every field filled, the
// unused ones too, so a write-back shows which bytes it touched.
std::string SampleImage() {
  // The offsets in the notes are running totals, so a piece of the wrong length shifts everything
  // after it. Other tests replace bytes by these offsets.
  std::string s;
  s += "-1 0-1 0";                          // 0: display, printer, page bell, caller alarm
  s += "N ";                                // 8: sysop next
  s += "2400";                              // 10
  s += "JOHN Q PUBLIC              ";       // 14: 27
  s += "JOHN           ";                   // 41: 15
  s += "-1";                                // 56
  s += " PASS WORD  ";                      // 58: 12
  // The explicit length keeps the zero byte; a plain literal would end there and shorten the
  // image.
  s += std::string("\x03\x00", 2);          // 70: record 3
  s += std::string("\x00\xA0\x0C\x90", 4);  // 72: 36000.0 (10:00)
  // The last byte is the exponent with a bias of 128, and the top bit of the byte before it is the
  // sign, standing in for a leading 1. 8C gives 2^12 and 61 becomes E1, so the value is E1/100
  // hex, 0.87890625, times 4096 = 3600.
  s += std::string("\x00\x00\x61\x8C", 4);  // 76: 3600.0
  s += "ABCD";                              // 80: not used by the door
  s += "10:00";                             // 84
  s += std::string("\x02\x00", 2);          // 89: conference 2
  // Nine 16-bit entries, with -1 for joined; only conference 2 is set, at offset 91 + 2 = 93.
  for (int i = 1; i <= 9; ++i) s += i == 2 ? std::string("\xFF\xFF", 2) : std::string(2, '\0');
  s += "uu";                                                // 109: not used
  // The record counts the allowance in thousands, so 250 decodes to 250000 bytes. The two low
  // bytes are nonzero on purpose: they are lost in decoding and come back as zeros after an
  // update.
  s += std::string("\x11\x22\x00\x00\x00\x00\x7A\x88", 8);  // 111: 250 (low bytes ignored)
  s += std::string("\x05\x00", 2);                          // 119: 5 credit minutes
  s += "wxyz";                                              // 121: not used
  s += "-1";                                                // 125: error-corrected
  s += "!";                                                 // 127
  return s;
}

// Copies 128 bytes without checking, so the image must be at least that long; anything longer is
// ignored and Extension stays empty. *ok turns false only for a blank speed field, and the other
// fields are filled even then.
ExchangeRecord FromImage(const std::string& image, bool* ok = nullptr) {
  ExchangeRecord x;
  std::memcpy(x.Raw, image.data(), kExchangeRecordSize);
  bool r = DecodeExchangeRecord(x);
  if (ok) *ok = r;
  return x;
}

// The length is given because the image contains zero bytes.
std::string ImageOf(const ExchangeRecord& x) {
  return std::string(reinterpret_cast<const char*>(x.Raw), kExchangeRecordSize);
}

TEST(DecodeExchangeRecord, EveryField) {
  // Checked first, since FromImage would read past the end of a shorter image.
  ASSERT_EQ(SampleImage().size(), 128u);
  bool ok = false;
  ExchangeRecord x = FromImage(SampleImage(), &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(x.DisplayOn);
  EXPECT_FALSE(x.PrinterOn);
  EXPECT_TRUE(x.PageBellOn);
  EXPECT_FALSE(x.CallerAlarmOn);
  EXPECT_EQ(x.SysopFlag, "N ");
  EXPECT_FALSE(x.LocalMode);
  EXPECT_EQ(x.ConnectSpeed, 2400);
  EXPECT_EQ(x.FullName, "JOHN Q PUBLIC");
  EXPECT_EQ(x.FirstName, "JOHN");
  EXPECT_TRUE(x.GraphicsOn);
  EXPECT_TRUE(x.EightBit);
  // The password keeps its blanks, unlike the two names, which are trimmed.
  EXPECT_EQ(x.Password, " PASS WORD  ");
  EXPECT_EQ(x.UserRecordNumber, 3);
  EXPECT_EQ(x.LogonSeconds, 36000.0);
  EXPECT_EQ(x.SecondsAllowed, 3600.0);
  EXPECT_EQ(x.LogonTimeText, "10:00");
  EXPECT_EQ(x.CurrentConference, 2);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(x.Joined[i], i == 2 ? -1 : 0) << i;
  EXPECT_EQ(x.AllowanceBytes, 250000.0);
  EXPECT_TRUE(x.ErrorCorrected);
}

TEST(DecodeExchangeRecord, SpeedTextDecidesLocalOrRemote) {
  // "1920" stands for 19200, which doesn't fit in four characters. "12a4" and "-" are no numbers,
  // so they count as local with speed 0, yet decoding still succeeds because the field isn't
  // blank. Those two match neither layout's speed test and are read in PCBoard's own layout
  // because no bytes follow the 128.
  struct Case {
    const char* Text;
    bool Local;
    int Speed;
  } cases[] = {{"2400", false, 2400}, {"1920", false, 19200}, {"Loca", true, 0},
               {"300 ", false, 300},  {" 960", false, 960},   {"12a4", true, 0},
               {"-   ", true, 0}};
  for (const Case& c : cases) {
    std::string image = SampleImage();
    image.replace(10, 4, c.Text);
    bool ok = false;
    ExchangeRecord x = FromImage(image, &ok);
    EXPECT_TRUE(ok) << c.Text;
    EXPECT_EQ(x.LocalMode, c.Local) << c.Text;
    EXPECT_EQ(x.ConnectSpeed, c.Speed) << c.Text;
  }
  std::string blank = SampleImage();
  blank.replace(10, 4, "    ");
  bool ok = true;
  FromImage(blank, &ok);
  EXPECT_FALSE(ok);
}

TEST(DecodeExchangeRecord, OnlyMinusOneIsTrueAnd7EMeansSevenBits) {
  // The same two characters go into the display, graphics and error-correction flags. At offset 56
  // "7E" has a second meaning, clearing EightBit, which no other spelling does.
  for (const char* f : {" 0", "0 ", "00", "1-", "-0", "7E"}) {
    std::string image = SampleImage();
    image.replace(0, 2, f);
    image.replace(56, 2, f);
    image.replace(125, 2, f);
    ExchangeRecord x = FromImage(image);
    EXPECT_FALSE(x.DisplayOn) << f;
    EXPECT_FALSE(x.GraphicsOn) << f;
    EXPECT_FALSE(x.ErrorCorrected) << f;
    EXPECT_EQ(x.EightBit, std::string(f) != "7E") << f;
  }
}

TEST(UpdateExchangeRecord, ReturnToBoardWritesOnlyTheDoorsFields) {
  ExchangeRecord x = FromImage(SampleImage());
  x.PrinterOn = true;
  x.DisplayOn = false;
  x.SysopFlag = "  ";
  x.CurrentConference = 4;
  x.Joined[4] = -1;
  // One third has the endless binary fraction AAAAAA..., so rounding would end the mantissa in AB.
  // The 2A is AA with its top bit given over to the sign, and 7F is the exponent -1.
  x.SecondsAllowed = 1.0 / 3;  // truncated, not rounded: AA AA 2A 7F
  x.GraphicsOn = false;
  UpdateExchangeRecord(x, false, 119);  // one minute of credit

  std::string want = SampleImage();
  want.replace(0, 10, " 0-1-1 0  ");
  want.replace(56, 2, " 0");
  want.replace(76, 4, std::string("\xAA\xAA\x2A\x7F", 4));
  want.replace(89, 2, std::string("\x04\x00", 2));
  // Conference 4 is the fourth entry of the array, at offset 97.
  want.replace(91 + 2 * 3, 2, std::string("\xFF\xFF", 2));
  want.replace(111, 8, std::string("\x00\x00\x00\x00\x00\x00\x7A\x88", 8));
  want.replace(119, 2, std::string("\x06\x00", 2));
  // Comparing the whole image also proves that the speed, names, password, logon time and unused
  // bytes were left alone.
  EXPECT_EQ(ImageOf(x), want);

  // The field keeps its value in bytes, so a second look sees the same.
  EXPECT_EQ(x.AllowanceBytes, 250000.0);
}

TEST(UpdateExchangeRecord, CreditIsCountedInWholeMinutes) {
  for (auto [credit, minutes] : {std::pair{59.0, 5}, {60.0, 6}, {119.0, 6}, {600.0, 15}}) {
    // Each case needs a fresh record: an update adds to the minutes already in Raw, so a second
    // update of the same record would count the credit twice. 119 seconds make one whole minute, 5
    // + 1 = 6.
    ExchangeRecord x = FromImage(SampleImage());
    UpdateExchangeRecord(x, false, credit);
    EXPECT_EQ(x.Raw[119] | (x.Raw[120] << 8), minutes) << credit;
  }
}

TEST(UpdateExchangeRecord, SevenBitCallerKeeps7E) {
  std::string image = SampleImage();
  image.replace(56, 2, "7E");
  ExchangeRecord x = FromImage(image);
  // Turned on so that an update which ignored EightBit would overwrite "7E" with "-1".
  x.GraphicsOn = true;
  UpdateExchangeRecord(x, false, 0);
  EXPECT_EQ(ImageOf(x).substr(56, 2), "7E");
}

TEST(UpdateExchangeRecord, LogoffBlanksEverythingAfterTheFlags) {
  ExchangeRecord x = FromImage(SampleImage());
  x.CallerAlarmOn = true;
  x.SysopFlag = "X ";
  x.CurrentConference = 7;
  // The new conference and the 600 seconds of credit must leave no trace, because a logoff returns
  // before either is written. The alarm and sysop flags are changed beforehand to show that the
  // first ten bytes still come from the fields.
  UpdateExchangeRecord(x, true, 600);
  EXPECT_EQ(ImageOf(x), "-1 0-1-1X " + std::string(118, ' '));
}

struct ExchangeFileFixture : HostFixture {
  ExchangeFileFixture() { d.Config.ExchangeFilePath = dir.At("pcb/PCBOARD.SYS"); }
};

TEST_F(ExchangeFileFixture, ReadsAndWritesInPlaceWithoutTruncating) {
  // Upper-case directory in the path, lower-case on disk.
  dir.Put("pcb/pcboard.sys", SampleImage() + "trailing bytes PCBoard may keep");
  d.Config.ExchangeFilePath = dir.Path + "/PCB/PCBOARD.SYS";
  ReadExchangeFile(d);
  EXPECT_EQ(d.Exchange.FullName, "JOHN Q PUBLIC");
  EXPECT_FALSE(d.Exchange.LocalMode);

  // The Door overload takes its credit from here; any whole minute would change the record's
  // credit field and break the comparison below.
  d.Call.CreditSeconds = 0;
  UpdateExchangeRecord(d, false);
  WriteExchangeFile(d);
  std::string after = dir.Get("pcb/pcboard.sys");
  EXPECT_EQ(after.substr(128), "trailing bytes PCBoard may keep");
  // Nothing changed during the call: the record comes back as it was, but
  // for the allowance's two low bytes, which the door does not keep.
  std::string want = SampleImage();
  want[111] = want[112] = '\0';
  EXPECT_EQ(after.substr(0, 128), want);

  // Works on the record still in memory, with no second read; the file changes only at the write
  // that follows.
  UpdateExchangeRecord(d, true);
  WriteExchangeFile(d);
  EXPECT_EQ(dir.Get("pcb/pcboard.sys").substr(0, 128), "-1 0-1 0N " + std::string(118, ' '));
}

TEST_F(ExchangeFileFixture, BadFilesStopTheDoor) {
  EXPECT_EQ(StopOf([&] { ReadExchangeFile(d); }),
            "Could not access file (pcboard.sys)\n" + faulty.Resolve(d.Config.ExchangeFilePath) +
                ": No such file or directory; its directory is missing");
  // A file that can't be opened is tried ten times before the door gives up.
  EXPECT_EQ(faulty.OpenAttempts(d.Config.ExchangeFilePath), 10);

  dir.Put("pcb/PCBOARD.SYS", "");
  EXPECT_EQ(StopOf([&] { ReadExchangeFile(d); }), "Could not read file (pcboard.sys), error 100\n" +
                                                      dir.At("pcb/PCBOARD.SYS") +
                                                      ": Unexpected end of file");
  // One byte short is treated like an empty file: the full 128 bytes must be there before anything
  // is decoded.
  dir.Put("pcb/PCBOARD.SYS", SampleImage().substr(0, 127));
  EXPECT_EQ(StopOf([&] { ReadExchangeFile(d); }), "Could not read file (pcboard.sys), error 100\n" +
                                                      dir.At("pcb/PCBOARD.SYS") +
                                                      ": Unexpected end of file");

  // Only the speed is blank here, with the name and the rest still filled, so this isn't taken for
  // a logoff. The record passes as a call and is stopped by DecodeExchangeRecord returning false.
  std::string blank = SampleImage();
  blank.replace(10, 4, "    ");
  dir.Put("pcb/PCBOARD.SYS", blank);
  EXPECT_EQ(StopOf([&] { ReadExchangeFile(d); }).rfind("PCBoard.Sys file is empty!", 0), 0u);

  dir.Put("pcb/PCBOARD.SYS", SampleImage());
  faulty.FailRead(d.Config.ExchangeFilePath, 5);
  EXPECT_EQ(StopOf([&] { ReadExchangeFile(d); }), "Could not read file (pcboard.sys), error 5\n" +
                                                      dir.At("pcb/PCBOARD.SYS") +
                                                      ": Permission denied");
}

TEST_F(ExchangeFileFixture, NeitherLayoutStopsAndALogoffIsNamed) {
  std::string random;
  for (int i = 0; i < 128; ++i) random.push_back(static_cast<char>(i * 37 + 11));
  // Puts control characters where PCBoard's own layout has its speed, so the generated bytes can't
  // form a number there.
  random.replace(10, 4, "\x01\x02\x03\x04");
  std::string text;
  while (text.size() < 200) text += "Welcome to the board, have a nice day. ";
  text.resize(200);
  // The all-blank image belongs here and not with the logoffs, because a logoff still has four
  // readable flags at the start. The 200-byte text also covers a file with bytes after the record.
  const std::string garbage[] = {std::string(128, 'A'), std::string(128, '\0'), random, text,
                                 std::string(128, ' ')};
  for (const std::string& g : garbage) {
    dir.Put("pcb/PCBOARD.SYS", g);
    EXPECT_EQ(StopOf([&] {
                ReadExchangeFile(d);
              }).rfind("PCBoard.Sys file is in neither PCBoard layout!\n", 0),
              0u)
        << testing::PrintToString(g);
    // Stopping must leave the host's file as it was.
    EXPECT_EQ(dir.Get("pcb/PCBOARD.SYS"), g);
  }

  // What a logoff leaves, in either layout: the flags, the sysop flag, blanks.
  ExchangeRecord x;
  std::memcpy(x.Raw, SampleImage().data(), kExchangeRecordSize);
  // Decoding has to come before the update, which writes the flags from the decoded fields and
  // follows the layout found here.
  ASSERT_TRUE(DecodeExchangeRecord(x));
  UpdateExchangeRecord(x, true, 0);
  const std::string blanked(reinterpret_cast<const char*>(x.Raw), kExchangeRecordSize);
  dir.Put("pcb/PCBOARD.SYS", blanked);
  EXPECT_EQ(StopOf([&] {
              ReadExchangeFile(d);
            }).rfind("PCBoard.Sys file is empty!\nThe caller has already logged off.", 0),
            0u);
  std::string screen;
  // The caller must see the reason too, so the local screen's rows are gathered and searched for
  // the second line of the message.
  for (int row = 1; row <= kScreenRows; ++row) screen += LocalRowText(d.Screen, row) + "\n";
  EXPECT_NE(screen.find("The caller has already logged off."), std::string::npos) << screen;
  EXPECT_EQ(dir.Get("pcb/PCBOARD.SYS"), blanked);
}

TEST_F(ExchangeFileFixture, WriteNeverCreatesAndReportsFailures) {
  EXPECT_EQ(StopOf([&] { WriteExchangeFile(d); }),
            "Could not access file (pcboard.sys)\n" + faulty.Resolve(d.Config.ExchangeFilePath) +
                ": No such file or directory; its directory is missing");
  // Opening for the write must not create the file; dir.Get answers "(missing)" when there is
  // none.
  EXPECT_EQ(dir.Get("pcb/PCBOARD.SYS"), "(missing)");

  dir.Put("pcb/PCBOARD.SYS", SampleImage());
  faulty.FailWrite(d.Config.ExchangeFilePath, 5);
  // Blanks differ from the sample on disk, so any part of the record that got through before the
  // failure would show in the last comparison.
  std::memset(d.Exchange.Raw, ' ', kExchangeRecordSize);
  EXPECT_EQ(StopOf([&] { WriteExchangeFile(d); }), "Could not write file (pcboard.sys), error 5\n" +
                                                       dir.At("pcb/PCBOARD.SYS") +
                                                       ": Permission denied");
  EXPECT_EQ(dir.Get("pcb/PCBOARD.SYS"), SampleImage());
}

}  // namespace
}  // namespace pelko
