// Fuzzes the PKZIP 1.x decoders (shrink, reduce, implode) on one member: the
// first byte picks the method (1 to 6 from its low bits; bit 6 the 8 KB
// window and bit 7 the literal tree of implode), the next two the unpacked
// length, the rest is the packed data. The decoder must never give more
// than the length, nor more than a read asks for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/zip_legacy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const auto method = static_cast<uint16_t>(1 + (data[0] & 0x3F) % 6);
  const auto flags = static_cast<uint16_t>(((data[0] & 0x40) ? 2 : 0) | ((data[0] & 0x80) ? 4 : 0));
  const uint64_t length = static_cast<uint64_t>(data[1] | (data[2] << 8)) * 4;
  const uint8_t* packed = data + 3;
  const size_t left = size - 3;
  size_t at = 0;
  pelko::ZipLegacyDecoder d(method, flags, length, [&](uint8_t* buf, size_t cap) -> long {
    // Short reads, as a library's may be.
    const size_t n = std::min({cap, left - at, size_t{7}});
    std::memcpy(buf, packed + at, n);
    at += n;
    return static_cast<long>(n);
  });
  uint8_t out[1000];
  uint64_t total = 0;
  pelko::Error why;
  for (;;) {
    const long n = d.Read(out, sizeof out, &why);
    if (n < 0) break;
    if (static_cast<size_t>(n) > sizeof out) __builtin_trap();
    total += static_cast<uint64_t>(n);
    if (total > length) __builtin_trap();
    if (n == 0) break;
  }
  return 0;
}
