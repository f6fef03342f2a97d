// ZIP, LZH and 7z files as a hostile or merely unusual uploader makes them:
// overlapping entries, spoiled members, ZIPs written to a pipe or behind a
// self-extracting prefix, ZIPs inside other archives, control bytes in a
// method field, and 7z files that are empty, encrypted or hold links.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/arc_testing.h"
#include "archive/archive_reader.h"
#include "archive/temp_zip.h"
#include "archive/zip_legacy.h"
#include "testing/memory_file.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

using arctest::OnPath;
using arctest::RunCommand;

// Appends the low bytes of v, lowest byte first, as ZIP, RAR 4 and LZH store their numbers: Le(s,
// 0x8000, 2) adds 00 80. The shift is on a 32-bit value, so bytes must not go past 4.
void Le(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Members read before an early end stay in the list, so a test can check both. Why is empty when
// the listing ran to its natural end.
struct Listed {
  std::vector<ArchiveMember> Members;
  std::string Why;  // what ended the listing early
};

Listed List(File& f) {
  Listed l;
  std::unique_ptr<ArchiveReader> r = OpenArchiveReader(f);
  if (!r) {
    l.Why = "(no reader)";
    return l;
  }
  ArchiveMember m;
  // Next returns false both at the end and on a failure; only the text left in why tells the two
  // apart.
  Error why;
  while (r->Next(&m, &why)) l.Members.push_back(m);
  l.Why = why.Text;
  return l;
}

// Every member's decoded bytes, or "!" and the reason.
std::vector<std::string> ReadAll(File& f) {
  // A member that fails still takes its one place in the list, so positions match the archive's
  // order.
  std::vector<std::string> out;
  std::unique_ptr<ArchiveReader> r = OpenArchiveReader(f);
  if (!r) return {"(no reader)"};
  ArchiveMember m;
  Error why;
  std::vector<uint8_t> buf(4096);
  while (r->Next(&m, &why)) {
    std::string got;
    for (;;) {
      size_t n = 0;
      const ArchiveData d = r->Read(buf.data(), buf.size(), &n, &why);
      if (d != ArchiveData::kOk) {
        // Replaces whatever was decoded before the failure, so half a member is not mistaken for a
        // whole one. The outer loop then still asks for the next member.
        got = "!" + why.Text;
        break;
      }
      // kOk with no bytes marks the end of the member; it is not an error.
      if (n == 0) break;
      got.append(reinterpret_cast<char*>(buf.data()), n);
    }
    out.push_back(got);
  }
  // A listing that broke off adds one entry more than there are members, so comparing the whole
  // vector also catches a bad end.
  if (why.Set()) out.push_back("!" + why.Text);
  return out;
}

// Every member copied into a temporary ZIP at path: the lines the copy
// gave, one per member refused, and whether the ZIP was written.
struct Copied {
  std::vector<std::string> Refused;
  bool Written = false;
  std::string Why;
};

// Follows the same order as a real copy: Start, one CopyInto for each member, then Finish. TempZip
// gets a function that opens another reader on f, not r itself, so f has to outlive zip.
Copied CopyAll(File& f, const std::string& path) {
  Copied c;
  std::unique_ptr<FileSystem> fs = MakePosixFileSystem();
  std::unique_ptr<ArchiveReader> r = OpenArchiveReader(f);
  if (!r) {
    c.Why = "(no reader)";
    return c;
  }
  TempZip zip(*fs, path, [&f] { return OpenArchiveReader(f); });
  Error ended;
  EXPECT_TRUE(zip.Start(&ended));
  ArchiveMember m;
  while (r->Next(&m, &ended)) {
    // A fresh Error for each member keeps a refusal out of ended. One bad member therefore adds a
    // line to Refused and the rest are still copied.
    Error why;
    if (!r->CopyInto(zip, m, &why)) c.Refused.push_back(ShownMemberName(m.Name) + " " + why.Text);
  }
  // Finish runs only if the listing ended without a reason and at least one member was taken;
  // otherwise Written stays false. The callback that answers false means the write is not
  // cancelled.
  if (!ended.Set() && zip.Count() > 0) c.Written = zip.Finish([] { return false; }, &ended);
  c.Why = ended.Text;
  return c;
}

// Runs cmd with the temporary directory as its current one, so commands can use bare file names.
// The && keeps cmd from running elsewhere if the cd fails. A failed command is recorded, but the
// test goes on with the output it has.
std::string Sh(const TempDir& dir, const std::string& cmd) {
  std::string out;
  EXPECT_TRUE(RunCommand("cd '" + dir.Path + "' && " + cmd, &out)) << cmd << "\n" << out;
  return out;
}

TEST(ZipEdges, OverlappingEntriesAreRefusedBeforeAnythingIsWritten) {
  // One stored member of 64 KB and 200 directory entries that all point at it.
  const std::string data(65536, 'A');
  // The local header is 30 bytes and the name 5, so with 65536 bytes of data the central directory
  // starts at 65571.
  std::string zip = "PK\x03\x04";
  Le(zip, 10, 2);
  Le(zip, 0, 2);
  Le(zip, 0, 2);
  Le(zip, 0, 4);
  Le(zip, 0x4DCD6A6A, 4);  // not checked before the overlap is
  Le(zip, static_cast<uint32_t>(data.size()), 4);
  Le(zip, static_cast<uint32_t>(data.size()), 4);
  Le(zip, 5, 2);
  Le(zip, 0, 2);
  zip += "A.TXT" + data;
  const auto cdAt = static_cast<uint32_t>(zip.size());
  for (int i = 0; i < 200; ++i) {
    // Starting at 1000 keeps every name at 9 characters. Each directory entry is then 46 + 9 = 55
    // bytes, and 200 of them make a cdSize of 11000.
    const std::string name = "M" + std::to_string(1000 + i) + ".TXT";
    zip += "PK\x01\x02";
    Le(zip, 20, 2);
    Le(zip, 10, 2);
    Le(zip, 0, 2);
    Le(zip, 0, 2);
    Le(zip, 0, 4);
    Le(zip, 0x4DCD6A6A, 4);
    Le(zip, static_cast<uint32_t>(data.size()), 4);
    Le(zip, static_cast<uint32_t>(data.size()), 4);
    Le(zip, static_cast<uint32_t>(name.size()), 2);
    for (int k = 0; k < 4; ++k) Le(zip, 0, 2);
    Le(zip, 0, 4);
    // This last field is the offset of the local header. It is 0 in each entry, which is what
    // makes all 200 share the same data.
    Le(zip, 0, 4);
    zip += name;
  }
  const auto cdSize = static_cast<uint32_t>(zip.size()) - cdAt;
  zip += "PK\x05\x06";
  Le(zip, 0, 4);
  Le(zip, 200, 2);
  Le(zip, 200, 2);
  Le(zip, cdSize, 4);
  Le(zip, cdAt, 4);
  Le(zip, 0, 2);
  MemoryFile f(zip);
  EXPECT_EQ(List(f).Why, "its members overlap each other");
  TempDir dir;
  const Copied c = CopyAll(f, dir.At("OUT.ZIP"));
  EXPECT_FALSE(c.Written);
  // A refused listing must leave no file behind, not even an empty ZIP.
  EXPECT_EQ(dir.Get("OUT.ZIP"), "(missing)");
}

TEST(ZipEdges, ZipsUnzipReadsAreRead) {
  if (!OnPath("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
  dir.Put("NOTES.TXT", text);
  // zip cannot seek back in a pipe, so piped.zip has its sizes and CRC after the data instead of
  // in the local header. The -fz option forces ZIP64 records onto a file far too small to need
  // them.
  Sh(dir,
     "zip -q plain.zip NOTES.TXT && zip -q - NOTES.TXT | cat > piped.zip && "
     "zip -q -9 -fz big.zip NOTES.TXT");
  // An SFX stub put in front without adjusting the offsets, and one whose
  // offsets zip -A adjusted.
  std::string sfx = "MZ" + std::string(3000, '\x90') + dir.Get("plain.zip");
  dir.Put("sfx.zip", sfx);
  dir.Put("adjusted.zip", sfx);
  Sh(dir, "zip -q -A adjusted.zip");
  // ZIP64 records whose traditional end record holds only the marks that
  // send a reader to them.
  std::string zip64 = dir.Get("big.zip");
  const size_t eocd = zip64.rfind("PK\x05\x06");
  ASSERT_NE(eocd, std::string::npos);
  // Skips the 4-byte signature and two 2-byte disk numbers, then fills both entry counts (2 + 2)
  // and the directory's size and offset (4 + 4), 12 bytes in all.
  zip64.replace(eocd + 8, 12, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
  struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {{"written to a pipe", dir.Get("piped.zip")},
               {"behind a prefix", sfx},
               {"behind an adjusted prefix", dir.Get("adjusted.zip")},
               {"ZIP64, deflated at -9", dir.Get("big.zip")},
               {"ZIP64 with a traditional end record of marks", zip64},
               {"padded after its end record", dir.Get("plain.zip") + std::string(4096, '\0')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string unzipped;
    MemoryFile f(c.Bytes);
    EXPECT_EQ(ReadAll(f), std::vector<std::string>{text});
    // A second MemoryFile, so the position the read left behind has no part in the copy.
    MemoryFile g(c.Bytes);
    const Copied copied = CopyAll(g, dir.At("OUT.ZIP"));
    EXPECT_TRUE(copied.Written) << copied.Why;
    // unzip reads the result here, so the check does not rest on the reader under test.
    EXPECT_EQ(Sh(dir, "unzip -p OUT.ZIP NOTES.TXT"), text);
  }
}

// A RAR 4 archive holding one stored file.
std::string StoredRar(const std::string& name, const std::string& data) {
  // A RAR 4 block header opens with the low 16 bits of the CRC-32 of the rest of that header. The
  // file's data follows its header and is outside this sum.
  const auto block = [](std::string body) {
    const uint32_t crc = ZipCrc32(0, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    std::string b;
    Le(b, crc & 0xFFFF, 2);
    return b + body;
  };
  std::string main = "\x73";
  Le(main, 0, 2);
  // The header size counts its own CRC: 2 + 1 + 2 + 2 for the common fields, then 2 + 4 more,
  // gives 13.
  Le(main, 13, 2);
  Le(main, 0, 2);
  Le(main, 0, 4);
  std::string file = "\x74";
  Le(file, 0x8000, 2);
  // The fixed fields with the CRC take 32 bytes; for "inner.zip" the size is 32 + 9 = 41.
  Le(file, static_cast<uint32_t>(32 + name.size()), 2);
  Le(file, static_cast<uint32_t>(data.size()), 4);
  Le(file, static_cast<uint32_t>(data.size()), 4);
  file += '\0';
  Le(file, ZipCrc32(0, reinterpret_cast<const uint8_t*>(data.data()), data.size()), 4);
  Le(file, 0x5A6B0000, 4);
  file += "\x14\x30";
  Le(file, static_cast<uint32_t>(name.size()), 2);
  Le(file, 0x20, 4);
  file += name;
  // The explicit lengths of 7 are needed because both literals hold zero bytes, where a plain
  // conversion to a string would stop.
  return std::string("Rar!\x1A\x07\x00", 7) + block(main) + block(file) + data +
         std::string("\xC4\x3D\x7B\x00\x40\x07\x00", 7);
}

TEST(ZipEdges, AZipInsideAnotherArchiveIsThatArchive) {
  if (!OnPath("zip") || !OnPath("7zz") || !OnPath("tar")) GTEST_SKIP() << "archivers missing";
  TempDir dir;
  dir.Put("A.TXT", "inner text\r\n");
  // Nothing is compressed, so the inner ZIP's signatures and end record lie in plain sight inside
  // each outer file. A search for a ZIP's end record would find them, yet the outer format has to
  // win.
  Sh(dir,
     "zip -q -0 inner.zip A.TXT && 7zz a -bd -mx0 -mhc=off outer.7z inner.zip >/dev/null && "
     "tar cf outer.tar inner.zip");
  dir.Put("outer.rar", StoredRar("inner.zip", dir.Get("inner.zip")));
  for (const char* outer : {"outer.rar", "outer.7z", "outer.tar"}) {
    SCOPED_TRACE(outer);
    MemoryFile f(dir.Get(outer));
    const Listed l = List(f);
    ASSERT_EQ(l.Members.size(), 1u) << l.Why;
    EXPECT_EQ(l.Members[0].Name, "inner.zip");
    MemoryFile g(dir.Get(outer));
    EXPECT_EQ(ReadAll(g), std::vector<std::string>{dir.Get("inner.zip")});
  }
}

TEST(ZipEdges, SpoiledMembersAreNamedAndLeftOutOfTheCopy) {
  if (!OnPath("zip") || !OnPath("unzip")) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  std::string text, other;
  for (int i = 0; i < 3000; ++i) text += "text line " + std::to_string(i) + "\n";
  for (int i = 0; i < 3000; ++i) other += "stored " + std::to_string(i * 7) + "\n";
  dir.Put("DEFL.TXT", text);
  dir.Put("GOOD.TXT", "sound\n");
  dir.Put("STORED.TXT", other);
  // Two runs, because -0 applies to a whole run: the first may deflate its members, the second
  // adds STORED.TXT as plain bytes that can be searched for below.
  Sh(dir, "zip -q t.zip DEFL.TXT GOOD.TXT && zip -q -0 t.zip STORED.TXT");
  std::string zip = dir.Get("t.zip");
  // One byte inside each of the deflated and the stored member's data.
  const size_t defl = zip.find("DEFL.TXT") + 8 + 200;
  const size_t stored = zip.find(other.substr(0, 40));
  ASSERT_NE(stored, std::string::npos);
  zip[defl] = static_cast<char>(zip[defl] ^ 0x01);
  // The stored text has only the letters of "stored", digits, spaces and newlines, so an 'x' is
  // sure to change the byte.
  zip[stored + 100] = 'x';
  MemoryFile f(zip);
  const Copied c = CopyAll(f, dir.At("OUT.ZIP"));
  ASSERT_TRUE(c.Written) << c.Why;
  ASSERT_EQ(c.Refused.size(), 2u);
  // A changed bit in deflated data may upset the decoder or only the final CRC, so just the start
  // of the line is fixed. Stored data has nothing but its CRC to fail, so that line is compared
  // whole.
  EXPECT_EQ(c.Refused[0].rfind("DEFL.TXT is damaged: ", 0), 0u) << c.Refused[0];
  EXPECT_EQ(c.Refused[1], "STORED.TXT is damaged: CRC error");
  EXPECT_EQ(Sh(dir, "unzip -Z1 OUT.ZIP"), "GOOD.TXT\n");
  EXPECT_EQ(Sh(dir, "unzip -p OUT.ZIP"), "sound\n");
}

TEST(ZipEdges, PkzipOneMembersAreReadAndCopiedAsStored) {
  const std::string samples = std::string(PELKO_SOURCE_DIR) + "/src/archive/testdata/zip-legacy/";
  TempDir dir;
  for (const char* name : {"legacy_shrink.zip", "legacy_reduce.zip", "legacy_implode.zip"}) {
    SCOPED_TRACE(name);
    std::string bytes;
    ASSERT_TRUE(RunCommand("cat '" + samples + name + "'", &bytes));
    MemoryFile f(bytes);
    const std::vector<std::string> got = ReadAll(f);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 1092u) << got[0];
    EXPECT_EQ(got[0].rfind("The play of Hamlet", 0), 0u);
    MemoryFile g(bytes);
    const Copied c = CopyAll(g, dir.At("OUT.ZIP"));
    EXPECT_TRUE(c.Written) << c.Why;
    EXPECT_TRUE(c.Refused.empty());
    // Still packed as PKZIP packed it: the door reads its own copy alike.
    MemoryFile copy(dir.Get("OUT.ZIP"));
    const Listed l = List(copy);
    ASSERT_EQ(l.Members.size(), 1u);
    MemoryFile in(bytes);
    // The same method name before and after shows that the copy kept the packed form and did not
    // decode and pack again.
    EXPECT_EQ(l.Members[0].Method, List(in).Members[0].Method);
    MemoryFile again(dir.Get("OUT.ZIP"));
    EXPECT_EQ(ReadAll(again), got);
  }
}

// A level 0 LZH header for one member whose method field is method.
std::string LzhWithMethod(const std::string& method, const std::string& data) {
  // The checksum and the size byte both cover h alone, so h is built first. With a 5-byte method
  // it is 27 bytes long.
  std::string h = method;
  Le(h, static_cast<uint32_t>(data.size()), 4);
  Le(h, static_cast<uint32_t>(data.size()), 4);
  Le(h, 0x5A6B0000, 4);
  h += '\x20';
  h += '\x00';
  h += '\x05';
  h += "A.TXT";
  Le(h, 0, 2);
  uint8_t sum = 0;
  for (char c : h) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  // The zero byte at the end stands where the next header's size would be, and so ends the
  // archive.
  return std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum) + h + data +
         std::string(1, '\0');
}

TEST(LzhEdges, ControlBytesOfTheMethodFieldNeverReachTheCaller) {
  MemoryFile f(LzhWithMethod("-lh\x1b-", "hello"));
  const Listed l = List(f);
  ASSERT_EQ(l.Members.size(), 1u) << l.Why;
  // The escape byte would start a control sequence on a caller's terminal, so it must come back as
  // a question mark.
  EXPECT_EQ(l.Members[0].Method, "-lh?-");
  EXPECT_FALSE(l.Members[0].Unpackable);
}

TEST(SevenZipEdges, EmptyEncryptedUnknownAndLinks) {
  if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
  TempDir dir;
  dir.Put("A.TXT", "plain text\n");
  Sh(dir,
     "7zz a -bd empty.7z -x'!*' . >/dev/null && "
     "7zz a -bd -pSECRET -mhe=on hidden.7z A.TXT >/dev/null && "
     "ln -s A.TXT LINK && 7zz a -bd -snl link.7z LINK A.TXT >/dev/null && "
     "7zz a -bd -m0=Deflate64 d64.7z A.TXT >/dev/null");
  {
    MemoryFile f(dir.Get("empty.7z"));
    const Listed l = List(f);
    // An archive with no members is a normal end: no members and no reason.
    EXPECT_TRUE(l.Members.empty());
    EXPECT_EQ(l.Why, "");
  }
  {
    MemoryFile f(dir.Get("hidden.7z"));
    // With -mhe=on the names are encrypted too, so the listing itself has to be refused, not just
    // the reading.
    EXPECT_EQ(List(f).Why, "is encrypted; it cannot be listed.");
  }
  {
    MemoryFile f(dir.Get("link.7z"));
    const Copied c = CopyAll(f, dir.At("OUT.ZIP"));
    EXPECT_TRUE(c.Written) << c.Why;
    EXPECT_EQ(c.Refused, std::vector<std::string>{"LINK is a link, not a file; it is not copied."});
    EXPECT_EQ(Sh(dir, "unzip -Z1 OUT.ZIP"), "A.TXT\n");
  }
  {
    // Deflate64, which libarchive does not decode: read and copy both say so.
    MemoryFile f(dir.Get("d64.7z"));
    std::unique_ptr<ArchiveReader> r = OpenArchiveReader(f);
    ArchiveMember m;
    Error why;
    // Stops the test here if there is no reader or no member, since the Read below needs both.
    ASSERT_TRUE(r && r->Next(&m, &why));
    uint8_t buf[512];
    size_t n = 0;
    EXPECT_EQ(r->Read(buf, sizeof buf, &n, &why), ArchiveData::kUnsupported);
    MemoryFile g(dir.Get("d64.7z"));
    const Copied c = CopyAll(g, dir.At("D64.ZIP"));
    EXPECT_EQ(c.Refused,
              std::vector<std::string>{"A.TXT is packed by a method this board cannot unpack."});
    // The only member was refused, so Count is 0 and Finish is not called.
    EXPECT_FALSE(c.Written);
  }
}

TEST(SevenZipEdges, ADictionaryPastTheLimitIsRefusedBeforeItIsAllocated) {
  if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
  TempDir dir;
  dir.Put("A.TXT", std::string(4096, 'z'));
  // 7zz cuts a dictionary down to a file's size, but not for data from a
  // pipe: 70 MB of zeros (10 KB packed) with the dictionary named, in the
  // usual LZMA-packed header. The plain-header ones name their sizes in
  // properties set here, as a hostile file would.
  Sh(dir,
     "head -c 70000000 /dev/zero | 7zz a -bd -m0=LZMA2:d=512m -mmt=1 -siZ.BIN big.7z "
     ">/dev/null && 7zz a -bd -m0=LZMA -mhc=off lzma.7z A.TXT >/dev/null && "
     "7zz a -bd -m0=PPMd -mhc=off ppmd.7z A.TXT >/dev/null && "
     "7zz a -bd -m0=LZMA2:d=16m small.7z A.TXT >/dev/null");
  // The 4 bytes of memory size after a coder id and its 5 bytes of properties.
  const auto withMemory = [&](const char* name, const std::string& id, uint32_t memory) {
    std::string b = dir.Get(name);
    // The search runs from the back because a 7z file keeps its header after the packed data. It
    // works only on archives made with -mhc=off, whose header is not packed.
    const size_t at = b.rfind(id + '\x05');
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_NE(at, std::string::npos) << name;
    if (at == std::string::npos) return b;
    for (int k = 0; k < 4; ++k) {
      // The 2 skips the byte that gives the property length and the first property byte. With a
      // 3-byte id the size lands at at + 5 to at + 8; 1u << 29 is written as 00 00 00 20, which is
      // 512 MB.
      b[at + id.size() + 2 + static_cast<size_t>(k)] = static_cast<char>(memory >> (8 * k));
    }
    return b;
  };
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Why;
  } cases[] = {
      {"LZMA2 in a packed header", dir.Get("big.7z"),
       "is too big to unpack here: it needs 512 MB of memory (this board allows 64 MB)."},
      {"LZMA in a plain header", withMemory("lzma.7z", std::string("\x03\x01\x01", 3), 1u << 29),
       "is too big to unpack here: it needs 512 MB of memory (this board allows 64 MB)."},
      {"PPMd", withMemory("ppmd.7z", std::string("\x03\x04\x01", 3), 1u << 30),
       "is too big to unpack here: it needs 1024 MB of memory (this board allows 64 MB)."},
      {"within the limit", dir.Get("small.7z"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryFile f(c.Bytes);
    const Listed l = List(f);
    EXPECT_EQ(l.Why, c.Why);
    // A refusal has to come before the first member is listed; an empty Why means the one member
    // is listed as usual.
    EXPECT_EQ(l.Members.size(), c.Why[0] ? 0u : 1u);
  }
}

}  // namespace
}  // namespace pelko
