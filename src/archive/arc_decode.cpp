// The ARC decoders. Each draws packed bytes from ArcGetPacked and sends what
// it decodes to the member's sink; every table is a fixed array in ArcState
// and every index into one is bounded by its size, whatever the data holds.
#include "archive/arc_decode.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace pelko {

namespace {

constexpr uint8_t kRepeat = 0x90;
constexpr int kDynStackSize = 8192;
static_assert(sizeof(ArcState::DynCode) == 32, "one code, half a cache line");
constexpr int kCrunchStackSize = sizeof(ArcState::CrunchStack);
constexpr uint16_t kNone = 0xFFFF;

void Say(ArcIo& io, const std::string& text, Pager& pager) {
  if (io.PrintPaged) io.PrintPaged(text, pager);
}

/// Shows what was decoded so far, then the message; ends the member.
void Fail(ArcState& st, ArcIo& io, const std::string& text, Pager& pager) {
  ArcFlush(st, io, pager);
  Say(io, text, pager);
  pager.GoOn = false;
  st.ArcFailed = true;
  st.Out.Halt = true;
}

// Run expansion of n bytes into the sink. The state is kept in locals while
// the bytes go out, since stores to the byte buffer could alias it.
inline void RunBlock(ArcState& st, ArcIo& io, const uint8_t* p, size_t n, Pager& pager) {
  ArcSink& out = st.Out;
  int state = st.RunState;
  uint8_t last = st.RunLast;
  size_t count = out.Count;
  uint8_t* buf = out.Buf;
  bool halted = false;
  auto put_flush = [&] {
    out.Count = count;
    ArcFlush(st, io, pager);
    count = out.Count;
    halted = out.Halt;
  };
  auto put = [&](uint8_t b) {
    buf[count++] = b;
    if (count == kArcSinkSize) put_flush();
  };
  const uint8_t* e = p + n;
  while (p < e && !halted) {
    if (state == 0) {
      // Plain bytes up to the next marker go out in one move.
      const size_t avail = std::min<size_t>(static_cast<size_t>(e - p), kArcSinkSize - count);
      const auto* m = static_cast<const uint8_t*>(std::memchr(p, kRepeat, avail));
      const size_t k = m != nullptr ? static_cast<size_t>(m - p) : avail;
      if (k > 0) {
        std::memcpy(buf + count, p, k);
        count += k;
        p += k;
        last = p[-1];
      }
      if (count == kArcSinkSize) put_flush();
      if (m != nullptr && !halted) {
        state = 1;
        ++p;
      }
      continue;
    }
    const uint8_t b = *p++;
    state = 0;
    if (b == 0) {
      put(kRepeat);  // a literal 0x90, which does not start a run
    } else {
      // The byte before the marker was the first of the run.
      for (size_t run = b - 1u; run > 0 && !halted;) {
        const size_t k = std::min(run, kArcSinkSize - count);
        std::memset(buf + count, last, k);
        count += k;
        run -= k;
        if (count == kArcSinkSize) put_flush();
      }
    }
  }
  out.Count = count;
  st.RunState = state;
  st.RunLast = last;
}

inline void Run(ArcState& st, ArcIo& io, uint8_t b, Pager& pager) {
  RunBlock(st, io, &b, 1, pager);
}

// --- fixed 12-bit crunch -------------------------------------------------

void CrunchAdd(ArcState& st, uint16_t pred, uint8_t foll) {
  uint16_t h = CrunchHash(pred, foll, st.CrunchNewHash);
  if (st.CrunchTable[h].Used) {
    // Collisions go to the end of the chain and then to the first free entry
    // 101 places further on. Chains only ever point at newer entries, so the
    // walk ends; CodesLeft keeps one free entry in reach of the probe.
    uint16_t e = h;
    while (st.CrunchTable[e].Next != 0) e = st.CrunchTable[e].Next;
    uint16_t s = (e + 101) & 0xFFF;
    while (st.CrunchTable[s].Used) s = (s + 1) & 0xFFF;
    st.CrunchTable[e].Next = s;
    h = s;
  }
  st.CrunchTable[h] = CrunchEntry{true, 0, pred, foll};
}

// Two 12-bit codes are packed in three bytes, high bits first.
int CrunchGetCode(ArcState& st, ArcIo& io) {
  if (st.CodeHalf == kNone) {
    int a = ArcGetPacked(st, io);
    if (a < 0) return -1;
    int b = ArcGetPacked(st, io);
    if (b < 0) return -1;
    st.CodeHalf = static_cast<uint16_t>(b & 0x0F);
    return ((a << 4) & 0xFF0) + ((b >> 4) & 0x0F);
  }
  int c = ArcGetPacked(st, io);
  if (c < 0) return -1;
  int code = ((st.CodeHalf << 8) & 0xF00) + c;
  st.CodeHalf = kNone;
  return code;
}

void CrunchPush(ArcState& st, ArcIo& io, uint8_t b) {
  if (st.CrunchSp + 1 >= kCrunchStackSize) {
    ReaderFatal(*io.Rdr, "Stack overflow in VOSK procedure! \a\a\a\r\nPlease notify the Sysop.");
  }
  st.CrunchStack[st.CrunchSp++] = b;
}

// --- dynamic crunch --------------------------------------------------------

// The decoder's working state, held in locals while a member is decoded:
// every store into a byte table could otherwise alias ArcState's fields and
// force them back to memory.
struct DynRegs {
  int NBits, MaxCode, FreeEnt, ClearFlag, BufOffset, BufSize, OldCode, FinalChar;
};

DynRegs LoadRegs(ArcState& st) {
  if (st.FirstCall) {
    st.BufOffset = 0;
    st.BufSize = 0;
    st.FirstCall = false;
  }
  return {st.NBits,     st.MaxCode, st.FreeEnt, st.ClearFlag,
          st.BufOffset, st.BufSize, st.OldCode, st.FinalChar};
}

void SaveRegs(ArcState& st, const DynRegs& r) {
  st.NBits = r.NBits;
  st.MaxCode = r.MaxCode;
  st.FreeEnt = r.FreeEnt;
  st.ClearFlag = r.ClearFlag;
  st.BufOffset = r.BufOffset;
  st.BufSize = r.BufSize;
  st.OldCode = r.OldCode;
  st.FinalChar = r.FinalChar;
}

inline uint32_t Bytes3(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

[[gnu::always_inline]] inline int GetCode(ArcState& st, ArcIo& io, DynRegs& g) {
  uint8_t* buf = st.CodeBuf;
  if (g.ClearFlag > 0 || g.BufOffset >= g.BufSize || g.FreeEnt > g.MaxCode) {
    // A new group of NBits bytes (eight codes); a width change or a clear
    // drops what is left of the old one, as the encoder did.
    if (g.FreeEnt > g.MaxCode) {
      ++g.NBits;
      g.MaxCode = g.NBits == st.MaxBits ? st.MaxMaxCode : (1 << g.NBits) - 1;
    }
    if (g.ClearFlag > 0) {
      g.NBits = 9;
      g.MaxCode = 511;
      g.ClearFlag = 0;
    }
    int n = ArcGetPackedBytes(st, io, buf, g.NBits);
    if (n == 0) return -1;
    g.BufOffset = 0;
    g.BufSize = n * 8 - (g.NBits - 1);
  }
  // Least significant bit first: a code's at most 13 bits start within a
  // byte, so three bytes hold it. CodeBuf has room past the group's end.
  const int code = static_cast<int>((Bytes3(buf + (g.BufOffset >> 3)) >> (g.BufOffset & 7)) &
                                    ((1u << g.NBits) - 1));
  g.BufOffset += g.NBits;
  return code;
}

// The string just decoded goes into the table as the previous one plus
// its first byte.
inline void Enter(ArcState& st, DynRegs& g) {
  const int f = g.FreeEnt;
  if (f >= st.MaxMaxCode) return;
  const int old = g.OldCode;
  ArcState::DynCode& e = st.Dyn[f];
  const ArcState::DynCode& o = st.Dyn[old];
  const uint8_t ch = static_cast<uint8_t>(g.FinalChar);
  e.Prefix = static_cast<uint16_t>(old);
  e.Suffix = ch;
  const int oldLen = o.Length;
  e.Length = static_cast<uint16_t>(std::min(oldLen + 1, 0xFFFF));
  e.Sound = old < f && o.Sound && oldLen < ArcState::kDynShort;
  if (e.Sound) {
    std::memcpy(e.Str, o.Str, sizeof e.Str);
    e.Str[oldLen] = ch;
  }
  ++g.FreeEnt;
}

// A code's string is the whole string of the first code down its chain
// whose bytes the table keeps (every one of the first 256, and most
// others), then the bytes walked down to it, which go onto the top end of
// the stack. Only a code entered since the last clear keeps bytes that
// still match its chain. A code not yet defined is the string being
// defined by this very code: the previous one plus its own first byte.
struct DynString {
  const ArcState::DynCode* Head;  // its kept bytes begin the string
  int Sp;                         // the walked bytes: DynStack[Sp..8192)
};

// False when the string is longer than the stack (corrupt data can chain
// codes into a loop; a sound stream never holds a string this long).
[[gnu::always_inline]] inline bool Unwind(ArcState& st, DynRegs& g, int code, DynString* s) {
  const ArcState::DynCode* const dyn = st.Dyn;
  uint8_t* const stack = st.DynStack;
  const int defined = g.FreeEnt;
  int sp = kDynStackSize;
  if (code >= defined) {
    stack[--sp] = static_cast<uint8_t>(g.FinalChar);
    code = g.OldCode;
  }
  while (!(dyn[code].Sound && code < defined) && sp > 0) {
    stack[--sp] = dyn[code].Suffix;
    code = dyn[code].Prefix;
  }
  const ArcState::DynCode& head = dyn[code];
  if (!(head.Sound && code < defined) || head.Length > sp) return false;
  g.FinalChar = head.Str[0];
  s->Head = &head;
  s->Sp = sp;
  return true;
}

// Decodes into a block buffer: method 9's goes to the sink as it is,
// method 8's through run expansion a whole block at a time, so that
// neither stage waits on the other for every string.
template <bool kSquashed>
class DynBlock {
 public:
  DynBlock(ArcState& st, ArcIo& io, Pager& pager)
      : st_(st),
        io_(io),
        pager_(pager),
        block_(kSquashed ? st.Out.Buf : st.Unrun),
        count_(kSquashed ? st.Out.Count : 0) {}

  static constexpr size_t kMove = 32;

  bool Going() const { return !st_.Out.Halt && pager_.GoOn; }

  /// Room left before the block is sent on.
  size_t Room() const { return kArcSinkSize - count_; }

  void Flush() {
    if constexpr (kSquashed) {
      st_.Out.Count = count_;
      ArcFlush(st_, io_, pager_);
      count_ = st_.Out.Count;
    } else {
      RunBlock(st_, io_, block_, count_, pager_);
      count_ = 0;
    }
  }

  /// A string's kept bytes, moved whole (the block has room past its end).
  void PutHead(const ArcState::DynCode& head) {
    if (Room() < sizeof head.Str) Flush();
    std::memcpy(block_ + count_, head.Str, sizeof head.Str);
    count_ += head.Length;
    if (Room() == 0) Flush();
  }

  /// A decoded string: sent on whole when it fits what is left of the
  /// block, else after the block, a block at a time.
  void Put(const uint8_t* p, size_t n) {
    // Most strings are short: one fixed move, into the block's tail room
    // and from the stack's.
    if (n <= kMove && n <= Room()) {
      std::memcpy(block_ + count_, p, kMove);
      count_ += n;
      if (Room() == 0) Flush();
      return;
    }
    if (n > Room()) Flush();
    while (n > 0 && !st_.Out.Halt) {
      const size_t k = std::min(n, Room());
      std::memcpy(block_ + count_, p, k);
      count_ += k;
      p += k;
      n -= k;
      if (Room() == 0) Flush();
    }
  }

  /// The end of the member's data: method 9's block stays for the caller
  /// to send, method 8's is expanded now.
  void Finish() {
    if constexpr (kSquashed) {
      st_.Out.Count = count_;
    } else if (Going()) {
      RunBlock(st_, io_, block_, count_, pager_);
    }
  }

 private:
  ArcState& st_;
  ArcIo& io_;
  Pager& pager_;
  uint8_t* const block_;
  size_t count_;
};

// Reads codes to the member's end (or the caller's stop) and sends their
// strings on. A clear code empties the table; after it comes a code of the
// first 256.
template <bool kSquashed>
void DynLoop(ArcState& st, ArcIo& io, const std::string& name, Pager& pager) {
  DynRegs g = LoadRegs(st);
  DynBlock<kSquashed> out(st, io, pager);
  int code = GetCode(st, io, g);
  if (code < 0) {
    SaveRegs(st, g);
    return;
  }
  g.OldCode = g.FinalChar = code;
  uint8_t* const first = st.DynStack + kDynStackSize - 1;
  *first = static_cast<uint8_t>(code);
  out.Put(first, 1);
  // Room for a short string in the block before it is sent on.
  constexpr size_t kSlack = 32;
  while (out.Going()) {
    if (out.Room() <= kSlack) {
      out.Flush();
      if (st.Out.Halt) break;
    }
    code = GetCode(st, io, g);
    if (code < 0) break;
    if (code == 256) {
      for (int c = 0; c < 256; ++c) st.Dyn[c].Prefix = 0;
      g.ClearFlag = 1;
      g.FreeEnt = 256;
      code = GetCode(st, io, g);
      if (code < 0) break;
    }
    DynString str;
    if (!Unwind(st, g, code, &str)) {
      out.Flush();
      SaveRegs(st, g);
      Fail(st, io, "File (" + name + ") has an invalid code stream!", pager);
      return;
    }
    out.PutHead(*str.Head);
    if (str.Sp < kDynStackSize) {
      out.Put(st.DynStack + str.Sp, static_cast<size_t>(kDynStackSize - str.Sp));
    }
    Enter(st, g);
    g.OldCode = code;
  }
  out.Finish();
  SaveRegs(st, g);
}

}  // namespace

void ArcFlush(ArcState& st, ArcIo& io, Pager& pager) {
  ArcSink& out = st.Out;
  const size_t n =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(out.Count), out.Left));
  if (n > 0 && pager.GoOn && !out.Halt && out.Write) out.Write(out.Buf, n, pager);
  out.Left -= static_cast<int64_t>(n);
  out.Count = 0;
  if (out.Left <= 0 || !pager.GoOn || (io.WatchdogTripped && io.WatchdogTripped())) out.Halt = true;
}

