#include "resume_check.h"

#include <zlib.h>

namespace pelko_dsz {

namespace {

constexpr char kZpad = '*';
constexpr char kZdle = 0x18;
constexpr int kZrpos = 9;
constexpr int kZcrc = 13;
// Headers and data are never this long; a sender that sends this much
// without answering is not answering.
constexpr size_t kMostHeld = 64 * 1024;
// ZModem's cancel: eight CANs end the session at the sender, the
// backspaces wipe them from a terminal that shows them.
const std::string kCancel = std::string(10, '\x18') + std::string(10, '\x08');

uint16_t Crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint32_t PositionOf(const uint8_t* h) {
  return h[1] | (h[2] << 8) | (h[3] << 16) | (static_cast<uint32_t>(h[4]) << 24);
}

// A hex header's 14 digits from at; -1 when not whole yet, 0 when these
// are not one, else 1 with the header filled in.
int ReadHex(std::string_view s, size_t at, ZHeader* h) {
  if (s.size() < at + 14) return -1;
  uint8_t b[7];
  for (int i = 0; i < 7; ++i) {
    const int hi = HexDigit(s[at + 2 * i]), lo = HexDigit(s[at + 2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (Crc16(b, 5) != (b[5] << 8 | b[6])) return 0;
  h->Type = b[0];
  h->Position = PositionOf(b);
  h->End = at + 14;
  return 1;
}

// A binary header's ZDLE-escaped bytes from at, with a 16-bit or a 32-bit
// check value; results as ReadHex's.
int ReadBinary(std::string_view s, size_t at, bool crc32, ZHeader* h) {
  const size_t want = crc32 ? 9 : 7;
  uint8_t b[9];
  size_t got = 0, i = at;
  while (got < want) {
    if (i >= s.size()) return -1;
    char c = s[i++];
    if (c == 0x11 || c == 0x13 || c == static_cast<char>(0x91) || c == static_cast<char>(0x93))
      continue;  // flow control a line may slip in
    if (c == kZdle) {
      if (i >= s.size()) return -1;
      c = s[i++];
      if (c == 'l') {
        c = 0x7f;
      } else if (c == 'm') {
        c = static_cast<char>(0xff);
      } else if ((c & 0x60) == 0x40) {
        c = static_cast<char>(c ^ 0x40);
      } else {
        return 0;
      }
    }
    b[got++] = static_cast<uint8_t>(c);
  }
  if (crc32) {
    if (Crc32(0, b, 5) != (b[5] | b[6] << 8 | b[7] << 16 | static_cast<uint32_t>(b[8]) << 24))
      return 0;
  } else if (Crc16(b, 5) != (b[5] << 8 | b[6])) {
    return 0;
  }
  h->Type = b[0];
  h->Position = PositionOf(b);
  h->End = i;
  return 1;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32_z(crc, p, n));
}

std::optional<ZHeader> FindHeader(std::string_view s, size_t from, size_t* keep_from) {
  size_t at = from;
  for (;;) {
    const size_t zdle = s.find(kZdle, at);
    if (zdle == std::string_view::npos) {
      // A last ZPAD may still be followed by the rest of a header.
      *keep_from = !s.empty() && s.size() > from && s.back() == kZpad ? s.size() - 1 : s.size();
      return std::nullopt;
    }
    if (zdle == 0 || s[zdle - 1] != kZpad) {
      at = zdle + 1;
      continue;
    }
    if (zdle + 1 >= s.size()) {
      *keep_from = zdle - 1;
      return std::nullopt;
    }
    ZHeader h;
    h.Begin = zdle - 1;
    while (h.Begin > from && s[h.Begin - 1] == kZpad) --h.Begin;
    const char kind = s[zdle + 1];
    int r = 0;
    if (kind == 'B') r = ReadHex(s, zdle + 2, &h);
    if (kind == 'A' || kind == 'C') r = ReadBinary(s, zdle + 2, kind == 'C', &h);
    if (r == 1) return h;
    if (r < 0) {
      *keep_from = h.Begin;
      return std::nullopt;
    }
    at = zdle + 1;
  }
}

std::string HexHeader(int type, uint32_t position) {
  const uint8_t b[5] = {static_cast<uint8_t>(type), static_cast<uint8_t>(position),
                        static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position >> 16),
                        static_cast<uint8_t>(position >> 24)};
  const uint16_t crc = Crc16(b, 5);
  static const char digits[] = "0123456789abcdef";
  std::string out =
      "**\x18"
      "B";
  for (uint8_t v :
       {b[0], b[1], b[2], b[3], b[4], static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}) {
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  out += "\r\x8a\x11";
  return out;
}

ResumeCheck::ResumeCheck(uint32_t held, PrefixCrc prefix_crc, std::chrono::milliseconds wait)
    : held_(held), prefix_crc_(std::move(prefix_crc)), wait_(wait) {}

std::optional<Clock::time_point> ResumeCheck::Deadline() const {
  if (state_ != State::kAsking) return std::nullopt;
  return deadline_;
}

RelayOut ResumeCheck::FromReceiver(std::string_view bytes, Clock::time_point now) {
  RelayOut out;
  switch (state_) {
    case State::kPassing:
      out.ToSender.assign(bytes);
      return out;
    case State::kRefused:
      return out;  // lrz's own cancel and farewell: the sender has had ours
    case State::kAsking:
      if (from_receiver_.size() < kMostHeld) from_receiver_.append(bytes);
      return out;
    case State::kWatching:
      break;
  }
  from_receiver_.append(bytes);
  size_t at = 0;
  for (;;) {
    size_t keep = from_receiver_.size();
    const std::optional<ZHeader> h = FindHeader(from_receiver_, at, &keep);
    if (!h) {
      out.ToSender += from_receiver_.substr(0, keep);
      from_receiver_.erase(0, keep);
      return out;
    }
    if (h->Type == kZrpos && h->Position == held_ && held_ > 0) {
      // lrz goes on from the end of the held part: the sender is asked
      // first whether its file has the same beginning. (Any other
      // position is a fresh file's start or a retry within one.)
      out.ToSender += from_receiver_.substr(0, h->Begin);
      from_receiver_.erase(0, h->Begin);
      out.ToSender += HexHeader(kZcrc, h->Position);
      state_ = State::kAsking;
      deadline_ = now + wait_;
      return out;
    }
    at = h->End;
  }
}

RelayOut ResumeCheck::FromSender(std::string_view bytes) {
  RelayOut out;
  if (state_ == State::kWatching || state_ == State::kPassing) {
    out.ToReceiver.assign(bytes);
    return out;
  }
  if (state_ == State::kRefused) return out;
  from_sender_.append(bytes);
  // A sender that gives up first: its cancel goes on to lrz, which ends.
  if (from_sender_.find(std::string(5, kZdle)) != std::string::npos) {
    state_ = State::kPassing;
    out.ToReceiver.swap(from_sender_);
    return out;
  }
  size_t at = 0;
  for (;;) {
    size_t keep = 0;
    const std::optional<ZHeader> h = FindHeader(from_sender_, at, &keep);
    if (!h) break;
    at = h->End;
    if (h->Type != kZcrc) continue;  // a repeated file header, say
    uint32_t mine = 0;
    if (!prefix_crc_(held_, &mine) || mine != h->Position) return Refuse(ResumeVerdict::kDifferent);
    verdict_ = ResumeVerdict::kSame;
    state_ = State::kPassing;
    out.ToSender.swap(from_receiver_);
    out.ToReceiver = from_sender_.substr(h->End);
    from_sender_.clear();
    return out;
  }
  if (from_sender_.size() > kMostHeld) return Refuse(ResumeVerdict::kUnanswered);
  return out;
}

RelayOut ResumeCheck::Tick(Clock::time_point now) {
  if (state_ == State::kAsking && now >= deadline_) return Refuse(ResumeVerdict::kUnanswered);
  return {};
}

RelayOut ResumeCheck::Refuse(ResumeVerdict why) {
  verdict_ = why;
  state_ = State::kRefused;
  from_receiver_.clear();
  from_sender_.clear();
  RelayOut out;
  out.ToSender = kCancel;
  return out;
}

}  // namespace pelko_dsz
