// A resume is only worth continuing when the sender's file begins with the
// bytes already held. lrz cannot tell: it continues any file of the same
// name from where the held part ends. So for a resume the bytes between
// lrz and the caller pass through this check. When lrz answers the
// sender's file header with a position past 0 (ZRPOS: "go on from here"),
// that answer is held back, and the sender is asked instead for the CRC-32
// of as many bytes of its file as the held part has (ZModem's ZCRC
// request, which senders answer with a ZCRC header of their own). The same
// CRC lets lrz's answer through; another, or none within the wait, ends
// the transfer with ZModem's cancel sequence before a byte of the other
// file is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko_dsz {

using Clock = std::chrono::steady_clock;

/// What the check found of the sender's file.
enum class ResumeVerdict {
  kOpen,        // not asked (yet): lrz has not continued a held part
  kSame,        // the sender's file begins with the held bytes
  kDifferent,   // its CRC is another
  kUnanswered,  // the sender gave no CRC within the wait
};

/// Bytes the relay passes on after a piece of input.
struct RelayOut {
  std::string ToSender;    // onto the caller's line
  std::string ToReceiver;  // to lrz
};

/// One ZModem header found in a byte stream.
struct ZHeader {
  int Type = -1;
  uint32_t Position = 0;  // ZP0..ZP3, least significant first
  size_t Begin = 0;       // offset of its ZPAD ZDLE
  size_t End = 0;         // offset just past it
};

/// The first whole header at or after from: hex ('B') or binary ('A', 'C'),
/// its check value correct. nullopt when none is whole yet; *keep_from is
/// then where a header might still begin (the bytes before it cannot be
/// part of one).
std::optional<ZHeader> FindHeader(std::string_view bytes, size_t from, size_t* keep_from);

/// A hex header of type and position, with its line end, as lrz sends one.
std::string HexHeader(int type, uint32_t position);

/// The CRC-32 of ZModem's 32-bit frames (the same as zlib's).
uint32_t Crc32(uint32_t crc, const uint8_t* p, size_t n);

class ResumeCheck {
 public:
  /// held: the size of the held part; prefix_crc gives the CRC-32 of its
  /// first n bytes, false when it does not have that many.
  using PrefixCrc = std::function<bool(uint32_t n, uint32_t* crc)>;
  ResumeCheck(uint32_t held, PrefixCrc prefix_crc, std::chrono::milliseconds wait);

  RelayOut FromReceiver(std::string_view bytes, Clock::time_point now);
  RelayOut FromSender(std::string_view bytes);
  /// Ends a wait that has run out.
  RelayOut Tick(Clock::time_point now);

  ResumeVerdict Verdict() const { return verdict_; }
  bool Refused() const {
    return verdict_ == ResumeVerdict::kDifferent || verdict_ == ResumeVerdict::kUnanswered;
  }
  /// When the wait for the sender's CRC runs out, while one runs.
  std::optional<Clock::time_point> Deadline() const;

 private:
  enum class State { kWatching, kAsking, kPassing, kRefused };
  RelayOut Refuse(ResumeVerdict why);

  uint32_t held_;
  PrefixCrc prefix_crc_;
  std::chrono::milliseconds wait_;
  State state_ = State::kWatching;
  ResumeVerdict verdict_ = ResumeVerdict::kOpen;
  std::string from_receiver_;  // held: a header in part, or all while asking
  std::string from_sender_;    // held while asking
  Clock::time_point deadline_{};
};

}  // namespace pelko_dsz
