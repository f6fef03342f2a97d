// Caller output: the exact bytes of the pause prompts, paging, and display
// files, on a remote line whose caller is scripted.
#include "console/output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "call/logoff.h"
#include "console/date_time.h"
#include "console/input.h"
#include "testing/door_harness.h"
#include "testing/memory_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

// Calls the output routines on a remote line and compares the bytes sent, down to the blanks that
// erase a prompt. Answers are scripted before the call under test, since the prompts wait in
// InputLine until one arrives. Take advances seen_, so each check sees only the bytes of the steps
// since the last Take.
class OutputTest : public ::testing::Test {
 protected:
  OutputTest() : h(DoorHarness::NoBoard{}) { h.OpenRemoteLine(); }
  // The bytes sent since the last call.
  std::string Take() {
    std::string all = h.Sent();
    // Sent gives the whole log: with 30 bytes seen and 42 sent, the last 12 are fresh.
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }
  DoorHarness h;
  size_t seen_ = 0;
};

TEST_F(OutputTest, MorePromptAnswersAndErase) {
  // Answers are read in upper case and their first two characters decide: NSX is non-stop, NO is
  // stop, and Q matches nothing and so continues.
  struct Case {
    std::string typed;
    MoreAnswer want;
  } cases[] = {{"\r", MoreAnswer::kContinue},    {"y\r", MoreAnswer::kContinue},
               {"ns\r", MoreAnswer::kNonStop},   {"NSX\r", MoreAnswer::kNonStop},
               {"no\r", MoreAnswer::kStop},      {"n\r", MoreAnswer::kStop},
               {"yes\r", MoreAnswer::kContinue}, {"q\r", MoreAnswer::kContinue}};
  for (const Case& c : cases) {
    h.CallerTypes({c.typed});
    // Starts above 0 so that the check below shows the prompt itself clearing the count.
    h.D.Call.LineCount = 5;
    EXPECT_EQ(MorePrompt(h.D), c.want) << c.typed;
    EXPECT_EQ(h.D.Call.LineCount, 0);
    // Enter is not echoed here, as MorePrompt asks for no line end. For "ns" the erase is 2 + 61 =
    // 63 blanks.
    const std::string echo = c.typed.substr(0, c.typed.size() - 1);
    EXPECT_EQ(Take(),
              "More: (Y), (N), (NS)? " + echo + "\r" + std::string(echo.size() + 61, ' ') + "\r")
        << c.typed;
  }
}

TEST_F(OutputTest, PressReturnErasesWithTwentyFourBlanksMore) {
  h.CallerTypes({"ab\r"});
  PressReturn(h.D);
  // The prompt is 24 characters long and the answer 2, so 26 blanks cover both.
  EXPECT_EQ(Take(),
            "Press RETURN to continue" + std::string("ab") + "\r" + std::string(26, ' ') + "\r");
}

TEST_F(OutputTest, AskYesNo) {
  // The answer is not trimmed, so a blank before the y makes it a No, while an empty answer is a
  // Yes.
  struct Case {
    std::string typed;
    bool want;
  } cases[] = {{"\r", true},   {"y\r", true},  {"yes\r", true},
               {"n\r", false}, {"x\r", false}, {" y\r", false}};
  for (const Case& c : cases) {
    h.CallerTypes({c.typed});
    EXPECT_EQ(AskYesNo(h.D), c.want) << c.typed;
    EXPECT_EQ(Take(), "(Y/N, <cr>=Y)? " + c.typed.substr(0, c.typed.size() - 1) + "\r\n");
  }
}

TEST_F(OutputTest, PagingStopsAfterTwentyThreeCountedLines) {
  Pager pager;
  h.CallerTypes({"ns\r"});
  int lines = 0;
  while (pager.GoOn && lines < 60) {
    PrintPaged(h.D, "line " + std::to_string(++lines), pager);
    if (lines == 22) {
      EXPECT_THAT(Take(), Not(HasSubstr("More:")));
    }
  }
  const std::string sent = Take();
  // The prompt comes right after line 23; NS lets the rest run on.
  EXPECT_EQ(sent.find("line 23\r\nMore: (Y), (N), (NS)? "), 0u) << sent.substr(0, 60);
  EXPECT_FALSE(pager.Pause);
  EXPECT_TRUE(pager.GoOn);
  EXPECT_EQ(lines, 60);
}

TEST_F(OutputTest, PagingAnsweredNoStopsTheListing) {
  Pager pager;
  h.CallerTypes({"n\r"});
  int lines = 0;
  while (pager.GoOn && lines < 60) {
    ++lines;
    PrintPaged(h.D, "x", pager);
  }
  EXPECT_EQ(lines, 23);
}

TEST_F(OutputTest, BellReachesTheScreenOnlyWithTheAlarmOn) {
  Print(h.D, "\a");
  EXPECT_EQ(Take(), "\a");
  EXPECT_EQ(h.Term.Bells, 0);
  h.D.Exchange.CallerAlarmOn = true;
  Print(h.D, "\a");
  EXPECT_EQ(Take(), "\a");
  EXPECT_EQ(h.Term.Bells, 1);
}

