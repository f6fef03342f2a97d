// The three decoders share one bit reader (bits are taken from the low end
// of each byte first) and one 8 KB window of what has been written, which
// reads as zeros before the member's first byte, as PKZIP's own did. Each
// step decodes one code into a small queue that Read drains, so no step
// holds more than one LZW string or one match.
#include "archive/zip_legacy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace pelko {

namespace {

// The farthest distance the decoders can ask for is 8192 (implode with 7 low bits: 63 * 128 + 127
// + 1), so a match finds its source still in the ring, at the farthest in the very slot about to
// be overwritten.
constexpr uint32_t kWindow = 8192;
constexpr int kMaxCodes = 8192;  // shrink's 13-bit codes
constexpr int kSpecial = 256;    // shrink's escape code

// A Shannon-Fano tree of implode: up to 256 values with code lengths 1-16.
// Codes are given from the longest length up, so within one length they
// follow each other; a code is found by its length and its distance from the
// lowest code of that length.
struct SfTree {
  int N = 0;
  std::array<uint16_t, 256> Order{};  // values, shortest length first
  std::array<int, 17> First{};        // index in Order of a length's first value
  std::array<int, 17> Count{};
  std::array<uint32_t, 17> Lowest{};  // the lowest 16-bit code of a length
};

}  // namespace

// State holds the tables of all three methods side by side, though a decoder uses one set.
// Everything a step needs later stays here, so Read can stop between any two steps.
struct ZipLegacyDecoder::State {
  uint16_t Method = 0, Flags = 0;
  uint64_t Length = 0, Produced = 0;
  Pull In;
  std::array<uint8_t, 4096> InBuf{};
  size_t InPos = 0, InLen = 0;
  // Overrun stays set once bits past the packed end were asked for. Those bits read as zeros, so
  // the decoding loops run on and the flag is looked at afterwards.
  bool InEnd = false, Overrun = false, Started = false, Done = false;
  uint32_t BitBuf = 0;
  int BitCount = 0;
  std::array<uint8_t, kWindow> Window{};
  std::vector<uint8_t> Queue;
  size_t QueueAt = 0;
  std::string Why;

  // shrink
  int CodeSize = 9, Prev = -1, NextFree = kSpecial + 1;
  std::array<int16_t, kMaxCodes> Prefix{};
  std::array<uint8_t, kMaxCodes> Suffix{};
  std::array<bool, kMaxCodes> InUse{};
  // Filled from its end downwards, because following prefixes gives a string's last byte first.
  std::array<uint8_t, kMaxCodes> Stack{};

  // reduce
  std::array<uint8_t, 256> FollowerCount{};
  std::array<std::array<uint8_t, 32>, 256> Followers{};
  uint8_t Last = 0;
  // RState says what the next decoded byte is: 0 plain, 1 the one after 144, 2 an extra length
  // byte, 3 the low part of a distance.
  int RState = 0, RLen = 0, RV = 0;

  // implode
  SfTree Lit, Len, Dist;

  // End of input and a read error both give -1; only Why tells them apart. InEnd keeps the source
  // from being pulled again after either.
  int NextByte() {
    if (InPos == InLen) {
      if (InEnd) return -1;
      const long n = In(InBuf.data(), InBuf.size());
      if (n <= 0) {
        InEnd = true;
        if (n < 0) Why = "it could not be read";
        return -1;
      }
      InLen = static_cast<size_t>(n);
      InPos = 0;
    }
    return InBuf[InPos++];
  }

  // The widest request is 13 bits, so at most 12 + 8 = 20 bits are ever held and the 32-bit buffer
  // cannot overflow.
  uint32_t Bits(int n) {
    while (BitCount < n) {
      int b = NextByte();
      if (b < 0) {
        Overrun = true;
        b = 0;
      }
      BitBuf |= static_cast<uint32_t>(b) << BitCount;
      BitCount += 8;
    }
    const uint32_t v = BitBuf & ((1u << n) - 1);
    BitBuf >>= n;
    BitCount -= n;
    return v;
  }

  // Bytes past Length are dropped, so a string or match that crosses the member's end is cut
  // there.
  void Emit(uint8_t b) {
    if (Produced >= Length) return;
    Window[Produced % kWindow] = b;
    Queue.push_back(b);
    ++Produced;
  }

  // Copying goes byte by byte because a match may overlap its own output: distance 1 and length 5
  // repeat the last byte five times. Emit moves Produced on, which moves the source along with it.
  void CopyBack(uint32_t dist, uint32_t len) {
    for (uint32_t k = 0; k < len && Produced < Length; ++k) {
      Emit(dist > Produced ? 0 : Window[(Produced - dist) % kWindow]);
    }
  }

