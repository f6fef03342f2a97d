// Test helpers for the ARC code: a run over an archive in memory, a small
// archive writer with encoders for the methods the archiver here cannot
// make, and the external archivers used as oracles.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/arc_decode.h"
#include "archive/arc_reader.h"
#include "common/crc16.h"
#include "testing/memory_file.h"

namespace pelko::arctest {

using pelko::Crc16;

struct FatalCaught {
  std::string Message;
};

struct Member {
  std::string Name;
  std::string Bytes;  // decoded
  ArcHeader Header;
};

/// The ARC code over bytes in memory; lines and decoded bytes are kept.
struct ArcRun {
  explicit ArcRun(std::string archive, std::string arcName = "TEST.ARC")
      : file(std::move(archive)), st(std::make_unique<ArcState>()) {
    rdr.Fatal = [](const std::string& m) { throw FatalCaught{m}; };
    ReaderStart(rdr, &file, arcName);
    io.Rdr = &rdr;
    io.SelectedArc = arcName;
    io.PrintPaged = [this](const std::string& t, Pager&) { lines.push_back(t); };
    io.WatchdogTripped = [] { return false; };
    st->Out.Write = [this](const uint8_t* p, size_t n, Pager&) {
      out.append(reinterpret_cast<const char*>(p), n);
    };
  }
  /// Decodes every member, as the read command does.
  std::vector<Member> DecodeAll() {
    std::vector<Member> members;
    Pager pager;
    while (pager.GoOn && !rdr.ReaderAtEnd) {
      if (!ArcReadHeader(*st, io, st->Header, pager)) continue;
      out.clear();
      ArcDecodeMember(*st, io, pager);
      members.push_back({ArcMemberName(st->Header), out, st->Header});
    }
    return members;
  }
  /// Decodes a lone member of the given method from raw packed bytes.
  std::string DecodeRaw(uint8_t method, const std::string& name = "M") {
    std::memset(st->Header.Name, 0, sizeof st->Header.Name);
    std::memcpy(st->Header.Name, name.data(), std::min(name.size(), sizeof st->Header.Name - 1));
    st->Header.Size = static_cast<int32_t>(file.Bytes().size());
    st->Header.Length = INT32_MAX;  // no length to stop at
    st->ArcMethod = method;
    Pager pager;
    out.clear();
    ArcDecodeMember(*st, io, pager);
    return out;
  }

  MemoryFile file;
  Reader rdr;
  ArcIo io;
  std::unique_ptr<ArcState> st;
  std::vector<std::string> lines;
  std::string out;
};

/// One archive entry: header and packed bytes.
inline std::string Entry(uint8_t method, const std::string& name, const std::string& packed,
                         const std::string& original, uint16_t date = 0x1965,
                         uint16_t time = 0x48A0) {
  std::string e = "\x1A";
  e += static_cast<char>(method);
  std::string field = name.substr(0, 12);
  field.resize(13, '\0');
  e += field;
  auto le = [&e](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) e += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le(static_cast<uint32_t>(packed.size()), 4);
  le(date, 2);
  le(time, 2);
  le(Crc16(original), 2);
  if (method != 1) le(static_cast<uint32_t>(original.size()), 4);
  return e + packed;
}

inline std::string EndMark() {
  return std::string("\x1A\0", 2);
}

/// Run-length packing: runs of three or more as byte, 0x90, count.
inline std::string Pack(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x90) {
      o += "\x90";
      o += '\0';
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < s.size() && s[i + n] == s[i] && n < 255) ++n;
    if (n >= 3) {
      o += static_cast<char>(c);
      o += '\x90';
      o += static_cast<char>(n);
    } else {
      o.append(n, static_cast<char>(c));
    }
    i += n;
  }
  return o;
}

