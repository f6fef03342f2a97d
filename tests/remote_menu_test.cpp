// A remote call on a captured line: the exact bytes the caller receives for
// the greeting, the menu box and the prompt, in both graphics modes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/door_harness.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

// Expected box in code page 437 bytes, with no colour codes. The top line is 1 + 17 + 1 + 21 + 1 =
// 41 characters and the divider 1 + 17 + 1 + 21 + 1 + 22 + 1 = 64, so a change to a title's width
// must be carried into the rules above and below it.
const std::string kBoxPlain =
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\r\n"
    "\xB3 Pelko Main Menu \xB3 H)elp with commands \xB3\r\n"
    "\xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\r"
    "\n"
    "\xB3 U)pload a file       L)ocate a file       X)pert mode        \xB3\r\n"
    "\xB3 D)ownload a file     N)ew file scan       G)oodbye (Hang up) \xB3\r\n"
    "\xB3 T)ransfer Protocol   Z)ippy file scan     Q)uit Pelko        \xB3\r\n"
    "\xB3 F)ile & ARC submenu  V)iew Statistics     O)perator Page     \xB3\r\n"
    "\xB3 J)oin Conference     A)bandon Conference  M)ode (Graphics)   \xB3\r\n"
    "\xC0" +
    std::string(62, '\xC4') + "\xD9\r\n";

TEST(RemoteMenu, GreetingBoxAndPromptWithGraphicsOff) {
  DoorHarness h("--remote 2400 --reliable --graphics off");
  // The first RETURN answers the pause before the menu, and Q then leaves the door.
  h.CallerTypes({"\r", "q\r"});
  ASSERT_EQ(h.Run(), 0);
  ASSERT_NE(h.Caller, nullptr);
  const std::string& sent = h.Caller->Sent;
  const std::string greeting =
      "\r\nPelko (tm) File Transfer Door, Version 2.06\r\nCompiled on Mar. 20, 1988\r\n\r\n";
  // Compared from offset 0, so nothing may reach the caller ahead of the greeting.
  EXPECT_EQ(sent.substr(0, greeting.size()), greeting);
  const std::string reliable =
      "\r\nReliable Connection detected!\r\n"
      "YModem-G Protocol is available via the T)ransfer Protocol command.\r\n"
      "\r\n" +
      kBoxPlain + "(60 min. left) Main Board\r\nPelko Command? ";
  // Notice, box and prompt are matched as one string, so a stray byte between them fails too.
  EXPECT_THAT(sent, HasSubstr(reliable)) << sent;
  // The pause text is 24 characters long: CR, 24 spaces and CR wipe it and leave the cursor at
  // column one.
  EXPECT_THAT(sent, HasSubstr("Press RETURN to continue\r" + std::string(24, ' ') + "\r"));
  // Every box line is 41 or 64 characters between its line ends.
  for (size_t at = sent.find('\xDA'), n = 0; n < 9; ++n) {
    const size_t end = sent.find("\r\n", at);
    EXPECT_EQ(end - at, n < 2 ? 41u : 64u) << n;
    at = end + 2;
  }
  // Q closes the line but leaves the caller connected, unlike G, which hangs up.
  EXPECT_TRUE(h.Side.Closed);
  EXPECT_FALSE(h.Side.HungUp);
}

TEST(RemoteMenu, ColourStringsAroundTheBoxAndPrompt) {
  DoorHarness h("--remote 2400 --graphics on");
  h.CallerTypes({"\r", "q\r"});
  ASSERT_EQ(h.Run(), 0);
  const std::string& sent = h.Caller->Sent;
  // Bright colours: the first three are on blue for the box, the others on black for the text
  // around it.
  const std::string yob = "\x1B[0;1;33;44m", cob = "\x1B[0;1;36;44m", wob = "\x1B[0;1;37;44m",
                    yellow = "\x1B[0;1;33;40m", red = "\x1B[0;1;31;40m", green = "\x1B[0;1;32;40m";
  // The switch to yellow on black comes before the CR LF, so the blue background ends with the
  // box.
  EXPECT_THAT(sent, HasSubstr(yob + "\xB3" + wob + " Pelko Main Menu " + yob + "\xB3 H" + cob +
                              ")elp with commands " + yob + "\xB3" + yellow + "\r\n"));
  EXPECT_THAT(sent, HasSubstr(yob + "\xB3 U" + cob + ")pload a file       " + yob + "L" + cob +
                              ")ocate a file       " + yob + "X" + cob + ")pert mode        " +
                              yob + "\xB3" + yellow + "\r\n"));
  // Only the number of minutes is red, and green stays in force after the prompt.
  EXPECT_THAT(sent, HasSubstr(yellow + "(" + red + "60" + yellow + " min. left) Main Board\r\n" +
                              "Pelko Command? " + green));
  // Not error-corrected: no YModem-G line.
  EXPECT_THAT(sent, Not(HasSubstr("Reliable Connection detected!")));
}

TEST(RemoteMenu, SevenBitCallerIsToldTransfersAreOff) {
  DoorHarness h("--remote 2400 --reliable --graphics 7e");
  h.CallerTypes({"\r", "d\r", "q\r"});
  ASSERT_EQ(h.Run(), 0);
  const std::string& sent = h.Caller->Sent;
  EXPECT_THAT(sent,
              HasSubstr("\r\n7-E-1 Operation in Effect.  No file transfers available!\r\n\r\n"));
  // The line is started as reliable, yet the seven-bit setting wins and YModem-G is not offered.
  EXPECT_THAT(sent, Not(HasSubstr("Reliable Connection detected!")));
  const std::string log =
      ReadFileBytes(h.Files->Resolve(h.D.Board.CallerLogDir + h.D.Board.CallerLogName));
  EXPECT_THAT(log, HasSubstr("      7-E-1 Operation in Effect.  No file transfers available!\r\n"));
}

TEST(RemoteMenu, GoodbyeHangsUpAndBlanksTheExchangeFile) {
  DoorHarness h("--remote 2400");
  h.CallerTypes({"\r", "g\r"});
  ASSERT_EQ(h.Run(), 0);
  EXPECT_TRUE(h.Side.HungUp);
  const std::string sys = ReadFileBytes(h.Files->Resolve(h.D.Config.ExchangeFilePath));
  // Past its first 10 bytes the file must be exactly 118 spaces, which also fixes its size at 128
  // bytes.
  EXPECT_EQ(sys.substr(10), std::string(118, ' '));
  EXPECT_THAT(h.Caller->Sent, HasSubstr("Minutes used: 0\r\nThanks for calling, FIRST.\r\n"));
}

}  // namespace
}  // namespace pelko
