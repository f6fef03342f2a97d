// ARC archives as the door reads them: the member header, the member's packed
// bytes, and the state the decoders work in. The archive is read through the
// door's block reader; the ARC code reaches the rest of the door only through
// ArcIo, so it can be tested and fuzzed on bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/reader.h"

namespace pelko {

/// What the ARC code needs from the door.
struct ArcIo {
  Reader* Rdr = nullptr;  // the archive, opened and filled by the command
  /// One paged line; may turn pause off or goOn false.
  std::function<void(const std::string& text, bool& pause, bool& goOn)> PrintPaged;
  std::function<bool()> WatchdogTripped;
  /// Ends the door with a message; never returns.
  std::function<void(const std::string&)> Fatal;
  std::string SelectedArc;  // the archive's file name, for messages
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
  /// Takes the next decoded bytes; may turn pause off or goOn false.
  std::function<void(const uint8_t* data, size_t n, bool& pause, bool& goOn)> Write;
  uint8_t Buf[kArcSinkSize];
  size_t Count = 0;
  bool Halt = false;  // set when a block handed over ended the member (goOn or watchdog)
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
  int64_t PackedLeft = 0;
  bool ArcFailed = false;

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

  // Dynamic crunch; the stack fills from its top end down.
  uint16_t Prefix[8192] = {};
  uint8_t Suffix[8192] = {};
  uint8_t DynStack[8192] = {};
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
};

/// The 8-character "Stowage" name of methods 1 to 9.
const char* ArcMethodName(uint8_t method);

/// Reads the next member header. False at the end of the archive or after an
/// error (reported through PrintPaged, ArcFailed set); goOn is false then.
bool ArcReadHeader(ArcState& st, ArcIo& io, ArcHeader& h, bool& pause, bool& goOn);
/// The name field up to its first NUL, at most 12 characters.
std::string ArcMemberName(const ArcHeader& h);
/// Makes the member's packed bytes available to ArcGetPacked.
void ArcStartMember(ArcState& st, const ArcHeader& h);
/// Moves the reader past the member's packed data to the next entry.
void ArcSkipMember(ArcIo& io, const ArcHeader& h);

/// Next packed byte of the member (0 to 255), or -1 when it has none left.
/// Past the end of the file the reader yields 0, so a truncated member
/// reads as zeros up to its recorded size.
inline int ArcGetPacked(ArcState& st, ArcIo& io) {
  if (st.PackedLeft <= 0) return -1;
  --st.PackedLeft;
  return ReaderGetByte(*io.Rdr);
}

}  // namespace pelko
