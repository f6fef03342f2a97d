/*
 * Checks the text helpers against literal inputs and expected results. NextToken and StripNonStop
 * change the string passed in, so their tests also check what is left of it and reuse the same
 * variables from step to step. The other helpers are judged by their return values, two of them
 * through tables of cases.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// Takes s by value because NextToken eats it from the front; the loop ends once nothing is left,
// so a delimiter at the very end adds no empty token.
std::vector<std::string> Tokens(std::string s, bool upcase) {
  std::vector<std::string> out;
  while (!s.empty()) out.push_back(NextToken(s, upcase));
  return out;
}

// In "A ,B" the blank goes with the A, so the comma left in front closes an empty token before B.
TEST(NextToken, DelimitersBlanksAndTheOneCharacterAfterAToken) {
  std::string s = "  ,X";
  EXPECT_EQ(NextToken(s, false), "");
  EXPECT_EQ(s, "X");

  s = "ab;";
  EXPECT_EQ(NextToken(s, true), "AB");
  EXPECT_EQ(s, "");

  // Repeated commas give empty tokens, repeated blanks do not.
  EXPECT_EQ(Tokens("A ,B", false), (std::vector<std::string>{"A", "", "B"}));
  EXPECT_EQ(Tokens("a,,b", true), (std::vector<std::string>{"A", "", "B"}));
  EXPECT_EQ(Tokens("a   b\tc", false), (std::vector<std::string>{"a", "b", "c"}));

  s = "";
  EXPECT_EQ(NextToken(s, true), "");
}

TEST(StripNonStop, DropsNsAndRejoins) {
  Pager pager = Pager::NonStop();
  std::string s = "ns *.zip, *.arc";
  StripNonStop(s, pager);
  EXPECT_EQ(s, "*.ZIP *.ARC");
  EXPECT_FALSE(pager.Pause);

  s = "ns";
  StripNonStop(s, pager);
  EXPECT_EQ(s, "");
  EXPECT_FALSE(pager.Pause);

  s = "";
  // Cleared first, so that the check below proves an empty text turns pausing back on.
  pager.Pause = false;
  StripNonStop(s, pager);
  EXPECT_TRUE(pager.Pause);

  s = " 1 2 ";
  StripNonStop(s, pager);
  EXPECT_EQ(s, "1 2");
  EXPECT_TRUE(pager.Pause);
}

TEST(Formatting, TableOfCases) {
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(" "), "");
  EXPECT_EQ(Trim(" a b "), "a b");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");

  EXPECT_EQ(RepeatChar('*', 3), "***");
  EXPECT_EQ(RepeatChar('*', 0), "");
  EXPECT_EQ(RepeatChar('*', -4), "");
  EXPECT_EQ(RepeatChar('x', 300).size(), 255u);

  EXPECT_EQ(IntToStr(-5, 4), "  -5");
  EXPECT_EQ(IntToStr(12345, 2), "12345");
  EXPECT_EQ(IntToStr(7, 0), "7");

  // Halves go away from zero; rounding them to even would give 2 and -2.
  EXPECT_EQ(RealToStr(2.5, 0, 0), "3");
  EXPECT_EQ(RealToStr(-2.5, 0, 0), "-3");
  EXPECT_EQ(RealToStr(0.125, 6, 2), "  0.13");
  EXPECT_EQ(RealToStr(1234.5678, 0, 1), "1234.6");
  // A value that rounds to zero loses its minus sign.
  EXPECT_EQ(RealToStr(-0.001, 0, 1), "0.0");

  EXPECT_EQ(HexWord(0x0028), "0028");
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");

  EXPECT_EQ(UpperCase("abz{AZ}\x81"), "ABZ{AZ}\x81");
}

TEST(Formatting, FileNameColumnsAndParts) {
  // The name is right-aligned in 8 columns and the dot with its extension left-aligned in 4: A.B
  // gets 7 blanks in front and 2 behind.
  EXPECT_EQ(PadFileName("ABC.ZIP"), "     ABC.ZIP");
  EXPECT_EQ(PadFileName("README"), "  README    ");
  EXPECT_EQ(PadFileName("LONGNAME1.TXT"), "LONGNAME1.TXT");
  EXPECT_EQ(PadFileName("A.B"), "       A.B  ");

  EXPECT_EQ(DirectoryPart("NAME.ARC"), "");
  EXPECT_EQ(FileNamePart("C:\\DIR\\NAME.ARC"), "NAME.ARC");
  EXPECT_EQ(DirectoryPart("C:\\DIR\\NAME.ARC"), "C:\\DIR\\");
  EXPECT_EQ(FileNamePart("/srv/bbs/x.zip"), "x.zip");
  EXPECT_EQ(FileNamePart("A:X"), "X");
  EXPECT_EQ(DirectoryPart("A:X"), "A:");
}

// Name and extension are compared apart, split at the first dot, so README passes *.* with an
// empty extension.
TEST(MatchFileName, TableOfCases) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"readme.txt", "*.TXT", true},
      {"README", "*.*", true},
      {"README.", "README", true},
      {"A.B.C", "*.C", false},  // the extension is "B.C"
      {"ABC", "ABC?", false},
      {"ABC", "ABC?????", false},
      {"ABC", "ABC*", true},
      {"ABCDEF.ZIP", "A*F.Z?P", true},
      {"ABCDEF.ZIP", "A*G.ZIP", false},
      {"X.ZIP", "*", false},  // "*" has no extension, so only names without one
      {"X", "*", true},
      {"X.ZIP", "X", false},
      {"*.ZIP", "FOO.ZIP", true},  // wildcards may stand in either text
      {"", "", true},
      {"", "A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchFileName(c.name, c.pattern), c.match) << c.name << " vs " << c.pattern;
  }
}

// The final Q matches no A, so a matcher that tried all the ways to share 64 letters among 30
// stars would practically never finish.
TEST(MatchFileName, ManyStarsStayCheap) {
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*?";
  pattern += "Q";
  EXPECT_FALSE(MatchPart(std::string(64, 'A'), pattern));
}

// Failure reads as 0, the same as a real zero; 32768 gives 0 rather than wrapping to -32768.
TEST(TextToInt16, WholeTextSignedDecimal) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"42", 42},   {"-17", -17},  {"+9", 9},       {"32767", 32767}, {"-32768", -32768},
      {"32768", 0}, {"-32769", 0}, {"99999999", 0}, {"", 0},          {"-", 0},
      {"12a", 0},   {" 12", 0},    {"12 ", 0},      {"1.5", 0},       {"007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt16(c.text), c.value) << '"' << c.text << '"';
}

TEST(Cut, AtMostN) {
  EXPECT_EQ(Cut("abcdef", 3), "abc");
  EXPECT_EQ(Cut("ab", 3), "ab");
}

}  // namespace
}  // namespace pelko