void RunExpand(ArcState& st, ArcIo& io, uint8_t b, Pager& pager) {
  Run(st, io, b, pager);
}

void SqueezeReadTree(ArcState& st, ArcIo& io, const std::string& name, Pager& pager) {
  st.SqueezeBitPos = 99;
  auto bad = [&] { Fail(st, io, "File (" + name + ") has an invalid decode tree!", pager); };
  // The tree is part of the member's packed bytes; count it, so that the
  // bit stream cannot run on into the next entry.
  auto take = [&](int n) { st.PackedLeft = std::max<int64_t>(0, st.PackedLeft - n); };
  uint8_t raw[4];
  // A tree the file ends inside is no tree.
  auto read = [&](int n) {
    if (ArcBytesLeft(io) < n) {
      st.CutShort = true;
      st.PackedLeft = 0;
      st.Out.Halt = true;
      return false;
    }
    ReaderGetBytes(*io.Rdr, raw, n);
    take(n);
    return true;
  };
  if (!read(2)) return;
  int n = static_cast<int16_t>(raw[0] | raw[1] << 8);
  if (n < 0 || n > 256) {
    bad();
    return;
  }
  st.SqueezeTree[0][0] = st.SqueezeTree[0][1] = -257;  // an empty tree ends at once
  for (int i = 0; i < n; ++i) {
    if (!read(4)) return;
    for (int k = 0; k < 2; ++k) {
      int16_t child = static_cast<int16_t>(raw[2 * k] | raw[2 * k + 1] << 8);
      // A child must be a node that was read, or a byte value or the end.
      if (child >= n || child < -257) {
        bad();
        return;
      }
      st.SqueezeTree[i][k] = child;
    }
  }
}