  bool Fail(const char* why) {
    Why = why;
    return false;
  }

  // --- shrink ---

  // The string of code onto Stack's end; its length, or 0 when the code
  // leads nowhere sound.
  int Expand(int code, int* first) {
    int at = kMaxCodes;
    while (code > kSpecial) {
      // A damaged table can hold a chain that loops back on itself; it runs down to the bottom of
      // Stack and is refused instead of being followed forever.
      if (at == 0 || !InUse[static_cast<size_t>(code)]) return 0;
      Stack[static_cast<size_t>(--at)] = Suffix[static_cast<size_t>(code)];
      code = Prefix[static_cast<size_t>(code)];
    }
    if (at == 0 || code == kSpecial) return 0;
    Stack[static_cast<size_t>(--at)] = static_cast<uint8_t>(code);
    *first = code;
    return kMaxCodes - at;
  }

  // Frees every code no other code continues; the last code read keeps
  // its place, since the next one adds to it.
  void PartialClear() {
    // Parents are all marked before anything is freed, so one clearing takes only the ends of
    // chains. If 258 continues 257 and nothing continues 258, then 258 goes and 257 stays until a
    // later clearing, unless 258 is Prev.
    std::array<bool, kMaxCodes> parent{};
    for (int c = kSpecial + 1; c < kMaxCodes; ++c) {
      if (InUse[static_cast<size_t>(c)])
        parent[static_cast<size_t>(Prefix[static_cast<size_t>(c)])] = true;
    }
    if (Prev >= 0) parent[static_cast<size_t>(Prev)] = true;
    for (int c = kSpecial + 1; c < kMaxCodes; ++c) {
      if (!parent[static_cast<size_t>(c)]) InUse[static_cast<size_t>(c)] = false;
    }
    NextFree = kSpecial + 1;
    while (NextFree < kMaxCodes && InUse[static_cast<size_t>(NextFree)]) ++NextFree;
  }

  bool ShrinkStep() {
    const int code = static_cast<int>(Bits(CodeSize));
    // For shrink, running out of bits is taken as the end of the codes. Read then reports an error
    // if fewer than Length bytes came out.
    if (Overrun) {
      Done = true;
      return true;
    }
    if (code == kSpecial) {
      // The code after the escape has the current width too; a growth to a wider code counts from
      // the one after it.
      const uint32_t sub = Bits(CodeSize);
      if (Overrun) {
        Done = true;
        return true;
      }
      if (sub == 1) {
        if (CodeSize == 13) return Fail("its code size grows past 13 bits");
        ++CodeSize;
        return true;
      }
      if (sub == 2) {
        PartialClear();
        return true;
      }
      return Fail("it holds an unknown shrink code");
    }
    // The first code has no string before it, so it adds nothing to the table.
    if (Prev < 0) {
      if (code > 255) return Fail("it starts with a code that is not a byte");
      Emit(static_cast<uint8_t>(code));
      Prev = code;
      return true;
    }
    int first = 0;
    int n = 0;
    int at = 0;
    if (code < kSpecial || InUse[static_cast<size_t>(code)]) {
      n = Expand(code, &first);
      at = kMaxCodes - n;
    } else {
      // A code not yet defined: the previous string and its own first byte.
      n = Expand(Prev, &first);
      // A string that fills Stack has no room for the extra byte, so it is refused.
      if (n == kMaxCodes) n = 0;
      at = kMaxCodes - n;
      if (n > 0) {
        // With "AB" as the previous string, A and B move down one place and A goes last, giving
        // "ABA".
        std::memmove(&Stack[static_cast<size_t>(at - 1)], &Stack[static_cast<size_t>(at)],
                     static_cast<size_t>(n));
        --at;
        Stack[kMaxCodes - 1] = static_cast<uint8_t>(first);
        ++n;
      }
    }
    if (n == 0) return Fail("it holds a code that means nothing");
    // The new entry is the previous string plus the first byte of this one. A full table takes no
    // more entries, but decoding goes on with those it has.
    if (NextFree < kMaxCodes) {
      Prefix[static_cast<size_t>(NextFree)] = static_cast<int16_t>(Prev);
      Suffix[static_cast<size_t>(NextFree)] = static_cast<uint8_t>(first);
      InUse[static_cast<size_t>(NextFree)] = true;
      while (NextFree < kMaxCodes && InUse[static_cast<size_t>(NextFree)]) ++NextFree;
    }
    for (int k = 0; k < n; ++k) Emit(Stack[static_cast<size_t>(at + k)]);
    Prev = code;
    return true;
  }

  // --- reduce ---

