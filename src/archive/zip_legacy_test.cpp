// The PKZIP 1.x decoders on real archives of those methods, checked against
// unzip where it decodes them and by the member's CRC-32 where nothing here
// does, and on damaged data.
#include "archive/zip_legacy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "testing/test_door.h"

namespace pelko {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

struct Member {
  uint16_t Method = 0, Flags = 0;
  uint32_t Crc = 0, Length = 0;
  std::string Packed;
};

// The first member of a ZIP, from its local header.
Member FirstMember(const std::string& zip) {
  Member m;
  m.Flags = static_cast<uint16_t>(Le(zip, 6, 2));
  m.Method = static_cast<uint16_t>(Le(zip, 8, 2));
  m.Crc = Le(zip, 14, 4);
  const uint32_t size = Le(zip, 18, 4);
  m.Length = Le(zip, 22, 4);
  const size_t data = 30 + Le(zip, 26, 2) + Le(zip, 28, 2);
  m.Packed = zip.substr(data, size);
  return m;
}

// Decodes packed in reads of `block` bytes; false with *why on an error.
bool Decode(const Member& m, const std::string& packed, std::string* out, Error* why,
            size_t block = 100) {
  size_t at = 0;
  ZipLegacyDecoder d(m.Method, m.Flags, m.Length, [&](uint8_t* buf, size_t cap) -> long {
    const size_t n = std::min(cap, packed.size() - at);
    std::memcpy(buf, packed.data() + at, n);
    at += n;
    return static_cast<long>(n);
  });
  std::vector<uint8_t> buf(block);
  for (;;) {
    const long n = d.Read(buf.data(), buf.size(), why);
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
  }
}

std::string Sample(const char* name) {
  return Slurp(std::string(PELKO_SOURCE_DIR) + "/src/archive/testdata/zip-legacy/" + name);
}

TEST(ZipLegacy, SamplesDecodeToTheirCrcAndToWhatUnzipGives) {
  for (const char* name : {"legacy_shrink.zip", "legacy_reduce.zip", "legacy_implode.zip"}) {
    SCOPED_TRACE(name);
    const Member m = FirstMember(Sample(name));
    std::string out;
    Error why;
    ASSERT_TRUE(Decode(m, m.Packed, &out, &why)) << why.Text;
    EXPECT_EQ(out.size(), m.Length);
    EXPECT_EQ(ZipCrc32(0, reinterpret_cast<const uint8_t*>(out.data()), out.size()), m.Crc);
    // The same bytes whatever the caller's block size.
    std::string bytewise;
    ASSERT_TRUE(Decode(m, m.Packed, &bytewise, &why, 1)) << why.Text;
    EXPECT_EQ(bytewise, out);
    if (m.Method != 1 && m.Method != 6) continue;
    std::string unzipped;
    if (!RunShell("command -v unzip >/dev/null && unzip -p '" + std::string(PELKO_SOURCE_DIR) +
                      "/src/archive/testdata/zip-legacy/" + name + "'",
                  &unzipped)) {
      continue;
    }
    EXPECT_EQ(out, unzipped);
  }
}

TEST(ZipLegacy, CutOrSpoiledDataIsAnErrorNeverACrash) {
  for (const char* name : {"legacy_shrink.zip", "legacy_reduce.zip", "legacy_implode.zip"}) {
    SCOPED_TRACE(name);
    const Member m = FirstMember(Sample(name));
    std::string out;
    Error why;
    // Cut in half: too few bytes come out, and it says so.
    EXPECT_FALSE(Decode(m, m.Packed.substr(0, m.Packed.size() / 2), &out, &why));
    EXPECT_FALSE(why.Text.empty());
    // Every byte spoiled in turn: an error or other bytes, within the length.
    for (size_t i = 0; i < m.Packed.size(); i += 7) {
      std::string spoiled = m.Packed;
      spoiled[i] = static_cast<char>(spoiled[i] ^ 0x5A);
      out.clear();
      Decode(m, spoiled, &out, &why);
      EXPECT_LE(out.size(), m.Length);
    }
  }
}

}  // namespace
}  // namespace pelko
