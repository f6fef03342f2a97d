// Fuzzes the ARC decoders on one member: the first byte picks the method
// (1 to 9; the top bits a size past the data and a short recorded length),
// the rest is the member's packed data. For methods 8 and 9 the
// result is checked against a plain, slow decoder written straight from the
// algorithm, since the door's one takes short cuts for speed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "archive/arc_decode.h"
#include "archive/arc_reader.h"
#include "fuzz_archive.h"

namespace {

// The dynamic crunch decoder without short cuts, from empty tables as the
// door's starts each member.
struct Reference {
  uint16_t Prefix[8192];
  uint8_t Suffix[8192];
  uint8_t Stack[8192];
  uint8_t Buf[16] = {};
  const uint8_t* In;
  size_t Have, Left, Pos = 0;
  int NBits = 9, MaxCode = 511, MaxBits, MaxMaxCode, FreeEnt = 257, ClearFlag = 0;
  int Offset = 0, Size = 0, RunState = 0;
  uint8_t RunLast = 0;
  bool Squashed, Failed = false, Cut = false;
  std::string Out;

  int Packed() {
    if (Left == 0) return -1;
    if (Pos == Have) {
      // The file ends inside the member: the length error.
      Left = 0;
      Cut = true;
      return -1;
    }
    --Left;
    return In[Pos++];
  }
  int Code() {
    if (ClearFlag > 0 || Offset >= Size || FreeEnt > MaxCode) {
      if (FreeEnt > MaxCode) {
        ++NBits;
        MaxCode = NBits == MaxBits ? MaxMaxCode : (1 << NBits) - 1;
      }
      if (ClearFlag > 0) {
        NBits = 9;
        MaxCode = 511;
        ClearFlag = 0;
      }
      int n = 0;
      for (int c; n < NBits && (c = Packed()) >= 0;) Buf[n++] = static_cast<uint8_t>(c);
      if (n == 0) return -1;
      Offset = 0;
      Size = n * 8 - (NBits - 1);
    }
    int code = 0;
    for (int k = 0; k < NBits; ++k)
      code |= ((Buf[(Offset + k) >> 3] >> ((Offset + k) & 7)) & 1) << k;
    Offset += NBits;
    return code;
  }
  void Put(uint8_t b) {
    if (Squashed) {
      Out += static_cast<char>(b);
    } else if (RunState == 0) {
      if (b == 0x90) {
        RunState = 1;
      } else {
        RunLast = b;
        Out += static_cast<char>(b);
      }
    } else {
      RunState = 0;
      if (b == 0) {
        Out += '\x90';
      } else {
        Out.append(b - 1, static_cast<char>(RunLast));
      }
    }
  }
  void Run() {
    MaxBits = Squashed ? 13 : 12;
    MaxMaxCode = 1 << MaxBits;
    if (!Squashed && Packed() != 12) {
      Failed = true;
      return;
    }
    for (int c = 0; c < 256; ++c) {
      Prefix[c] = 0;
      Suffix[c] = static_cast<uint8_t>(c);
    }
    int code = Code();
    if (code < 0) return;
    int oldCode = code, finalChar = code;
    Put(static_cast<uint8_t>(finalChar));
    while ((code = Code()) >= 0) {
      if (code == 256) {
        for (int c = 0; c < 256; ++c) Prefix[c] = 0;
        ClearFlag = 1;
        FreeEnt = 256;
        if ((code = Code()) < 0) break;
      }
      int inCode = code, sp = 0;
      if (code >= FreeEnt) {
        Stack[sp++] = static_cast<uint8_t>(finalChar);
        code = oldCode;
      }
      while (code >= 256) {
        if (sp == 8192) {
          Failed = true;
          return;
        }
        Stack[sp++] = Suffix[code];
        code = Prefix[code];
      }
      if (sp == 8192) {
        Failed = true;
        return;
      }
      finalChar = Suffix[code];
      Stack[sp++] = static_cast<uint8_t>(finalChar);
      while (sp > 0) Put(Stack[--sp]);
      if (FreeEnt < MaxMaxCode) {
        Prefix[FreeEnt] = static_cast<uint16_t>(oldCode);
        Suffix[FreeEnt] = static_cast<uint8_t>(finalChar);
        ++FreeEnt;
      }
      oldCode = inCode;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelko;
  if (size == 0) return 0;
  static auto st = std::make_unique<ArcState>();  // reused, as in the door
  FuzzArchive archive(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  ArcIo& io = archive.Io;
  std::string out;
  st->Out.Write = [&](const uint8_t* p, size_t n, Pager&) {
    out.append(reinterpret_cast<const char*>(p), n);
  };
  std::memcpy(st->Header.Name, "FUZZ.TXT", 9);
  st->Header.Size = static_cast<int32_t>(size - 1);
  // Now and then a size past the end of the data, so that the member is
  // cut short, and a recorded length the data may decode past.
  if (data[0] & 0x80) st->Header.Size += 64;
  st->Header.Length = (data[0] & 0x40) ? static_cast<int32_t>(size) : INT32_MAX;
  st->ArcMethod = static_cast<uint8_t>(1 + (data[0] & 0x3F) % 9);
  const uint8_t method = st->ArcMethod;
  static auto ref = std::make_unique<Reference>();
  Pager pager;
  st->ArcFailed = false;
  try {
    ArcDecodeMember(*st, io, pager);
  } catch (const FuzzFatalStop&) {
  }
  if (method >= 8) {
    Reference& r = *ref;
    r = Reference{};
    r.In = data + 1;
    r.Have = size - 1;
    r.Left = static_cast<size_t>(st->Header.Size);
    r.Squashed = method == 9;
    r.Run();
    const size_t length = static_cast<size_t>(st->Header.Length);
    if (r.Out.size() >= length) {
      // The member ends at its recorded length; what the data would have
      // gone on to decode, an error included, is no part of it.
      if (out != r.Out.substr(0, length)) __builtin_trap();
    } else {
      // On a failure the door shows what it had decoded before the
      // message; the reference keeps it too.
      if ((r.Failed || r.Cut) != st->ArcFailed || r.Out != out) __builtin_trap();
    }
  }
  // Never more than the recorded length, whatever the method.
  if (out.size() > static_cast<size_t>(st->Header.Length)) __builtin_trap();
  return 0;
}