int SqueezeDecode(ArcState& st, ArcIo& io) {
  int node = 0;
  while (node >= 0) {
    if (++st.SqueezeBitPos > 7) {
      int c = ArcGetPacked(st, io);
      if (c < 0) return -1;
      st.SqueezeByte = static_cast<unsigned>(c);
      st.SqueezeBitPos = 0;
    } else {
      st.SqueezeByte >>= 1;
    }
    node = st.SqueezeTree[node][st.SqueezeByte & 1];
  }
  int value = -(node + 1);
  return value == 256 ? -1 : value;
}

uint16_t CrunchHash(uint16_t pred, uint8_t foll, bool newHash) {
  uint16_t sum = static_cast<uint16_t>(pred + foll);
  if (newHash) return static_cast<uint16_t>(static_cast<uint16_t>(sum * 15073u) & 0xFFF);
  uint32_t x = sum | 0x0800u;
  return static_cast<uint16_t>(((x * x) >> 6) & 0xFFF);
}

void CrunchInit(ArcState& st, bool newHash) {
  st.CrunchNewHash = newHash;
  st.CrunchSp = 0;
  std::memset(st.CrunchTable, 0, sizeof st.CrunchTable);
  for (int c = 0; c < 256; ++c) CrunchAdd(st, kNone, static_cast<uint8_t>(c));
  st.CodeHalf = kNone;
  st.CodesLeft = 3840;
  st.FirstCode = true;
}

