// The check of a resume's sender, fed the bytes lrz and lrzsz's sz send.
#include "resume_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pelko_dsz::FindHeader;
using pelko_dsz::HexHeader;
using pelko_dsz::ResumeCheck;
using pelko_dsz::ResumeVerdict;
using pelko_dsz::ZHeader;
using namespace std::chrono_literals;

constexpr int kZrinit = 1, kZrpos = 9, kZcrc = 13;

// sz's answer to a ZCRC request, as it sent it: a 32-bit binary header
// whose type byte (13) goes unescaped.
const std::string kSzCrcAnswer(
    "*\x18"
    "C\r/\xf3\xc1\xdd+\t\xe2[",
    12);
constexpr uint32_t kSzCrc = 0xddc1f32f;

TEST(ResumeCheck, FindsTheHeadersBothSidesSend) {
  const struct {
    const char* Trace;
    std::string Bytes;
    int Type;  // -1: none whole
    uint32_t Position;
  } cases[] = {
      {"lrz's hex header", "rz\r" + HexHeader(kZrpos, 123456), kZrpos, 123456},
      {"sz's 32-bit binary header", "xx" + kSzCrcAnswer, kZcrc, kSzCrc},
      {"a 16-bit binary header with escapes",
       // type 13 at position 0x18 0x11 0x00 0xff: ZDLE, XON and 0xff escaped
       std::string("*\x18"
                   "A\x0d\x18X\x18Q\x00\x18m",
                   11) +
           std::string("\xd5\xbd", 2),
       kZcrc, 0xff001118},
      {"a header cut short", HexHeader(kZrpos, 5).substr(0, 10), -1, 0},
      {"a damaged check value",
       "**\x18"
       "B0900000005ffff\r\x8a",
       -1, 0},
      {"text without a header", "Sending: NEW1.ZIP\r\n", -1, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Trace);
    size_t keep = 0;
    const std::optional<ZHeader> h = FindHeader(k.Bytes, 0, &keep);
    if (k.Type < 0) {
      EXPECT_FALSE(h.has_value());
      continue;
    }
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->Type, k.Type);
    EXPECT_EQ(h->Position, k.Position);
  }
  // A header cut short is kept whole for the next read, from its ZPAD.
  const std::string cut = "abc" + HexHeader(kZrpos, 5).substr(1, 9);
  size_t keep = 0;
  EXPECT_FALSE(FindHeader(cut, 0, &keep).has_value());
  EXPECT_EQ(keep, 3u);
}

// lrz continues a held part of 1000 bytes; what the sender answers
// decides whether lrz's "go on from 1000" ever reaches it.
TEST(ResumeCheck, LetsLrzGoOnOnlyFromTheSameFile) {
  const auto t0 = pelko_dsz::Clock::now();
  const struct {
    const char* Trace;
    std::string Answer;  // from the sender after the request; empty: none
    ResumeVerdict Verdict;
  } cases[] = {
      {"the same beginning", kSzCrcAnswer, ResumeVerdict::kSame},
      {"another beginning", HexHeader(kZcrc, 0x12345678), ResumeVerdict::kDifferent},
      {"no answer", "", ResumeVerdict::kUnanswered},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Trace);
    uint32_t asked = 0;
    ResumeCheck check(
        1000,
        [&](uint32_t n, uint32_t* crc) {
          asked = n;
          *crc = kSzCrc;
          return true;
        },
        10s);
    const std::string rinit = HexHeader(kZrinit, 0);
    EXPECT_EQ(check.FromReceiver(rinit, t0).ToSender, rinit);
    EXPECT_EQ(check.FromSender("file header").ToReceiver, "file header");
    const std::string go_on = HexHeader(kZrpos, 1000);
    pelko_dsz::RelayOut out = check.FromReceiver(go_on, t0);
    EXPECT_EQ(out.ToSender, HexHeader(kZcrc, 1000));
    ASSERT_TRUE(check.Deadline().has_value());
    EXPECT_TRUE(check.FromReceiver(go_on, t0 + 1s).ToSender.empty());  // lrz asking again
    out = k.Answer.empty() ? check.Tick(t0 + 11s) : check.FromSender(k.Answer + "data");
    EXPECT_EQ(check.Verdict(), k.Verdict);
    if (k.Verdict == ResumeVerdict::kSame) {
      EXPECT_EQ(asked, 1000u);
      EXPECT_EQ(out.ToSender, go_on + go_on);
      EXPECT_EQ(out.ToReceiver, "data");
      EXPECT_EQ(check.FromSender("more").ToReceiver, "more");
    } else {
      EXPECT_TRUE(check.Refused());
      EXPECT_EQ(out.ToSender.substr(0, 8), std::string(8, '\x18'));
      EXPECT_TRUE(out.ToReceiver.empty());
      EXPECT_TRUE(check.FromSender("data").ToReceiver.empty());
    }
  }
}

// Only lrz's answer at the held part's end is checked: a fresh file's
// start or a retry elsewhere passes at once, and a sender that cancels
// while asked reaches lrz.
TEST(ResumeCheck, LeavesOtherPositionsAndASendersCancelAlone) {
  const auto t0 = pelko_dsz::Clock::now();
  ResumeCheck check(
      1000, [](uint32_t, uint32_t*) { return true; }, 10s);
  for (uint32_t pos : {0u, 999u, 4096u}) {
    const std::string h = HexHeader(kZrpos, pos);
    EXPECT_EQ(check.FromReceiver(h, t0).ToSender, h);
  }
  EXPECT_FALSE(check.Deadline().has_value());
  check.FromReceiver(HexHeader(kZrpos, 1000), t0);
  const std::string cancel(8, '\x18');
  EXPECT_EQ(check.FromSender(cancel).ToReceiver, cancel);
  EXPECT_FALSE(check.Refused());
}

}  // namespace
