// ARC archives as the door reads them: the member header, the member's packed
// bytes, and the state the decoders work in. The archive is read through the
// door's block reader; the ARC code reaches the rest of the door only through
// ArcIo, and ends the run through the reader's fatal hook, so it can be
// tested and fuzzed on bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "common/pager.h"
#include "common/reader.h"

namespace pelko {

/// What the ARC code needs from the door.
struct ArcIo {
  Reader* Rdr = nullptr;  // the archive, opened and filled by the command
  /// One paged line; may turn pager.Pause off or pager.GoOn false.
  std::function<void(const std::string& text, Pager& pager)> PrintPaged;
  /// Runs the watchdog check and tells whether it has tripped.
  std::function<bool()> WatchdogTripped;
  /// Runs the watchdogs and looks for the abort keys; true when the command
  /// is to stop. Called by work that shows nothing for a long time.
  std::function<bool()> Interrupted;
  /// Unpaged output, without and with a line end.
  std::function<void(const std::string&)> Print;
  std::function<void(const std::string&)> PrintLine;
  std::string SelectedArc;  // the archive's file name, for messages
  // The colour strings of the listing and the copy; empty with graphics off.
  std::string ColorWhite, ColorCyan, ColorGreen;
};

/// One member header as stored.
struct ArcHeader {
  char Name[13] = {};
  int32_t Size = 0;    // packed bytes after the header
  uint16_t Date = 0;   // DOS date
  uint16_t Time = 0;   // DOS time
  uint16_t Crc = 0;    // CRC-16 of the unpacked data
  int32_t Length = 0;  // unpacked length
};

/// Where decoded bytes go: gathered here and handed over a block at a time,
/// so a decoder pays one store per byte and one call per block.
constexpr size_t kArcSinkSize = 4096;
struct ArcSink {
  /// Takes the next decoded bytes; may turn pager.Pause off or pager.GoOn false.
  std::function<void(const uint8_t* data, size_t n, Pager& pager)> Write;
  uint8_t Buf[kArcSinkSize + 32];  // the tail lets short strings go in 32-byte moves
  size_t Count = 0;
  /// Bytes the member may still hand over: its recorded length. What the
  /// packed data holds beyond that is not part of the member.
  int64_t Left = 0;
  bool Halt = false;  // set when the member is to end (pager.GoOn, watchdog, length reached)
};

struct CrunchEntry {
  bool Used;
  uint16_t Next;  // next entry in the same hash chain, 0 = none
  uint16_t Pred;  // code of the prefix string, 0xFFFF = none
  uint8_t Foll;   // last byte of the string
};

/// Everything the reader and the decoders keep. One lives for the whole run
/// and is reused for every member, so decoding allocates nothing.
struct ArcState {
  ArcHeader Header;
  uint8_t ArcMethod = 0;
  uint8_t StoredMethod = 0;  // the method byte as stored (1 stays 1)
  int64_t PackedLeft = 0;
  bool ArcFailed = false;
  /// The file ended before the member's recorded size was used up.
  bool CutShort = false;

  // Run expansion.
  int RunState = 0;
  uint8_t RunLast = 0;

  // Squeeze: two children per node; >= 0 a node, < 0 the leaf -(child + 1).
  int16_t SqueezeTree[256][2] = {};
  int SqueezeBitPos = 99;
  unsigned SqueezeByte = 0;

  // Crunch with fixed 12-bit codes.
  CrunchEntry CrunchTable[4096] = {};
  uint8_t CrunchStack[4096] = {};
  int CrunchSp = 0;
  bool CrunchNewHash = false;
  int CodesLeft = 0;
  bool FirstCode = true;
  int OldCode = 0;
  int FinalChar = 0;
  uint16_t CodeHalf = 0xFFFF;

  // Dynamic crunch: one record per code, so that a code's string is one
  // cache line away. The decoding stack holds 8192 bytes and fills from its
  // top end down; the bytes above it let short strings be moved whole.
  struct DynCode {
    uint16_t Prefix;  // code of the string without its last byte
    uint8_t Suffix;   // the string's last byte
    /// Str holds the whole string: entered from a code already defined,
    /// so the copy equals the walk down the chain.
    uint8_t Sound;
    uint16_t Length;  // of the string as entered
    uint8_t Str[26];  // the string's first bytes
  };
  static constexpr int kDynShort = sizeof(DynCode::Str);
  alignas(64) DynCode Dyn[8192] = {};
  uint8_t DynStack[8192 + 32] = {};
  int MaxBits = 12;
  int NBits = 9;
  int MaxCode = 511;
  int MaxMaxCode = 4096;
  int FreeEnt = 257;
  int ClearFlag = 0;
  uint8_t CodeBuf[16] = {};  // 13 used; the tail keeps the bit reader inside
  int BufOffset = 0;
  int BufSize = 0;
  bool FirstCall = true;

  ArcSink Out;
  /// Method 8's output before run expansion, expanded a block at a time.
  uint8_t Unrun[kArcSinkSize + 32] = {};
};

/// The 8-character "Stowage" name of methods 1 to 9.
const char* ArcMethodName(uint8_t method);

/// Reads the next member header. False at the end of the archive or after an
/// error (reported through PrintPaged, ArcFailed set); pager.GoOn is false then.
bool ArcReadHeader(ArcState& st, ArcIo& io, ArcHeader& h, Pager& pager);
/// The name field up to its first NUL, at most 12 characters.
std::string ArcMemberName(const ArcHeader& h);
/// Makes the member's packed bytes available to ArcGetPacked.
void ArcStartMember(ArcState& st, const ArcHeader& h);
/// Moves the reader past the member's packed data to the next entry.
void ArcSkipMember(ArcIo& io, const ArcHeader& h);
/// Bytes of the archive from the reader's position to the end of the file.
int64_t ArcBytesLeft(ArcIo& io);
/// The message for an archive that ends before its headers say it does;
/// sets ArcFailed and ends the command's member loop.
void ArcLengthError(ArcState& st, ArcIo& io, Pager& pager);

/// Next packed byte of the member (0 to 255), or -1 when it has none left.
/// A member whose recorded size runs past the end of the file ends with
/// the file (CutShort set): bytes that are not there are never made up.
inline int ArcGetPacked(ArcState& st, ArcIo& io) {
  if (st.PackedLeft <= 0) return -1;
  if (io.Rdr->ReaderAtEnd) {
    st.CutShort = true;
    st.PackedLeft = 0;
    return -1;
  }
  --st.PackedLeft;
  return ReaderGetByte(*io.Rdr);
}

/// Up to n packed bytes into buf, as n calls of ArcGetPacked would give
/// them; returns how many there were.
inline int ArcGetPackedBytes(ArcState& st, ArcIo& io, uint8_t* buf, int n) {
  Reader& r = *io.Rdr;
  // Straight from the block when it holds more than n bytes: then no call
  // would have taken the block's last byte, and no refill is due.
  if (!r.ReaderAtEnd && st.PackedLeft >= n && r.ReaderCount - r.ReaderPos >= n) {
    std::memcpy(buf, r.ReaderBuffer + r.ReaderPos - 1, static_cast<size_t>(n));
    r.ReaderPos = static_cast<uint16_t>(r.ReaderPos + n);
    st.PackedLeft -= n;
    return n;
  }
  int got = 0;
  while (got < n) {
    int c = ArcGetPacked(st, io);
    if (c < 0) break;
    buf[got++] = static_cast<uint8_t>(c);
  }
  return got;
}

}  // namespace pelko
