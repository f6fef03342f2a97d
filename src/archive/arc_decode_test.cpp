#include "archive/arc_decode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "archive/arc_testing.h"

namespace pelko {
namespace {

using arctest::ArcRun;
using arctest::EndMark;
using arctest::Entry;
using arctest::FatalCaught;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::map<std::string, std::string> FilesByName(bool big) {
  std::map<std::string, std::string> m;
  for (auto& [name, bytes] : arctest::FixtureFiles(big)) m[name] = bytes;
  return m;
}

// Methods seen while decoding an archive, by member name.
std::map<std::string, int> MethodsOf(const std::string& archive) {
  ArcRun run(archive);
  std::map<std::string, int> m;
  Pager pager;
  while (pager.GoOn && ArcReadHeader(*run.st, run.io, run.st->Header, pager)) {
    m[ArcMemberName(run.st->Header)] = run.st->ArcMethod;
    ArcSkipMember(run.io, run.st->Header);
  }
  return m;
}

TEST(ArcDecode, CheckedInArchivesDecodeToTheirFiles) {
  auto files = FilesByName(false);
  std::set<int> methods;
  for (const char* name : {"small.arc", "squash.arc"}) {
    std::string archive = ReadFile(std::string(PELKO_SOURCE_DIR) + "/src/archive/testdata/" + name);
    ASSERT_FALSE(archive.empty()) << name;
    for (auto& [member, method] : MethodsOf(archive)) methods.insert(method);
    ArcRun run(archive);
    auto members = run.DecodeAll();
    EXPECT_EQ(members.size(), files.size()) << name;
    for (auto& m : members) EXPECT_EQ(m.Bytes, files[m.Name]) << name << " " << m.Name;
    EXPECT_TRUE(run.lines.empty());
    EXPECT_FALSE(run.st->ArcFailed);
  }
  EXPECT_EQ(methods, (std::set<int>{2, 3, 4, 8, 9}));
}

// The archivers here as oracles: archives they make, and archives of the
// old crunch methods made by the encoder in arc_testing.h, must decode to
// exactly what `arc p` and `nomarch -p` give for every member.
class ArcOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!arctest::OnPath("arc") || !arctest::OnPath("nomarch") || !arctest::OnPath("unar")) {
      GTEST_SKIP() << "arc, nomarch and unar are needed as oracles";
    }
    char tmpl[] = "/tmp/pelko-arc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (auto& [name, bytes] : arctest::FixtureFiles(true)) {
      std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
      names_ += " " + name;
    }
  }
  void TearDown() override {
    if (dir_.empty()) return;
    if (std::getenv("PELKO_ARC_KEEP") != nullptr) {
      std::printf("fixtures kept in %s\n", dir_.c_str());
      return;
    }
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Make(const std::string& cmd, const std::string& arcName) {
    std::string ignored;
    EXPECT_TRUE(arctest::RunCommand(
        "cd '" + dir_ + "' && arc " + cmd + " " + arcName + names_ + " 2>&1", &ignored));
    return ReadFile(dir_ + "/" + arcName);
  }
  void Write(const std::string& arcName, const std::string& bytes) {
    std::ofstream(dir_ + "/" + arcName, std::ios::binary) << bytes;
  }
  // Every member decoded equals the oracles' output and has the CRC and
  // length its header records; returns the methods seen. nomarch knows no
  // method 7, so unar stands in for it there (unar fails on some squeezed
  // members, silently, so it is not used elsewhere); arc's own output is not taken when arc reports
  // it failing the CRC (it drops the last byte of some squeezed members, and makes a byte out of an
  // empty crunched one).
  std::set<int> ExpectOraclesAgree(const std::string& arcName) {
    std::string archive = ReadFile(dir_ + "/" + arcName);
    auto methods = MethodsOf(archive);
    ArcRun run(archive, arcName);
    auto members = run.DecodeAll();
    EXPECT_EQ(members.size(), methods.size());
    EXPECT_EQ(run.lines, std::vector<std::string>{});
    std::set<int> seen;
    auto oracle = [&](const std::string& cmd, const std::string& member, bool* ok = nullptr) {
      std::string out;
      bool ran = arctest::RunCommand(
          "cd '" + dir_ + "' && " + cmd + " " + arcName + " " + member + " 2>/dev/null", &out);
      if (ok != nullptr) {
        *ok = ran;
      } else {
        EXPECT_TRUE(ran) << cmd;
      }
      return out;
    };
    for (auto& m : members) {
      int method = methods[m.Name];
      seen.insert(method);
      SCOPED_TRACE(arcName + " " + m.Name + " method " + std::to_string(method));
      EXPECT_EQ(static_cast<int32_t>(m.Bytes.size()), m.Header.Length);
      EXPECT_EQ(arctest::Crc16(m.Bytes), m.Header.Crc);
      if (method != 7) {
        EXPECT_TRUE(m.Bytes == oracle("nomarch -U -p", m.Name)) << "nomarch";
      } else {
        EXPECT_TRUE(m.Bytes == oracle("unar -q -o -", m.Name)) << "unar";
      }
      bool arcOk = false;
      std::string arcOut = oracle("arc p", m.Name, &arcOk);
      if (arcOut.find("WARNING: File " + m.Name + " fails CRC check") != std::string::npos) {
        continue;
      }
      EXPECT_TRUE(arcOk) << "arc p";
      // arc p ends each member with a form feed.
      EXPECT_TRUE(!arcOut.empty() && arcOut.back() == '\f');
      if (!arcOut.empty()) arcOut.pop_back();
      EXPECT_TRUE(m.Bytes == arcOut) << "arc p";
    }
    return seen;
  }
  std::string dir_;
  std::string names_;
};