  bool ReduceStart() {
    // The sets come before the data, from byte 255 down to 0. A 6-bit count can say up to 63, but
    // a set has room for 32.
    for (int j = 255; j >= 0; --j) {
      const uint32_t n = Bits(6);
      if (n > 32) return Fail("its follower sets are damaged");
      FollowerCount[static_cast<size_t>(j)] = static_cast<uint8_t>(n);
      for (uint32_t k = 0; k < n; ++k)
        Followers[static_cast<size_t>(j)][k] = static_cast<uint8_t>(Bits(8));
    }
    return true;
  }

  bool ReduceStep() {
    const int factor = Method - 1;
    const uint32_t n = FollowerCount[Last];
    uint32_t c = 0;
    // After a byte with no followers there is no flag bit to read; the order of this test keeps
    // the bits aligned.
    if (n == 0 || Bits(1) == 1) {
      c = Bits(8);
    } else {
      // The index takes the fewest bits that can number n followers, but at least one. Five
      // followers take 3 bits, so 5 to 7 can be read and must be refused.
      int width = 1;
      while ((1u << width) < n) ++width;
      const uint32_t i = Bits(width);
      if (i >= n) return Fail("it points past a follower set");
      c = Followers[Last][i];
    }
    // Length and distance bytes count as the last byte too, since follower sets work on the stream
    // before matches are expanded.
    Last = static_cast<uint8_t>(c);
    const int mask = (1 << (8 - factor)) - 1;
    switch (RState) {
      case 0:
        if (c == 144) {
          RState = 1;
        } else {
          Emit(static_cast<uint8_t>(c));
        }
        break;
      case 1:
        if (c == 0) {
          Emit(144);
          RState = 0;
        } else {
          RV = static_cast<int>(c);
          // A length field of all ones means another byte is to be added to it.
          RLen = RV & mask;
          RState = RLen == mask ? 2 : 3;
        }
        break;
      case 2:
        RLen += static_cast<int>(c);
        RState = 3;
        break;
      default: {
        // For method 3 (factor 2), RV 69 and then c 10 give length 5 + 3 = 8 and distance 256 + 10
        // + 1 = 267.
        const auto dist =
            static_cast<uint32_t>(((RV >> (8 - factor)) << 8) + static_cast<int>(c) + 1);
        CopyBack(dist, static_cast<uint32_t>(RLen + 3));
        RState = 0;
        break;
      }
    }
    return true;
  }

  // --- implode ---

  bool ReadTree(SfTree* t, int values) {
    std::array<uint8_t, 256> len{};
    const uint32_t bytes = Bits(8) + 1;
    int n = 0;
    for (uint32_t k = 0; k < bytes; ++k) {
      const uint32_t b = Bits(8);
      // Each byte describes a run of values: 0x23 means three values with codes 4 bits long.
      const int l = static_cast<int>(b & 15) + 1;
      const int count = static_cast<int>(b >> 4) + 1;
      // Checked before the run is written, so len is never filled past values.
      if (n + count > values) return Fail("its code trees are damaged");
      for (int i = 0; i < count; ++i) len[static_cast<size_t>(n++)] = static_cast<uint8_t>(l);
    }
    if (n != values || Overrun) return Fail("its code trees are damaged");
    t->N = values;
    int at = 0;
    for (int l = 1; l <= 16; ++l) {
      t->First[static_cast<size_t>(l)] = at;
      for (int v = 0; v < values; ++v) {
        if (len[static_cast<size_t>(v)] == l)
          t->Order[static_cast<size_t>(at++)] = static_cast<uint16_t>(v);
      }
      t->Count[static_cast<size_t>(l)] = at - t->First[static_cast<size_t>(l)];
    }
    // Codes from the last value (the longest) back to the first.
    uint32_t code = 0, step = 0;
    int last = 0;
    for (int i = values - 1; i >= 0; --i) {
      // The step added is that of the code before, even where the length changes. Lengths 1, 2, 2
      // give value 2 the code 0x0000, value 1 0x4000 and value 0 0x8000, that is 00, 01 and 1.
      code += step;
      const int l = len[t->Order[static_cast<size_t>(i)]];
      if (l != last) {
        last = l;
        step = 1u << (16 - l);
        t->Lowest[static_cast<size_t>(l)] = code;
      }
    }
    return true;
  }