TEST_F(OutputTest, CallerHoldingOutputPastThreeMinutesIsTimedOut) {
  h.D.Board.CallerLogDir = h.Root.string() + "/";
  h.D.Board.CallerLogName = "CALLER";
  h.CallerTypes({"\x13"});  // Ctrl-S
  h.Idle(1);
  ComService(h.D.Com);
  const int64_t start = h.Clock.MonotonicMs();
  Print(h.D, std::string(300, 'x'));
  EXPECT_TRUE(h.D.Call.WatchdogTripped);
  EXPECT_TRUE(h.D.Call.WaitStart.has_value());
  const int64_t held = h.Clock.MonotonicMs() - start;
  EXPECT_GT(held, 180 * 1000);
  EXPECT_LT(held, 182 * 1000);
  LogoffMessages(h.D);
  EXPECT_TRUE(h.D.Call.LoggedOff);
  // The hold is lifted for the last words.
  EXPECT_THAT(h.Sent(), HasSubstr("\a\a\aKeyboard Timeout!\r\nAutomatic Logoff Completed ..."));
}

// A caller on a UTF-8 terminal: the door's text goes out in UTF-8, with the
// colour sequences as they are, while the local screen keeps code page 437;
// what the caller types in UTF-8 comes back as code page 437.
TEST_F(OutputTest, AUtf8CallerGetsUtf8AndTypesCodePage437) {
  h.D.Call.Charset = CallerCharset::kUtf8;
  Print(h.D, "\x1b[1;33m\xda\xc4\xbf caf\x82 \xb0\x01\x7f\r\n");
  EXPECT_EQ(Take(), "\x1b[1;33m\u250c\u2500\u2510 caf\u00e9 \u2591\x01\x7f\r\n");
  EXPECT_EQ(LocalRowText(h.D.Screen, 1).substr(0, 8), "\xda\xc4\xbf caf\x82");

  struct Case {
    std::string typed, want, echo;
  } cases[] = {
      {"Ren\xc3\xa9\r", "REN\x82", "Ren\u00e9"},
      // No code page 437 form, or one that is a control code: '?'.
      {"\xe2\x82\xac\xe2\x98\xba\r", "??", "??"},
      // A broken or overlong sequence is dropped, the byte after it kept.
      {"a\xc3x\xc0\xaf\r", "AX", "ax"},
      {"\xf0\x9f\x98\x80!\r", "?!", "?!"},
  };
  for (const Case& c : cases) {
    h.CallerTypes({c.typed});
    EXPECT_EQ(InputLine(h.D, {.MaxLength = 20, .NewLine = false}), c.want) << c.typed;
    EXPECT_EQ(Take(), c.echo) << c.typed;
  }
}

TEST_F(OutputTest, ACodePage437CallerGetsTheBytesThemselves) {
  Print(h.D, "\xda\xc4\xbf caf\x82");
  EXPECT_EQ(Take(), "\xda\xc4\xbf caf\x82");
}

TEST_F(OutputTest, TheCallersScreenLengthSetsThePage) {
  struct Case {
    int rows, page;
  } cases[] = {{0, 23}, {50, 49}, {20, 19}, {1, 1}};
  for (const Case& c : cases) {
    h.D.Call.ScreenRows = static_cast<int16_t>(c.rows);
    EXPECT_EQ(PageLength(h.D), c.page) << c.rows;
  }
  h.D.Call.ScreenRows = 20;
  h.D.Call.LineCount = 0;
  h.CallerTypes({"n\r"});
  Pager pager;
  int shown = 0;
  while (pager.GoOn && shown < 100) {
    PrintPaged(h.D, "line", pager);
    ++shown;
  }
  EXPECT_EQ(shown, 19);
}

// A display file is shown whole whatever stopped the listing before it, and
// the door's reader keeps no hold on the file once it is shown.
TEST_F(OutputTest, ADisplayFileStartsAfreshAndLetsItsFileGo) {
  Pager pager = Pager::NonStop();
  pager.GoOn = false;  // the caller stopped an earlier listing
  {
    MemoryFile f("one\r\ntwo\r\n");
    DisplayFile(h.D, &f, pager);
  }
  EXPECT_EQ(Take(), "\r\none\r\ntwo\r\n");
  EXPECT_TRUE(pager.GoOn);
  EXPECT_FALSE(pager.Pause);
  EXPECT_EQ(h.D.Rdr.ReaderFile, nullptr);
  EXPECT_EQ(ReaderGetByte(h.D.Rdr), 0);
}

TEST_F(OutputTest, TheCharsetComesFromTheSettingThenTheCallersTerminal) {
  struct Case {
    std::string setting, type, lang;
    CallerCharset want;
  } cases[] = {
      {"", "XTERM-256COLOR", "", CallerCharset::kUtf8},
      {"", "tmux-256color", "", CallerCharset::kUtf8},
      {"", "ANSI", "", CallerCharset::kCp437},
      {"", "SyncTERM", "en_US.UTF-8", CallerCharset::kUtf8},
      {"", "VT100", "", CallerCharset::kCp437},
      {"", "", "de_DE.utf8", CallerCharset::kUtf8},
      {"cp437", "XTERM", "C.UTF-8", CallerCharset::kCp437},
      {"UTF-8", "ANSI", "", CallerCharset::kUtf8},
      {"latin1", "LINUX", "", CallerCharset::kUtf8},
  };
  for (const Case& c : cases) {
    h.D.Call = CallState{};
    h.Progs.Env["PELKO_CHARSET"] = c.setting;
    ApplyCharsetSetting(h.D);
    ApplyCallerTerminal(h.D, c.type, 0, c.lang);
    EXPECT_EQ(h.D.Call.Charset, c.want) << c.setting << " " << c.type << " " << c.lang;
    EXPECT_EQ(h.D.Call.ScreenRows, 0);
  }
  ApplyCallerTerminal(h.D, "", 48);
  EXPECT_EQ(h.D.Call.ScreenRows, 48);
}

}  // namespace
}  // namespace pelko