TEST_F(ArcOracle, ArchivesMadeByArc) {
  Make("a", "PLAIN.ARC");
  Make("aq", "SQUASH.ARC");
  auto seen = ExpectOraclesAgree("PLAIN.ARC");
  for (int m : ExpectOraclesAgree("SQUASH.ARC")) seen.insert(m);
  EXPECT_EQ(seen, (std::set<int>{2, 3, 4, 8, 9}));
}

TEST_F(ArcOracle, OldCrunchMethodsFromTheTestEncoder) {
  std::string archive;
  std::map<std::string, std::string> expected;
  for (int method : {1, 2, 3, 5, 6, 7}) {
    for (auto& [name, bytes] : arctest::FixtureFiles(true)) {
      std::string member = std::to_string(method) + name;
      expected[member] = bytes;
      archive += Entry(static_cast<uint8_t>(method), member, arctest::Encode(method, bytes), bytes);
    }
  }
  Write("OLD.ARC", archive + EndMark());
  EXPECT_EQ(ExpectOraclesAgree("OLD.ARC"), (std::set<int>{2, 3, 5, 6, 7}));
  // And back to the files themselves (BIG.TXT fills the string table).
  ArcRun run(archive);
  for (auto& m : run.DecodeAll()) EXPECT_TRUE(m.Bytes == expected[m.Name]) << m.Name;
}

TEST(RunExpand, Cases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A\x90\x05", "AAAAA"},
      {std::string("\x90\x00", 2), "\x90"},
      {"A\x90\x01", "A"},
      {std::string("A\x90\x00\x90\x03", 5),
       "A\x90"
       "AA"},  // a literal 0x90 is not repeated
      {"ab\x90\x04"
       "c",
       "abbbbc"},
  };
  for (auto& c : cases) EXPECT_EQ(ArcRun(c.in).DecodeRaw(3), c.out) << c.in;
}

TEST(CrunchHash, OldAndNew) {
  EXPECT_EQ(CrunchHash(0xFFFF, 0x41, false), 0x040);
  EXPECT_EQ(CrunchHash(0xFFFF, 0x41, true), 0x840);
  EXPECT_EQ(CrunchHash(0xFFFF, 0, false), 0x800);
  EXPECT_EQ(CrunchHash(0xFFFF, 0, true), 0x51F);
}

TEST(CrunchGet, SelfReferringCodeAndEmptyData) {
  // "ABABABA" makes the encoder send a code before the decoder has it.
  for (int method : {5, 7}) {
    std::string s = "ABABABABAAAAAAA";
    EXPECT_EQ(ArcRun(arctest::Encode(method, s)).DecodeRaw(method), s) << method;
    EXPECT_EQ(ArcRun("").DecodeRaw(method), "") << method;
  }
}

// Two codes in three bytes, as the old crunch packs them.
std::string Codes12(const std::vector<int>& codes) {
  std::string o;
  for (size_t i = 0; i < codes.size(); i += 2) {
    int b = i + 1 < codes.size() ? codes[i + 1] : 0;
    o += static_cast<char>(codes[i] >> 4);
    o += static_cast<char>(((codes[i] & 0xF) << 4) | (b >> 8));
    if (i + 1 < codes.size()) o += static_cast<char>(b & 0xFF);
  }
  return o;
}