/// The old fixed 12-bit crunch encoder (hashed string table, 3840 strings
/// added at most), old or new hash; used for methods 5 to 7.
inline std::string Crunch12(const std::string& s, bool newHash) {
  auto st = std::make_unique<ArcState>();
  CrunchInit(*st, newHash);
  auto& t = st->CrunchTable;
  auto find = [&](uint16_t pred, uint8_t foll) -> int {
    uint16_t h = CrunchHash(pred, foll, newHash);
    if (!t[h].Used) return -1;
    for (int e = h;; e = t[e].Next) {
      if (t[e].Used && t[e].Pred == pred && t[e].Foll == foll) return e;
      if (t[e].Next == 0) return -1;
    }
  };
  std::vector<int> codes;
  int codesLeft = 3840;
  if (!s.empty()) {
    int w = find(0xFFFF, static_cast<uint8_t>(s[0]));
    for (size_t i = 1; i < s.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(s[i]);
      int wc = find(static_cast<uint16_t>(w), c);
      if (wc >= 0) {
        w = wc;
        continue;
      }
      codes.push_back(w);
      if (codesLeft > 0) {
        // Same insertion as the decoder's, through a decoder-side table.
        ArcState& a = *st;
        uint16_t h = CrunchHash(static_cast<uint16_t>(w), c, newHash);
        if (a.CrunchTable[h].Used) {
          uint16_t e = h;
          while (a.CrunchTable[e].Next != 0) e = a.CrunchTable[e].Next;
          uint16_t p = (e + 101) & 0xFFF;
          while (a.CrunchTable[p].Used) p = (p + 1) & 0xFFF;
          a.CrunchTable[e].Next = p;
          h = p;
        }
        a.CrunchTable[h] = CrunchEntry{true, 0, static_cast<uint16_t>(w), c};
        --codesLeft;
      }
      w = find(0xFFFF, c);
    }
    codes.push_back(w);
  }
  std::string o;
  for (size_t i = 0; i < codes.size(); i += 2) {
    int a = codes[i];
    int b = i + 1 < codes.size() ? codes[i + 1] : -1;
    o += static_cast<char>(a >> 4);
    if (b < 0) {
      o += static_cast<char>((a & 0xF) << 4);
    } else {
      o += static_cast<char>(((a & 0xF) << 4) | (b >> 8));
      o += static_cast<char>(b & 0xFF);
    }
  }
  return o;
}

/// Packed bytes of a member for methods 1 to 3 and 5 to 7.
inline std::string Encode(uint8_t method, const std::string& s) {
  switch (method) {
    case 3:
      return Pack(s);
    case 5:
      return Crunch12(s, false);
    case 6:
      return Crunch12(Pack(s), false);
    case 7:
      return Crunch12(Pack(s), true);
    default:
      return s;
  }
}

/// The fixture files, made the same way by testdata/make.py: small ones for
/// the checked-in archives, big for the archives made at test time. Chosen so that the archiver
/// stores, packs, squeezes, crunches and squashes.
inline std::vector<std::pair<std::string, std::string>> FixtureFiles(bool big) {
  uint32_t x = 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  std::vector<std::pair<std::string, std::string>> f;
  std::string nums;
  for (int i = 1; i <= (big ? 20000 : 300); ++i) nums += std::to_string(i) + "\r\n";
  f.emplace_back("NUMS.TXT", nums);
  std::string rnd;
  for (int i = 0; i < (big ? 3000 : 300); ++i) rnd += static_cast<char>(next() & 0xFF);
  f.emplace_back("RAND.BIN", rnd);
  f.emplace_back("RUNS.TXT", std::string(5000, 'A') + std::string(3000, 'B') + "\n");
  f.emplace_back("PK1.TXT", "x" + std::string(31, 'A') + "y");
  const char sq[6] = {'\x90', 1, 2, 3, '\x90', 0};
  std::string skew;
  for (int i = 0; i < 400; ++i) skew += sq[next() % 6];
  f.emplace_back("SQ1.BIN", skew);
  f.emplace_back("TINY.TXT", "hi");
  f.emplace_back("EMPTY.TXT", "");
  if (big) {
    const char* words[12] = {"the",  "quick", "brown", "fox",     "jumps",  "over",
                             "lazy", "dog",   "door",  "archive", "member", "PCBoard"};
    std::string soup;
    for (int i = 0; i < 60000; ++i) {
      if (next() % 10 < 8) {
        soup += words[next() % 12];
      } else {
        for (uint32_t k = 1 + next() % 6; k > 0; --k) soup += static_cast<char>(33 + next() % 94);
      }
      soup += ' ';
    }
    f.emplace_back("BIG.TXT", soup);
  }
  return f;
}

/// Runs a command of the test's own making; its standard output in *out.
inline bool RunCommand(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::array<char, 65536> buf;
  out->clear();
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out->append(buf.data(), n);
  return pclose(p) == 0;
}

inline bool OnPath(const std::string& tool) {
  std::string ignored;
  return RunCommand("command -v " + tool + " >/dev/null 2>&1", &ignored);
}

}  // namespace pelko::arctest
