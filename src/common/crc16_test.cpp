/*
 * Checks the CRC against known values and across a block cut in two.
 */
#include "common/crc16.h"

#include <gtest/gtest.h>

#include <string>

namespace pelko {
namespace {

TEST(Crc16, MatchesTheArcAndLzhCheckValues) {
  EXPECT_EQ(Crc16(""), 0x0000);
  EXPECT_EQ(Crc16("123456789"), 0xBB3D);  // the CRC-16/ARC check value
  // Table entry 0 is 0, so leading zero bytes leave a CRC of 0.
  EXPECT_EQ(Crc16(std::string("\0", 1)), 0x0000);
  EXPECT_EQ(Crc16("A"), 0x30C0);
}

TEST(Crc16, GoesOnAcrossBlocks) {
  const std::string s = "The quick brown fox jumps over the lazy dog";
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint16_t whole = Crc16(s);
  // The first and last cuts leave one part empty.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{17}, s.size()}) {
    EXPECT_EQ(Crc16(Crc16(0, p, cut), p + cut, s.size() - cut), whole) << cut;
  }
}

}  // namespace
}  // namespace pelko