TEST(CrunchGet, StackOverflowIsFatal) {
  // A free code Y sent early becomes the prefix of the next string; when
  // that string hashes to Y itself, entry Y is its own prefix.
  ArcState t;
  CrunchInit(t, false);
  int y = -1, f = -1;
  for (int c = 0; c < 4096 && y < 0; ++c) {
    for (int b = 0; b < 256 && !t.CrunchTable[c].Used; ++b) {
      if (CrunchHash(static_cast<uint16_t>(c), static_cast<uint8_t>(b), false) == c) {
        y = c;
        f = b;
        break;
      }
    }
  }
  ASSERT_GE(y, 0);
  auto single = [&](int ch) {
    for (int c = 0; c < 4096; ++c) {
      if (t.CrunchTable[c].Used && t.CrunchTable[c].Foll == ch) return c;
    }
    return -1;
  };
  ArcRun run(Codes12({single('A'), y, single(f), y}));
  try {
    run.DecodeRaw(5);
    ADD_FAILURE() << "no fatal stop";
  } catch (const FatalCaught& fatal) {
    EXPECT_EQ(fatal.Message,
              "Stack overflow in VOSK procedure! \a\a\a\r\nPlease notify the Sysop.");
  }
}

std::string Le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

TEST(SqueezeReadTree, InvalidTrees) {
  struct Case {
    std::string data;
    bool valid;
  } cases[] = {
      {Le16(0) + "\xFF", true},                                      // empty tree: no bytes
      {Le16(257), false},                                            // too many nodes
      {Le16(-1), false},                                             // negative count
      {Le16(1) + Le16(1) + Le16(-66), false},                        // child beyond the nodes read
      {Le16(2) + Le16(1) + Le16(300) + Le16(-1) + Le16(-2), false},  // and beyond the table
      {Le16(1) + Le16(-258) + Le16(-66), false},                     // a leaf beyond the end symbol
      {Le16(1) + Le16(-66) + Le16(-257) + "\x02", true},             // bit 0: "A", bit 1: end
  };
  for (auto& c : cases) {
    ArcRun run(c.data);
    std::string out = run.DecodeRaw(4, "SQ.TXT");
    if (c.valid) {
      EXPECT_TRUE(run.lines.empty());
      EXPECT_FALSE(run.st->ArcFailed);
    } else {
      EXPECT_EQ(run.lines, std::vector<std::string>{"File (SQ.TXT) has an invalid decode tree!"});
      EXPECT_TRUE(run.st->ArcFailed);
      EXPECT_EQ(out, "");
    }
  }
  EXPECT_EQ(ArcRun(Le16(1) + Le16(-66) + Le16(-257) + "\x02").DecodeRaw(4), "A");
  EXPECT_EQ(ArcRun(Le16(0) + "\xFF").DecodeRaw(4), "");
}

TEST(SqueezeDecode, StopsAtTheMembersSize) {
  // No end symbol: the bit stream stops with the member, not in what follows.
  std::string member = Le16(1) + Le16(-66) + Le16(-67) + "\x02";  // bits 0,1,0,0,...
  std::string archive = Entry(4, "A.TXT", member, "ABAAAAAA") + Entry(2, "B.TXT", "zz", "zz");
  ArcRun run(archive);
  auto members = run.DecodeAll();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].Bytes, "ABAAAAAA");
  EXPECT_EQ(members[1].Bytes, "zz");
}

TEST(DynDecode, WrongCodeWidth) {
  for (auto [data, width] :
       {std::pair<std::string, std::string>{"\x0D\x01\x02", "  13"}, {"", "  -1"}}) {
    ArcRun run(data);
    EXPECT_EQ(run.DecodeRaw(8), "");
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "", "File packed with " + width + " bits, I can only handle   12", ""}));
    EXPECT_TRUE(run.st->ArcFailed);
  }
}

