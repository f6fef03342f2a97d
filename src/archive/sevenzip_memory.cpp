// A small reader of 7z's headers, only as far as the coders of each folder
// (the method ids and their properties). An encoded header (the usual kind,
// packed with LZMA) is unpacked with liblzma, within the same memory limit,
// to reach the members' coders. Every count and size is checked against
// what the bytes can hold before it is used.
#include "archive/sevenzip_memory.h"

#include <lzma.h>

#include <cstring>
#include <vector>

namespace pelko {

namespace {

constexpr uint64_t kMaxHeader = 16u << 20;

struct Bytes {
  const uint8_t* P;
  size_t N, At = 0;
  bool Bad = false;

  int Byte() {
    if (At >= N) {
      Bad = true;
      return 0;
    }
    return P[At++];
  }
  uint64_t Number() {
    const int first = Byte();
    uint64_t value = 0;
    int mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const uint64_t high = static_cast<uint64_t>(first & (mask - 1));
        return value | (high << (8 * i));
      }
      value |= static_cast<uint64_t>(Byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  void Skip(uint64_t n) {
    if (n > N - At) {
      Bad = true;
      At = N;
    } else {
      At += static_cast<size_t>(n);
    }
  }
};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct Coder {
  std::vector<uint8_t> Id, Props;
};

// The memory one coder declares.
uint64_t CoderMemory(const Coder& c) {
  static const uint8_t kLzma[] = {3, 1, 1}, kPpmd[] = {3, 4, 1};
  if (c.Id.size() == 3 && std::memcmp(c.Id.data(), kLzma, 3) == 0 && c.Props.size() >= 5) {
    return Le32(&c.Props[1]);
  }
  if (c.Id.size() == 1 && c.Id[0] == 0x21 && !c.Props.empty()) {
    const int p = c.Props[0] & 0x3F;
    if (p > 40) return UINT64_MAX;
    return p == 40 ? 0xFFFFFFFFull : (2ull | (p & 1)) << (p / 2 + 11);
  }
  if (c.Id.size() == 3 && std::memcmp(c.Id.data(), kPpmd, 3) == 0 && c.Props.size() >= 5) {
    return Le32(&c.Props[1]);
  }
  return 0;
}

// The folders of an unpack info (after its 0x0B), their coders, and the
// unpack sizes when asked; the most memory any coder declares.
struct Folders {
  std::vector<std::vector<Coder>> List;
  std::vector<uint64_t> UnpackSizes;
  uint64_t Memory = 0;
};

bool ReadFolders(Bytes& b, Folders* f) {
  const uint64_t count = b.Number();
  if (b.Bad || count > b.N || b.Byte() != 0) return false;  // external: not followed
  uint64_t outs = 0;
  for (uint64_t i = 0; i < count && !b.Bad; ++i) {
    const uint64_t coders = b.Number();
    if (coders == 0 || coders > 64) return false;
    std::vector<Coder> list;
    uint64_t inTotal = 0, outTotal = 0;
    for (uint64_t k = 0; k < coders && !b.Bad; ++k) {
      const int flags = b.Byte();
      Coder c;
      for (int n = 0; n < (flags & 0x0F); ++n) c.Id.push_back(static_cast<uint8_t>(b.Byte()));
      uint64_t ins = 1, os = 1;
      if (flags & 0x10) {
        ins = b.Number();
        os = b.Number();
        if (ins > 64 || os > 64) return false;
      }
      inTotal += ins;
      outTotal += os;
      if (flags & 0x20) {
        const uint64_t size = b.Number();
        if (size > b.N - std::min(b.N, b.At)) return false;
        for (uint64_t n = 0; n < size; ++n) c.Props.push_back(static_cast<uint8_t>(b.Byte()));
      }
      f->Memory = std::max(f->Memory, CoderMemory(c));
      list.push_back(std::move(c));
    }
    if (outTotal == 0 || inTotal + 1 < outTotal) return false;
    for (uint64_t k = 0; k + 1 < outTotal && !b.Bad; ++k) {
      b.Number();
      b.Number();
    }
    const uint64_t packed = inTotal - (outTotal - 1);
    if (packed > 1) {
      for (uint64_t k = 0; k < packed && !b.Bad; ++k) b.Number();
    }
    outs += outTotal;
    f->List.push_back(std::move(list));
  }
  if (b.Byte() != 0x0C) return false;
  for (uint64_t k = 0; k < outs && !b.Bad; ++k) f->UnpackSizes.push_back(b.Number());
  return !b.Bad;
}

// Pack info (after its 0x06): the position and sizes of the packed streams.
bool ReadPackInfo(Bytes& b, uint64_t* pos, std::vector<uint64_t>* sizes) {
  *pos = b.Number();
  const uint64_t count = b.Number();
  if (b.Bad || count > b.N) return false;
  for (int id = b.Byte(); !b.Bad && id != 0; id = b.Byte()) {
    if (id == 0x09) {
      for (uint64_t k = 0; k < count && !b.Bad; ++k) sizes->push_back(b.Number());
    } else {
      b.Skip(b.Number());  // CRCs and other properties, with their sizes
    }
  }
  return !b.Bad;
}

// A streams info (pack info, unpack info, ...) up to the unpack info's
// folders. False when it cannot be followed.
bool ReadStreamsInfo(Bytes& b, uint64_t* packPos, std::vector<uint64_t>* packSizes, Folders* f) {
  int id = b.Byte();
  if (id == 0x06) {
    if (!ReadPackInfo(b, packPos, packSizes)) return false;
    id = b.Byte();
  }
  if (id != 0x07 || b.Byte() != 0x0B) return false;
  return ReadFolders(b, f);
}

lzma_ret UnpackLzma(const Coder& c, const uint8_t* in, size_t inSize, std::vector<uint8_t>* out) {
  lzma_filter filters[2];
  filters[0].id = c.Id.size() == 1 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
  filters[0].options = nullptr;
  filters[1].id = LZMA_VLI_UNKNOWN;
  if (lzma_properties_decode(&filters[0], nullptr, c.Props.data(), c.Props.size()) != LZMA_OK) {
    return LZMA_OPTIONS_ERROR;
  }
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_ret r = lzma_raw_decoder(&s, filters);
  free(filters[0].options);
  if (r != LZMA_OK) return r;
  s.next_in = in;
  s.avail_in = inSize;
  s.next_out = out->data();
  s.avail_out = out->size();
  r = lzma_code(&s, LZMA_FINISH);
  lzma_end(&s);
  return s.avail_out == 0 || r == LZMA_STREAM_END ? LZMA_OK : r;
}

}  // namespace

uint64_t SevenZipDecoderMemory(File& file) {
  uint8_t sig[32];
  Error err;
  static const uint8_t kSig[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  if (!file.Seek(0, &err) || file.Read(sig, 32, &err) != 32 || std::memcmp(sig, kSig, 6) != 0) {
    return 0;
  }
  const uint64_t offset = Le32(sig + 12) | (static_cast<uint64_t>(Le32(sig + 16)) << 32);
  const uint64_t size = Le32(sig + 20) | (static_cast<uint64_t>(Le32(sig + 24)) << 32);
  const int64_t fileSize = file.Size();
  if (size == 0 || size > kMaxHeader || offset > static_cast<uint64_t>(fileSize) ||
      32 + offset + size > static_cast<uint64_t>(fileSize)) {
    return 0;
  }
  std::vector<uint8_t> header(static_cast<size_t>(size));
  if (!file.Seek(static_cast<int64_t>(32 + offset), &err) ||
      file.Read(header.data(), header.size(), &err) != static_cast<long>(header.size())) {
    return 0;
  }
  Bytes b{header.data(), header.size()};
  const int kind = b.Byte();
  uint64_t packPos = 0;
  std::vector<uint64_t> packSizes;
  Folders f;
  if (kind == 0x17) {
    // An encoded header: its own coders first, then the header they unpack.
    if (!ReadStreamsInfo(b, &packPos, &packSizes, &f)) return 0;
    if (f.Memory > kDecoderMemoryLimit) return f.Memory;
    if (f.List.size() != 1 || f.List[0].size() != 1 || packSizes.size() != 1 ||
        f.UnpackSizes.size() != 1 || f.UnpackSizes[0] > kMaxHeader || packSizes[0] > kMaxHeader ||
        f.UnpackSizes[0] == 0 || packSizes[0] == 0 ||
        32 + packPos + packSizes[0] > static_cast<uint64_t>(fileSize)) {
      return 0;
    }
    const Coder& c = f.List[0][0];
    if (CoderMemory(c) == 0) return 0;  // not LZMA: left to libarchive
    std::vector<uint8_t> packed(static_cast<size_t>(packSizes[0]));
    if (!file.Seek(static_cast<int64_t>(32 + packPos), &err) ||
        file.Read(packed.data(), packed.size(), &err) != static_cast<long>(packed.size())) {
      return 0;
    }
    std::vector<uint8_t> plain(static_cast<size_t>(f.UnpackSizes[0]));
    if (UnpackLzma(c, packed.data(), packed.size(), &plain) != LZMA_OK) return 0;
    header = std::move(plain);
    b = Bytes{header.data(), header.size()};
    if (b.Byte() != 0x01) return 0;
  } else if (kind != 0x01) {
    return 0;
  }
  // A plain header: archive properties, additional streams, then the main
  // streams whose folders hold the members' coders.
  int id = b.Byte();
  if (id == 0x02) {
    for (int p = b.Byte(); !b.Bad && p != 0; p = b.Byte()) b.Skip(b.Number());
    id = b.Byte();
  }
  if (id == 0x03) return 0;  // additional streams: not followed
  if (id != 0x04) return 0;
  Folders main;
  packSizes.clear();
  if (!ReadStreamsInfo(b, &packPos, &packSizes, &main)) return main.Memory;
  return main.Memory;
}

}  // namespace pelko
