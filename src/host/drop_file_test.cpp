/*
 * Feeds DOOR32.SYS and DOOR.SYS texts held in memory to the two parsers and checks the decoded
 * call, the error wording and the text written back. Each test starts from a fresh, valid list of
 * lines, alters single entries by their zero-based index, joins them with a chosen line end and
 * parses the result. Write-back has to follow a successful parse, because DoorSysWithResults gets
 * the original text from the DropCall and nowhere else.
 */
#include "host/drop_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using ::testing::HasSubstr;

namespace pelko {
namespace {

std::vector<std::string> Door32Lines() {
  return {"2", "7", "115200", "Mystic 1.12", "42", "John Doe", "Johnny", "110", "95", "1", "3"};
}

// A DOOR.SYS in its later, 52-line form.
std::vector<std::string> DoorSysLines() {
  std::vector<std::string> l = {"COM1:",
                                "38400",
                                "8",
                                "2",
                                "115200",
                                "Y",
                                "N",
                                "Y",
                                "Y",
                                "JOHN DOE",
                                "TORONTO, ON",
                                "416-555-0100",
                                "416-555-0199",
                                "",
                                "0110",
                                "1456",
                                "03/14/88",
                                "7560",
                                "126",
                                "GR",
                                "23",
                                "N",
                                "1,2,3",
                                "2",
                                "01/01/99",
                                "17",
                                "Z",
                                "5",
                                "9",
                                "120",
                                "9999",
                                "10/22/68",
                                "C:\\BBS",
                                "C:\\BBS",
                                "SYSOP",
                                "JD",
                                "00:05",
                                "Y",
                                "N",
                                "Y",
                                "7",
                                "0",
                                "07/07/90",
                                "14:32",
                                "18:00",
                                "32768",
                                "0",
                                "23456",
                                "76329",
                                "",
                                "0",
                                "10"};
  return l;
}

// The end goes after the last line too, so a test that wants an unterminated last line has to
// erase it afterwards.
std::string Join(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

TEST(Door32Sys, ReadsEveryField) {
  // Both line ends must give equal fields; a carriage return left on a line would show in the
  // names.
  for (const char* end : {"\r\n", "\n"}) {
    DropCall c;
    Error err;
    ASSERT_TRUE(ParseDoor32Sys(Join(Door32Lines(), end), &c, &err)) << err.Text;
    EXPECT_EQ(c.Line, DropLine::kTelnet);
    EXPECT_EQ(c.Handle, 7);
    EXPECT_EQ(c.Speed, 115200u);
    EXPECT_EQ(c.RecordNumber, 42);
    EXPECT_EQ(c.RealName, "John Doe");
    EXPECT_EQ(c.Alias, "Johnny");
    EXPECT_EQ(c.Security, 110);
    // The file counts minutes while the call counts seconds: 95 becomes 5700.
    EXPECT_EQ(c.SecondsLeft, 95 * 60);
    EXPECT_TRUE(c.GraphicsOn);
    EXPECT_EQ(c.Node, 3);
    EXPECT_TRUE(c.ErrorCorrected);
  }
}

TEST(Door32Sys, ConnectionKinds) {
  // A local call must come out with handle -1 even when the file says 0, so that it can't be taken
  // for descriptor 0. Text that is no number is accepted as a device path for type 1, whereas type
  // 2 rejects it, as the "sock" case further down shows.
  struct Case {
    const char* Type;
    const char* Handle;
    DropLine Line;
    int Fd;
    const char* Device;
  } cases[] = {
      {"0", "0", DropLine::kLocal, -1, ""},
      {"0", "-1", DropLine::kLocal, -1, ""},
      {"1", "5", DropLine::kSerial, 5, ""},
      {"1", "/dev/ttyUSB0", DropLine::kSerial, -1, "/dev/ttyUSB0"},
      {"2", "9", DropLine::kTelnet, 9, ""},
  };
  for (const Case& k : cases) {
    std::vector<std::string> l = Door32Lines();
    l[0] = k.Type;
    l[1] = k.Handle;
    DropCall c;
    Error err;
    ASSERT_TRUE(ParseDoor32Sys(Join(l, "\r\n"), &c, &err)) << k.Type << " " << k.Handle << err.Text;
    EXPECT_EQ(c.Line, k.Line) << k.Handle;
    EXPECT_EQ(c.Handle, k.Fd) << k.Handle;
    EXPECT_EQ(c.Device, k.Device);
  }
}

TEST(DoorSys, ReadsBothForms) {
  // 31 lines are the shortest form accepted and 52 the longer one; the fields checked up to
  // KilobyteLimit must not depend on which was read.
  for (size_t lines : {size_t{31}, size_t{52}}) {
    for (const char* end : {"\r\n", "\n"}) {
      std::vector<std::string> l = DoorSysLines();
      l.resize(lines);
      DropCall c;
      Error err;
      ASSERT_TRUE(ParseDoorSys(Join(l, end), &c, &err)) << lines << err.Text;
      EXPECT_EQ(c.ComPort, 1);
      EXPECT_EQ(c.Line, DropLine::kSerial);
      EXPECT_EQ(c.Speed, 38400u);
      EXPECT_EQ(c.PortSpeed, 115200u);
      EXPECT_EQ(c.Node, 2);
      EXPECT_EQ(c.RealName, "JOHN DOE");
      EXPECT_EQ(c.City, "TORONTO, ON");
      EXPECT_EQ(c.HomePhone, "416-555-0100");
      EXPECT_EQ(c.DataPhone, "416-555-0199");
      EXPECT_EQ(c.Security, 110);
      EXPECT_EQ(c.SecondsLeft, 7560);
      EXPECT_TRUE(c.GraphicsOn);
      EXPECT_TRUE(c.EightBit);
      EXPECT_EQ(c.PageLength, 23);
      EXPECT_FALSE(c.Expert);
      // The commas of "1,2,3" are dropped.
      EXPECT_EQ(c.Registered, "123");
      EXPECT_EQ(c.Conference, 2);
      EXPECT_EQ(c.ProtocolLetter, 'Z');
      EXPECT_EQ(c.RecordNumber, 17);
      EXPECT_EQ(c.Uploads, 5);
      EXPECT_EQ(c.Downloads, 9);
      EXPECT_EQ(c.KilobytesToday, 120);
      EXPECT_EQ(c.KilobyteLimit, 9999);
      EXPECT_EQ(c.Alias, lines == 52 ? "JD" : "");
      EXPECT_EQ(c.ErrorCorrected, lines == 52);
    }
  }
}

TEST(DoorSys, LocalCallsAndLineModes) {
  std::vector<std::string> l = DoorSysLines();
  l[0] = "COM0:";
  l[1] = "Local";
  // One line settles two fields: "7E" clears both EightBit and GraphicsOn, where the sample's "GR"
  // sets both.
  l[19] = "7E";
  DropCall c;
  Error err;
  ASSERT_TRUE(ParseDoorSys(Join(l, "\r\n"), &c, &err)) << err.Text;
  EXPECT_EQ(c.Line, DropLine::kLocal);
  EXPECT_FALSE(c.EightBit);
  EXPECT_FALSE(c.GraphicsOn);
}

// Each fault names its line; nothing of a bad file is taken.
TEST(DropFiles, FaultsNameTheLine) {
  // The cases separate two number faults: 70000 can be read but is out of range, while a value of
  // 23 digits is reported as not a number. The name made of an escape and a bell counts as no
  // name, since control characters are removed before the check.
  struct Case {
    bool Door32;
    int Line;  // 1-based line to change; 0: cut the file to Value lines
    std::string Value;
    std::string Error;
  } cases[] = {
      {true, 0, "10", "line 11: missing"},
      {true, 0, "0", "line 1: missing"},
      {true, 1, "3", "line 1: 3 is out of range"},
      {true, 2, "sock", "line 2: \"sock\" is not a number"},
      {true, 6, "\x1b\x07", "line 6: no caller name"},
      {true, 8, "-5", "line 8: -5 is out of range"},
      {true, 8, "99999999999999999999999", "line 8: \"99999999999999999999999\" is not a number"},
      {true, 11, "10000", "line 11: 10000 is out of range"},
      {false, 0, "30", "line 31: missing"},
      {false, 1, "LPT1:", "line 1: not a COM port"},
      {false, 10, "", "line 10: no caller name"},
      {false, 15, "70000", "line 15: 70000 is out of range"},
      {false, 20, "RIP", "line 20: \"RIP\" is not GR, NG or 7E"},
      {false, 22, "maybe", "line 22: \"maybe\" is not Y or N"},
      {false, 28, "-1", "line 28: -1 is out of range"},
      {false, 30, "12k", "line 30: \"12k\" is not a number"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> l = k.Door32 ? Door32Lines() : DoorSysLines();
    if (k.Line == 0) {
      l.resize(std::stoul(k.Value));
    } else {
      l[k.Line - 1] = k.Value;
    }
    DropCall c;
    Error err;
    const std::string text = Join(l, "\r\n");
    EXPECT_FALSE(k.Door32 ? ParseDoor32Sys(text, &c, &err) : ParseDoorSys(text, &c, &err))
        << k.Error;
    // Only the start of the message is compared, so the parser may add detail after it. A message
    // shorter than expected fails the comparison without throwing, because substr stops at the end
    // of the text.
    EXPECT_EQ(err.Text.substr(0, k.Error.size()), k.Error) << err.Text;
  }
}

TEST(DropFiles, TimeAndNamesAreTamed) {
  std::vector<std::string> l = DoorSysLines();
  // The escape and bell bytes go but the printable "[2J" stays. That leaves 11 characters before
  // the X's, so the limit of 25 keeps 14 of the 40.
  l[9] = "JO\x1b[2JHN\x07 DOE" + std::string(40, 'X');
  l[17] = "-30";
  l[18] = "-1";
  DropCall c;
  Error err;
  ASSERT_TRUE(ParseDoorSys(Join(l, "\n"), &c, &err)) << err.Text;
  EXPECT_EQ(c.RealName, ("JO[2JHN DOE" + std::string(40, 'X')).substr(0, 25));
  EXPECT_EQ(c.SecondsLeft, 0);
  l[17] = "0";
  // With no seconds given, the minutes line supplies the time, held to 32767 minutes, or 1966020
  // seconds.
  l[18] = "99999999";
  ASSERT_TRUE(ParseDoorSys(Join(l, "\n"), &c, &err)) << err.Text;
  EXPECT_EQ(c.SecondsLeft, 32767 * 60);
}

TEST(DoorSysWriteBack, OnlyTheDoorsLinesChange) {
  std::vector<std::string> l = DoorSysLines();
  std::string text = Join(l, "\r\n");
  text.erase(text.size() - 2);  // a last line without its end stays so
  DropCall c;
  Error err;
  ASSERT_TRUE(ParseDoorSys(text, &c, &err)) << err.Text;
  // Security and downloads repeat what was parsed; uploads go from 5 to 6, kilobytes from 120 to
  // 450 and the time from 7560 to 6000 seconds. The minutes line must follow as 6000 / 60 = 100.
  DropResults r{
      .Security = 110, .SecondsLeft = 6000, .Uploads = 6, .Downloads = 9, .KilobytesToday = 450};
  const std::string out = DoorSysWithResults(c, r);
  l[17] = "6000";
  l[18] = "100";
  l[27] = "6";
  l[29] = "450";
  std::string want = Join(l, "\r\n");
  want.erase(want.size() - 2);
  EXPECT_EQ(out, want);  // security unchanged keeps "0110"

  r.Security = 0;  // locked out
  r.SecondsLeft = -5;
  // The call still holds the text as parsed, so this result starts from the original lines and not
  // from the first output. Negative time is written as 0 on both time lines.
  const std::string locked = DoorSysWithResults(c, r);
  EXPECT_THAT(locked, HasSubstr("\r\n0\r\n1456\r\n03/14/88\r\n0\r\n0\r\nGR\r\n")) << locked;
}

}  // namespace
}  // namespace pelko