// Codes packed 9 bits wide, least significant bit first.
std::string Codes9(const std::vector<int>& codes) {
  std::string o;
  uint32_t acc = 0;
  int bits = 0;
  for (int c : codes) {
    acc |= static_cast<uint32_t>(c) << bits;
    bits += 9;
    while (bits >= 8) {
      o += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) o += static_cast<char>(acc & 0xFF);
  return o;
}

TEST(DynDecode, SelfReferringCodeClearAndLoop) {
  // 'A', then 257 = "A"+"A" before it is defined.
  EXPECT_EQ(ArcRun(Codes9({'A', 257, 'B'})).DecodeRaw(9), "AAAB");
  // After a clear (the rest of its group of eight codes is dropped) the
  // next string goes to 256, which no code refers to, and 257 again.
  EXPECT_EQ(ArcRun(Codes9({'A', 'B', 256, 0, 0, 0, 0, 0, 'C', 'D', 257})).DecodeRaw(9), "ABCDCD");
  // Codes 257 and 258 defined as each other's prefix: a chain that never
  // reaches a byte ends the member with a message, after what came before.
  ArcRun loop(Codes9({'X', 259, 258, 259, 258}));
  std::string out = loop.DecodeRaw(9, "LOOP.TXT");
  EXPECT_EQ(loop.lines, std::vector<std::string>{"File (LOOP.TXT) has an invalid code stream!"});
  EXPECT_TRUE(loop.st->ArcFailed);
  EXPECT_EQ(out.substr(0, 1), "X");
}

// A member the file ends inside gives what is there and the length error,
// never bytes made up for the rest; whatever the packed data holds past the
// recorded length is not part of the member, and the next member follows.
TEST(ArcDecode, StopsAtTheEndOfTheFileAndAtTheRecordedLength) {
  struct Case {
    const char* what;
    std::string archive;
    std::vector<std::string> bytes;
    std::vector<std::string> lines;
  };
  std::string cut = Entry(2, "T.TXT", "abc", "abcdef");
  cut[15] = 6;  // recorded size 6, three bytes present
  const std::string crunched = "\x0C" + Codes9({'A', 'B', 'C', 'D', 'E'});
  std::string cutCrunched = Entry(8, "C.TXT", crunched, "ABCDE");
  cutCrunched.resize(cutCrunched.size() - 3);
  std::string cutTree = Entry(4, "S.TXT", Le16(2) + Le16(-66), "A");
  // Decodes to far more than its recorded length, and its recorded size
  // runs past the end of the file as well.
  std::string numbers;
  for (int i = 0; numbers.size() < 3 * kArcSinkSize; ++i) numbers += std::to_string(i) + ",";
  std::string overLong =
      Entry(5, "L.TXT", arctest::Encode(5, numbers), numbers.substr(0, kArcSinkSize + 100));
  overLong[15] = static_cast<char>(overLong[15] + 7);
  const Case cases[] = {
      {"stored", cut, {"abc"}, {"Archive length error"}},
      {"crunched", cutCrunched, {"AB"}, {"Archive length error"}},
      {"squeeze tree", cutTree, {""}, {"Archive length error"}},
      {"codes past the length",
       Entry(8, "F.TXT", crunched, "AB") + Entry(2, "B.TXT", "zz", "zz"),
       {"AB", "zz"},
       {}},
      {"past the length and the end",
       overLong,
       {numbers.substr(0, kArcSinkSize + 100)},
       {"Archive length error"}},
      {"length 0, negative size",
       [] {
         std::string e = Entry(2, "N.TXT", "", "");
         e[15] = e[16] = e[17] = e[18] = '\xFF';
         return e + Entry(2, "B.TXT", "zz", "zz");
       }(),
       {"", "zz"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArcRun run(c.archive);
    std::vector<std::string> got;
    for (auto& m : run.DecodeAll()) got.push_back(m.Bytes);
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.st->ArcFailed, !c.lines.empty());
  }
}

TEST(ArcDecode, SinkStopsTheMember) {
  std::string big(3 * kArcSinkSize, 'q');
  ArcRun run(Entry(2, "A", big, big) + Entry(2, "B", "b", "b"));
  run.st->Out.Write = [&](const uint8_t* p, size_t n, Pager& pager) {
    run.out.append(reinterpret_cast<const char*>(p), n);
    pager.GoOn = false;
  };
  auto members = run.DecodeAll();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].Bytes.size(), kArcSinkSize);
  bool tripped = false;
  ArcRun wd(Entry(2, "A", big, big));
  wd.io.WatchdogTripped = [&] { return tripped; };
  wd.st->Out.Write = [&](const uint8_t* p, size_t n, Pager&) {
    wd.out.append(reinterpret_cast<const char*>(p), n);
    tripped = true;
  };
  EXPECT_EQ(wd.DecodeAll()[0].Bytes.size(), kArcSinkSize);
}

}  // namespace
}  // namespace pelko