  // The next value of tree t; -1 when the bits match no code.
  int Decode(const SfTree& t) {
    uint32_t c = 0;
    for (int l = 1; l <= 16; ++l) {
      // Codes come highest bit first, so they are read one bit at a time and shifted up to compare
      // with the 16-bit codes in Lowest.
      c = (c << 1) | Bits(1);
      const int count = t.Count[static_cast<size_t>(l)];
      if (count == 0) continue;
      const uint32_t v = c << (16 - l);
      const uint32_t low = t.Lowest[static_cast<size_t>(l)];
      if (v < low) continue;
      const uint32_t k = (v - low) >> (16 - l);
      if (k < static_cast<uint32_t>(count)) {
        // The lowest code belongs to the last value of its length, so k counts backwards. In the
        // tree with lengths 1, 2, 2, the bits 01 give k = 1 and so value 1.
        return t.Order[static_cast<size_t>(t.First[static_cast<size_t>(l)] + count - 1) - k];
      }
    }
    return -1;
  }

  bool ImplodeStart() {
    // The trees lie in the order literal, length, distance, and the literal tree is there only
    // when flag bit 4 is set.
    if ((Flags & 4) && !ReadTree(&Lit, 256)) return false;
    return ReadTree(&Len, 64) && ReadTree(&Dist, 64);
  }

  bool ImplodeStep() {
    const bool literals = (Flags & 4) != 0;
    if (Bits(1) == 1) {
      const int c = literals ? Decode(Lit) : static_cast<int>(Bits(8));
      if (c < 0) return Fail("it holds a code its trees do not have");
      Emit(static_cast<uint8_t>(c));
      return true;
    }
    const int lowBits = (Flags & 2) ? 7 : 6;
    // The reading order is fixed: low distance bits, distance code, length code, then the extra
    // length byte. With 7 low bits, hi 2 and low 5 give distance 262.
    const uint32_t low = Bits(lowBits);
    const int hi = Decode(Dist);
    int len = Decode(Len);
    if (hi < 0 || len < 0) return Fail("it holds a code its trees do not have");
    if (len == 63) len += static_cast<int>(Bits(8));
    len += literals ? 3 : 2;
    CopyBack(((static_cast<uint32_t>(hi) << lowBits) | low) + 1, static_cast<uint32_t>(len));
    return true;
  }

  bool Step() {
    // Tables are read at the first step and not in the constructor, so damage in them comes out as
    // an error of Read.
    if (!Started) {
      Started = true;
      if (Method >= 2 && Method <= 5 && !ReduceStart()) return false;
      if (Method == 6 && !ImplodeStart()) return false;
    }
    if (Method == 1) return ShrinkStep();
    if (Method == 6) return ImplodeStep();
    return ReduceStep();
  }
};

bool ZipLegacyMethod(uint16_t method) {
  return method >= 1 && method <= 6;
}

// The inversion on entry undoes the one on exit, so a returned value can be passed back in to go
// on with the next block.
uint32_t ZipCrc32(uint32_t crc, const uint8_t* p, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

ZipLegacyDecoder::ZipLegacyDecoder(uint16_t method, uint16_t flags, uint64_t length, Pull pull)
    : s_(std::make_unique<State>()) {
  s_->Method = method;
  s_->Flags = flags;
  s_->Length = length;
  s_->In = std::move(pull);
  // Single bytes are codes from the start. PartialClear begins above kSpecial and so never frees
  // them.
  for (size_t c = 0; c < 256; ++c) s_->InUse[c] = true;
}

// Defined here because unique_ptr needs the whole State type to delete it, and the header only
// declares it.
ZipLegacyDecoder::~ZipLegacyDecoder() = default;

long ZipLegacyDecoder::Read(uint8_t* buf, size_t cap, Error* why) {
  State& s = *s_;
  if (!ZipLegacyMethod(s.Method)) {
    *why = TextError("it is packed by a method this decoder does not know");
    return -1;
  }
  // A step runs only when the queue is drained, as clearing it would lose bytes not yet handed
  // out. A step may yield nothing, such as an escape code or half a match, hence the loop.
  while (s.QueueAt == s.Queue.size() && !s.Done && s.Produced < s.Length) {
    s.Queue.clear();
    s.QueueAt = 0;
    // Why is checked even after a good step, because a failed pull only shows up as zero bits
    // there.
    if (!s.Step() || !s.Why.empty()) {
      *why = TextError(s.Why.empty() ? "bad data" : s.Why);
      s.Done = true;
      return -1;
    }
    if (s.Overrun && s.Method != 1) {
      *why = TextError("its data ends early");
      s.Done = true;
      return -1;
    }
  }
  const size_t n = std::min(cap, s.Queue.size() - s.QueueAt);
  if (n > 0) std::memcpy(buf, s.Queue.data() + s.QueueAt, n);
  s.QueueAt += n;
  // Reached when shrink ran out of codes before Length. A member of length 0 takes no step and
  // returns 0 at once.
  if (n == 0 && s.Produced < s.Length) {
    *why = TextError("its data ends early");
    return -1;
  }
  return static_cast<long>(n);
}

}  // namespace pelko