int CrunchGet(ArcState& st, ArcIo& io) {
  if (st.FirstCode) {
    st.FirstCode = false;
    int code = CrunchGetCode(st, io);
    if (code < 0) return -1;  // no data at all: an empty member
    st.OldCode = code;
    st.FinalChar = st.CrunchTable[code].Foll;
    return st.FinalChar;
  }
  if (st.CrunchSp == 0) {
    int code = CrunchGetCode(st, io);
    if (code < 0) return -1;
    int newCode = code;
    if (!st.CrunchTable[code].Used) {
      code = st.OldCode;
      CrunchPush(st, io, static_cast<uint8_t>(st.FinalChar));
    }
    while (st.CrunchTable[code].Pred != kNone) {
      CrunchPush(st, io, st.CrunchTable[code].Foll);
      code = st.CrunchTable[code].Pred & 0xFFF;
    }
    st.FinalChar = st.CrunchTable[code].Foll;
    CrunchPush(st, io, static_cast<uint8_t>(st.FinalChar));
    if (st.CodesLeft != 0) {
      CrunchAdd(st, static_cast<uint16_t>(st.OldCode), static_cast<uint8_t>(st.FinalChar));
      --st.CodesLeft;
    }
    st.OldCode = newCode;
  }
  return st.CrunchStack[--st.CrunchSp];
}

