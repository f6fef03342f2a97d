// The statistics screen, byte for byte as the caller receives it.
#include "host/statistics.h"

#include <gtest/gtest.h>

#include "testing/door_harness.h"

namespace pelko {
namespace {

// Gives each test a remote line and a caller whose fields hold distinct values, so a value printed
// beside the wrong label shows up in the comparison. The tests add graphics, credit and bytes
// themselves, then compare what was sent.
class StatisticsTest : public ::testing::Test {
 protected:
  StatisticsTest() : h(DoorHarness::NoBoard{}) {
    h.OpenRemoteLine();
    UserRecord& u = h.D.User;
    u.LastDate = "12-21-26";
    u.LastTime = "18:30";
    u.MinutesUsed = 42;
    // Nine characters wide with its blanks; the screen prints the field untrimmed, so the expected
    // lines carry the same trailing blanks.
    u.Registered = "12       ";
    u.LastScanDate = "261220";
    u.Security = 20;
    u.Uploads = 3;
    u.Downloads = 7;
    // Logged on ten minutes ago (the clock reads 10:00:00).
    h.D.Exchange.LogonSeconds = 9 * 3600 + 50 * 60;
    h.D.Exchange.LogonTimeText = "09:50";
    h.D.Exchange.AllowanceBytes = 100000;
    // Equal to MinutesUsed but used differently: MinutesUsed is printed as it stands, while this
    // one is added to the minutes of the current call.
    h.D.Call.MinutesEarlier = 42;
    // Any value other than 20 would do; it makes the later check prove that the command stored the
    // count.
    h.D.Call.LineCount = 3;
  }
  DoorHarness h;
};

// Ten minutes on less two given back charge 8, and 42 + 8 = 50 for the day. The allowance leaves
// 100000 - 25600 = 74400. With graphics off the colour strings add nothing, so no escape sequence
// may appear in the text.
TEST_F(StatisticsTest, PlainTextWithGraphicsOff) {
  SetGraphics(h.D, false);
  h.D.Call.CreditSeconds = 150;  // two whole minutes back
  h.D.Call.BytesToday = 25600;
  StatisticsCommand(h.D);
  EXPECT_EQ(h.Sent(),
            "\r\n\r\n"
            "Pelko (tm) File Transfer Door, Version 2.06\r\n"
            "Compiled on Mar. 20, 1988\r\n"
            "\r\n"
            "===( General Information )=============================================\r\n"
            "Date of last logon            : 12-21-26\r\n"
            "Time of last logon            : 18:30\r\n"
            "Time used last date on        : 42 minutes\r\n"
            "Conference Registration       : 12       \r\n"
            "Last DIR scan                 : 261220\r\n"
            "Security Level                : 20\r\n"
            "Files Uploaded                : 3\r\n"
            "Files Downloaded              : 7\r\n"
            "\r\n"
            "===( This Call )=======================================================\r\n"
            "Time of Current Logon         : 09:50\r\n"
            "Time charged during This Call : 8 minutes\r\n"
            "Total time charged for Today  : 50 minutes\r\n"
            "Total bytes downloaded Today  :    25600\r\n"
            "Bytes still available for d/l :    74400\r\n"
            "Selected Transfer Protocol    : ZModem\r\n"
            "\r\n");
  EXPECT_EQ(h.D.Call.LineCount, 20);
}

// 900 seconds give back 15 minutes against 10 used, so the call stands at -5 and the day at 42 - 5
// = 37. The bytes left are 100000 - 150000 = -50000. Neither figure is held at zero, and the minus
// sign takes up one of the eight columns.
TEST_F(StatisticsTest, ColouredWithNegativeMinutesAndBytes) {
  SetGraphics(h.D, true);
  h.D.Call.CreditSeconds = 900;  // more given back than used
  h.D.Call.BytesToday = 150000;  // past the allowance
  h.D.Call.Protocol = TransferProtocol::kYmodemG;
  StatisticsCommand(h.D);
  // ANSI colour sequences: each resets with 0, then sets bold, a foreground and a black
  // background, so none depends on the colour before it.
  const std::string W = "\x1b[0;1;37;40m", Y = "\x1b[0;1;33;40m", G = "\x1b[0;1;32;40m",
                    C = "\x1b[0;1;36;40m";
  // Builds an expected line the way the screen does. White stands outside it, before the title and
  // the second heading only, and a lone green closes the screen.
  auto item = [&](const std::string& label, const std::string& value) {
    return Y + label + G + ": " + C + value + "\r\n";
  };
  EXPECT_EQ(h.Sent(),
            "\r\n\r\n" + W + "Pelko (tm) File Transfer Door, Version 2.06\r\n" +
                "Compiled on Mar. 20, 1988\r\n" + "\r\n" +
                "===( General Information )=============================================\r\n" +
                item("Date of last logon            ", "12-21-26") +
                item("Time of last logon            ", "18:30") +
                item("Time used last date on        ", "42 minutes") +
                item("Conference Registration       ", "12       ") +
                item("Last DIR scan                 ", "261220") +
                item("Security Level                ", "20") +
                item("Files Uploaded                ", "3") +
                item("Files Downloaded              ", "7") + "\r\n" + W +
                "===( This Call )=======================================================\r\n" +
                item("Time of Current Logon         ", "09:50") +
                item("Time charged during This Call ", "-5 minutes") +
                item("Total time charged for Today  ", "37 minutes") +
                item("Total bytes downloaded Today  ", "  150000") +
                item("Bytes still available for d/l ", "  -50000") +
                item("Selected Transfer Protocol    ", "YModem-G") + G + "\r\n");
  EXPECT_EQ(h.D.Call.LineCount, 20);
}

// The value does not fit a signed 32-bit integer, where it would turn into -1, so the field and
// its conversion to text must both be wider or unsigned.
TEST_F(StatisticsTest, SecurityOfAllThirtyTwoBits) {
  SetGraphics(h.D, false);
  h.D.User.Security = 4294967295;  // USERS.SYS's largest
  StatisticsCommand(h.D);
  EXPECT_NE(h.Sent().find("Security Level                : 4294967295\r\n"), std::string::npos);
}

// The cases sit on either side of each step: 89 and 90 seconds round to 1 and 2 minutes, and 119
// and 120 seconds of credit take off 1 and 2. The last gives 0 - 1 = -1, showing that the result
// may fall below zero.
TEST(MinutesThisCall, RoundsTheTimeUsedAndTruncatesTheCredit) {
  struct Case {
    int seconds_on;
    double credit;
    int want;
  } cases[] = {{89, 0, 1}, {90, 0, 2}, {600, 119, 9}, {600, 120, 8}, {0, 61, -1}};
  for (const Case& c : cases) {
    // A new harness for each case, so no time or credit carries over from the one before.
    DoorHarness h(DoorHarness::NoBoard{});
    // The clock stands at 10:00:00, so the logon is placed that many seconds before it.
    h.D.Exchange.LogonSeconds = 10 * 3600 - c.seconds_on;
    h.D.Call.CreditSeconds = c.credit;
    EXPECT_EQ(MinutesThisCall(h.D), c.want) << c.seconds_on << " " << c.credit;
  }
}

}  // namespace
}  // namespace pelko
