/*
 * Checks the conversions between doubles and Microsoft binary format reals, both by exact bytes
 * and by round trips. Values that fit the kept fraction bits must come back unchanged; others must
 * come back smaller in magnitude, since the extra bits are cut off.
 */
#include "common/mbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace pelko {
namespace {

TEST(Mbf, SingleExamplesAndSign) {
  uint8_t b[4];
  RealToMbfSingle(1000, b);
  // 1000 is 1.953125 * 2^9: the exponent byte is 9 + 129 = 0x8A, and the top seven fraction bits
  // are 0.953125 * 128 = 122 = 0x7A.
  EXPECT_EQ(b[3], 0x8A);
  EXPECT_EQ(b[2], 0x7A);
  EXPECT_EQ(b[1], 0x00);
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(MbfSingleToReal(b), 1000.0);

  RealToMbfSingle(60, b);
  EXPECT_EQ(b[3], 0x86);
  EXPECT_EQ(b[2], 0x70);

  RealToMbfSingle(-60, b);
  // The sign takes the bit above those seven, so 0x70 becomes 0xF0.
  EXPECT_EQ(b[2], 0xF0);
  EXPECT_EQ(MbfSingleToReal(b), -60.0);

  RealToMbfSingle(0, b);
  EXPECT_EQ(b[0] | b[1] | b[2] | b[3], 0);
  // A zero exponent byte means zero, whatever the other bytes hold.
  const uint8_t zero_exp[4] = {0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(MbfSingleToReal(zero_exp), 0.0);
}

TEST(Mbf, SingleTruncatesInsteadOfRounding) {
  // 1 + 2^-23 - 2^-30: the bits below the 23rd are dropped, not rounded up.
  double v = 1.0 + std::ldexp(1.0, -23) - std::ldexp(1.0, -30);
  uint8_t b[4];
  RealToMbfSingle(v, b);
  EXPECT_EQ(MbfSingleToReal(b), 1.0);
  RealToMbfSingle(0.1, b);
  EXPECT_LE(MbfSingleToReal(b), 0.1);
  EXPECT_GT(MbfSingleToReal(b), 0.1 - std::ldexp(1.0, -26));
}

TEST(Mbf, DoubleKeepsThirtyNineBitsAndZeroesTheLowBytes) {
  uint8_t b[8];
  RealToMbfDouble(1000, b);
  EXPECT_EQ(b[7], 0x8A);
  EXPECT_EQ(b[6], 0x7A);
  EXPECT_EQ(MbfDoubleToReal(b), 1000.0);

  double v = 123456789.0 / 7.0;
  RealToMbfDouble(v, b);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
  double back = MbfDoubleToReal(b);
  EXPECT_LE(back, v);
  // The lowest kept bit is worth 2^(24 - 39), so truncation loses less than that.
  EXPECT_LT(v - back, std::ldexp(1.0, 24 - 39));  // v is about 2^24

  // Round trip is exact once truncated.
  uint8_t again[8];
  RealToMbfDouble(back, again);
  EXPECT_EQ(0, std::memcmp(b, again, 8));

  // Reading ignores bytes 0 and 1.
  b[0] = 0xFF;
  b[1] = 0xFF;
  EXPECT_EQ(MbfDoubleToReal(b), back);

  RealToMbfDouble(-2.5, b);
  EXPECT_EQ(b[6] & 0x80, 0x80);
  EXPECT_EQ(MbfDoubleToReal(b), -2.5);

  RealToMbfDouble(0, b);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], 0);
}

TEST(Mbf, SecondsOfADayRoundTrip) {
  // 1.5e9 is 5859375 * 2^8, which fits a single's 24 significant bits, so even the short format is
  // exact here.
  for (double v : {0.5, 1.0, 36000.0, 86399.0, 5400.0, 1.5e9}) {
    uint8_t s[4], d[8];
    RealToMbfSingle(v, s);
    RealToMbfDouble(v, d);
    EXPECT_EQ(MbfSingleToReal(s), v);
    EXPECT_EQ(MbfDoubleToReal(d), v);
  }
}

}  // namespace
}  // namespace pelko