void DynDecode(ArcState& st, ArcIo& io, bool squashed, const std::string& name, Pager& pager) {
  st.MaxBits = squashed ? 13 : 12;
  if (st.FirstCall) {
    st.MaxMaxCode = 1 << st.MaxBits;
    // Corrupt data can reach entries not yet entered; they read as empty,
    // never as what an earlier member left.
    std::memset(st.Dyn, 0, sizeof st.Dyn);
  }
  if (!squashed) {
    // The archiver's largest code width comes first.
    int width = ArcGetPacked(st, io);
    if (width != 12) {
      ArcFlush(st, io, pager);
      Say(io, "", pager);
      Say(io,
          "File packed with " + IntToStr(width, 4) + " bits, I can only handle " + IntToStr(12, 4),
          pager);
      Say(io, "", pager);
      pager.GoOn = false;
      st.ArcFailed = true;
      st.Out.Halt = true;
      return;
    }
  }
  st.ClearFlag = 0;
  st.NBits = 9;
  st.MaxCode = 511;
  for (int c = 255; c >= 0; --c) {
    ArcState::DynCode& e = st.Dyn[c];
    e.Prefix = 0;
    e.Suffix = static_cast<uint8_t>(c);
    e.Length = 1;
    e.Sound = 1;
    e.Str[0] = static_cast<uint8_t>(c);
  }
  st.FreeEnt = 257;
  if (squashed) {
    DynLoop<true>(st, io, name, pager);
  } else {
    DynLoop<false>(st, io, name, pager);
  }
}

int DynGetCode(ArcState& st, ArcIo& io) {
  DynRegs g = LoadRegs(st);
  int code = GetCode(st, io, g);
  SaveRegs(st, g);
  return code;
}

void ArcDecodeMember(ArcState& st, ArcIo& io, Pager& pager) {
  st.RunState = 0;
  st.RunLast = 0;
  ArcStartMember(st, st.Header);
  st.FirstCall = true;
  std::memset(st.CodeBuf, 0, sizeof st.CodeBuf);
  st.Out.Count = 0;
  st.Out.Left = std::max<int32_t>(st.Header.Length, 0);
  st.Out.Halt = !pager.GoOn || (io.WatchdogTripped && io.WatchdogTripped());
  const uint8_t method = st.ArcMethod;
  auto go = [&] { return !st.Out.Halt && pager.GoOn; };
  switch (method) {
    case 1:
    case 2:
      for (int c; go() && (c = ArcGetPacked(st, io)) >= 0;) {
        ArcPutByte(st, io, static_cast<uint8_t>(c), pager);
      }
      break;
    case 3:
      for (int c; go() && (c = ArcGetPacked(st, io)) >= 0;) {
        Run(st, io, static_cast<uint8_t>(c), pager);
      }
      break;
    case 4:
      SqueezeReadTree(st, io, ArcMemberName(st.Header), pager);
      for (int c; go() && (c = SqueezeDecode(st, io)) >= 0;) {
        Run(st, io, static_cast<uint8_t>(c), pager);
      }
      break;
    case 5:
    case 6:
    case 7:
      CrunchInit(st, method == 7);
      for (int c; go() && (c = CrunchGet(st, io)) >= 0;) {
        if (method == 5) {
          ArcPutByte(st, io, static_cast<uint8_t>(c), pager);
        } else {
          Run(st, io, static_cast<uint8_t>(c), pager);
        }
      }
      break;
    case 8:
    case 9:
      if (go()) DynDecode(st, io, method == 9, ArcMemberName(st.Header), pager);
      break;
    default:
      break;
  }
  ArcFlush(st, io, pager);
  if (st.CutShort && pager.GoOn && !st.ArcFailed) {
    ArcLengthError(st, io, pager);
  } else if (st.PackedLeft > 0 && st.PackedLeft > ArcBytesLeft(io) && pager.GoOn && !st.ArcFailed) {
    // Its recorded length was reached, but its recorded size runs past the
    // end of the file.
    ArcLengthError(st, io, pager);
  } else if (st.PackedLeft > 0) {
    // The member ended before its packed bytes did (its recorded length
    // reached, or a squeeze end symbol): the next entry starts after them.
    ReaderSeek(*io.Rdr, static_cast<int32_t>(st.PackedLeft), SeekFrom::kNextByte);
    st.PackedLeft = 0;
  }
}

}  // namespace pelko
