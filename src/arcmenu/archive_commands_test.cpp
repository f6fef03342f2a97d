// V, R and E on archives made by the real tools (zip, lha, 7zz), checked
// against those tools' own listers, and on crafted hostile ZIPs.
#include "arcmenu/archive_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "archive/archive_view.h"
#include "arcmenu/arc_commands.h"
#include "common/text.h"
#include "testing/test_door.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

namespace fs = std::filesystem;

// White space of any length counts as one separator, so the word counts the tests check hold
// however a lister pads its columns. A member name with a space in it would add a word and its row
// would be passed over.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Only the line feed is removed: a line of door output keeps its carriage return, which counts in
// its size.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) v.push_back(s);
  return v;
}

// The fixture keeps three directories apart under Root: archives are made in src/, commands read
// them from dl/, and the copy lands in work/. The constructor fills src/ with the three sample
// members; dl/ is made by Publish, so a test that builds archives there itself has to create it
// first.
struct ArchiveDoor : TestDoor {
  ArchiveDoor() {
    D.Board.DownloadPaths = DoorPath("dl/");
    // The configured name ends in .ARC; a copy from another format is looked for beside it under
    // .ZIP, the path TempZip gives.
    D.Config.TempArcName = DoorPath("work/PELKOTMP.ARC");
    fs::create_directories(Root / "work");
    fs::create_directories(Root / "src");
    // Every member dated 5 March 1992, 12:30, so the listers agree on it.
    Write("src/README.TXT", "Line one\r\nLine two\r\n\x1A");
    std::string numbers;
    // One number a line with a bare LF makes 13893 bytes: 10893 digits and 3000 line ends.
    // README.TXT has CR LF instead, so both kinds of line end are read.
    for (int i = 1; i <= 3000; ++i) numbers += std::to_string(i) + "\n";
    Write("src/docs/longer-name.txt", numbers);
    std::string binary;
    // The cast keeps the low eight bits, which gives the same mixed bytes on every run: for i = 1,
    // 7919 >> 3 is 989, stored as 0xDD. The largest product, 4999 * 7919, still fits an int.
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>((i * 7919) >> 3);
    Write("src/PROG.EXE", binary);
    // This has to follow the writes, since each of them sets a new time, and creating a file in
    // docs changes the directory's time too.
    Sh("touch -t 199203051230 README.TXT docs/longer-name.txt PROG.EXE docs");
  }
  // Runs a tool of the test's own making in src/.
  void Sh(const std::string& cmd) {
    // A failed ASSERT returns from Sh alone; the test that called it goes on, so later checks may
    // fail for the same cause.
    ASSERT_TRUE(RunShell("cd '" + (Root / "src").string() + "' && " + cmd + " >/dev/null 2>&1"))
        << cmd;
  }
  std::string Lister(const std::string& cmd) {
    std::string out;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the caller gets whatever output there was.
    EXPECT_TRUE(RunShell("cd '" + (Root / "dl").string() + "' && " + cmd, &out)) << cmd;
    return out;
  }
  // Moves an archive made in src/ to the download directory.
  void Publish(const std::string& made, const std::string& as) {
    fs::create_directories(Root / "dl");
    // The archive is moved, not copied, so its name in src/ is free again and the next run of an
    // archiver starts a new file instead of adding to the old one.
    fs::rename(Root / "src" / made, Root / "dl" / as);
  }
  // A ZIP of the three sample members: deflated text, bzip2 text in a
  // subdirectory (with the directory's own entry), stored binary.
  void MakeZip(const std::string& as, const std::string& extra = "") {
    // Each run of zip adds to the same t.zip, so the entries stand in the order README.TXT, docs/,
    // docs/longer-name.txt, PROG.EXE. ZipEntriesCopiedAsStored picks them by that index. Without
    // -r, "zip docs" adds the directory's entry and nothing inside it.
    Sh("zip -q " + extra + " t.zip README.TXT && zip -q " + extra + " t.zip docs && zip -q " +
       extra + " -Z bzip2 t.zip docs/longer-name.txt && zip -q " + extra + " -0 t.zip PROG.EXE");
    Publish("t.zip", as);
  }
  // The archive opened as the commands open it; a library reads it.
  OpenedArchive Open(const std::string& name) {
    OpenedArchive o;
    // A failed EXPECT does not end the function, so View and Copy look at Reader again before they
    // use the archive.
    EXPECT_TRUE(OpenSelectedArchive(D, DoorPath("dl/"), name, &o));
    EXPECT_TRUE(o.A.Reader);
    return o;
  }
  std::string View(const std::string& name, std::string rest = "NS") {
    OpenedArchive o = Open(name);
    if (o.A.Reader) ArchiveView(D, o, name, rest);
    return Take();
  }
  std::string Read(const std::string& name, std::string rest) {
    // Goes in through ArcRead with a name and a directory, so the opening and the hand-over in
    // arc_commands are tested too; View and Copy start from an archive opened here.
    ArcRead(D, {name, DoorPath("dl/")}, rest);
    return Take();
  }
  bool Copy(const std::string& name, std::string rest) {
    OpenedArchive o = Open(name);
    // False may mean either that no reader was found or that the copy made nothing. The output
    // stays in the door for the test to take.
    return o.A.Reader && ArchiveCopy(D, o, name, rest);
  }
  fs::path TempZip() const { return Root / "work/PELKOTMP.ZIP"; }
  std::string Src(const std::string& rel) const { return ReadFileBytes(Root / "src" / rel); }
};

// A row as the listing lays it out, from a lister's fields.
std::string Row(const std::string& name, const std::string& length, const std::string& method,
                const std::string& factor, const std::string& size, const std::string& crc) {
  // The field must not be longer than w: the subtraction is unsigned and would wrap to a huge
  // count. "5000" in a width of 8 gets four blanks.
  auto right = [](const std::string& s, size_t w) { return std::string(w - s.size(), ' ') + s; };
  // A name of more than 12 characters, such as the 20 of docs/longer-name.txt, leaves its column
  // blank here; the tests expect it on a line of its own above the row. The CRC is put in upper
  // case because the listers print it in lower case.
  return "<C>" + PadRight(name.size() > 12 ? "" : name, 12) + "  " + right(length, 8) + "  " +
         CentredMethod(method) + "  " + factor + "  " + right(size, 8) + "  05 Mar 92  12:30   " +
         UpperCase(crc);
}

std::string Factor(long length, long size) {
  // The share saved, rounded down: 3000 bytes packed to 1000 give 200000 / 3000 = 66, shown as "
  // 66%". A member that did not shrink gives 0, and the same test keeps an empty one from dividing
  // by zero.
  const long f = length > size ? 100 * (length - size) / length : 0;
  return IntToStr(static_cast<int32_t>(f), 3) + "%";
}

TEST(ArchiveView, ZipRowsAgreeWithZipinfo) {
  if (!HaveCommand("zip") || !HaveCommand("zipinfo")) GTEST_SKIP() << "zip is not installed";
  ArchiveDoor t;
  t.MakeZip("TOOLS.ZIP");
  const std::string shown = t.View("TOOLS.ZIP");
  const std::string head =
      "<W>\r\nArchive: TOOLS.ZIP\r\n\r\n"
      "Name          Length    Stowage    SF   Size Now  Date       Time    CRC     \r\n"
      "============  ========  ========  ====  ========  =========  ======  ========\r\n";
  EXPECT_EQ(shown.substr(0, head.size()), head);
  // zipinfo for sizes and methods, unzip -v for the CRC-32s.
  const std::string info = t.Lister("zipinfo -l TOOLS.ZIP");
  const std::string crcs = t.Lister("unzip -v TOOLS.ZIP");
  const std::map<std::string, std::string> methods = {
      {"defN", "Deflated"}, {"stor", "Stored"}, {"bzp2", "BZip2"}};
  int rows = 0;
  long total_length = 0, total_size = 0;
  for (const std::string& line : Lines(info)) {
    const std::vector<std::string> w = Words(line);
    // A member's line in zipinfo -l has ten words: w[3] is the length, w[5] the packed size, w[6]
    // the method and w[9] the name. The count is tested first, so w[0] is never read on a blank
    // line.
    if (w.size() != 10 || w[0][0] != '-') continue;  // files only, not docs/
    const std::string& name = w[9];
    std::string crc;
    for (const std::string& c : Lines(crcs)) {
      const std::vector<std::string> cw = Words(c);
      // unzip -v gives eight words for a member, with the CRC-32 seventh and the name last.
      if (cw.size() == 8 && cw[7] == name) crc = cw[6];
    }
    // methods.at throws on a method word that is not in the map, so a new one ends the test
    // instead of passing unseen.
    std::string want =
        Row(name, w[3], methods.at(w[6]), Factor(std::stol(w[3]), std::stol(w[5])), w[5], crc);
    if (name.size() > 12) want = "<C>" + name + "\r\n" + want;
    EXPECT_THAT(shown, HasSubstr("\r\n" + want + "\r\n")) << want << "\n" << shown;
    total_length += std::stol(w[3]);
    total_size += std::stol(w[5]);
    ++rows;
  }
  // Without this count the test would pass with nothing compared if a lister's layout changed and
  // the loop skipped every line.
  EXPECT_EQ(rows, 3);
  EXPECT_THAT(shown, Not(HasSubstr("docs/\r\n"))) << "a directory is no row";
  // The total's percentage is worked out from the summed sizes; it is not an average of the rows'
  // percentages.
  EXPECT_THAT(
      shown,
      HasSubstr("<G><W>        ====  ========            ====  ========\r\n<C>           3  " +
                IntToStr(static_cast<int32_t>(total_length), 8) + "            " +
                Factor(total_length, total_size) + "  " +
                IntToStr(static_cast<int32_t>(total_size), 8) + "<G>\r\n"))
      << shown;
  // The size also counts bytes that take no column: three for each colour code and one for the
  // carriage return. The 6 makes room for two codes, as on the totals line.
  for (const std::string& line : Lines(shown)) EXPECT_LT(line.size(), 80u + 6) << line;
  EXPECT_EQ(t.CallerLog(), LogLine("      ARC view executed on file (TOOLS.ZIP)."));
}

TEST(ArchiveView, LzhRowsAgreeWithLhaAndSevenZipRowsWithSevenZip) {
  if (!HaveCommand("lha") || !HaveCommand("7zz")) GTEST_SKIP() << "lha or 7zz is not installed";
  ArchiveDoor t;
  t.Sh("lha a t.lzh README.TXT docs/longer-name.txt PROG.EXE");
  t.Publish("t.lzh", "TOOLS.LZH");
  const std::string lzh = t.View("TOOLS.LZH");
  // The heading is four wide here against eight for ZIP, because LHA keeps a 16-bit CRC, four hex
  // digits.
  EXPECT_THAT(lzh, HasSubstr("Time    CRC \r\n")) << lzh;
  int rows = 0;
  for (const std::string& line : Lines(t.Lister("lha v TOOLS.LZH"))) {
    // [generic]  PACKED  SIZE  RATIO  METHOD  CRC  STAMP(3)  NAME
    const std::vector<std::string> w = Words(line);
    if (w.size() != 10 || w[0] != "[generic]") continue;
    // lha prints the packed size before the original one, so w[2] is the length and w[1] the size
    // now.
    std::string want = Row(w[9], w[2], w[4], Factor(std::stol(w[2]), std::stol(w[1])), w[1], w[5]);
    if (w[9].size() > 12) want = "<C>" + w[9] + "\r\n" + want;
    EXPECT_THAT(lzh, HasSubstr("\r\n" + want + "\r\n")) << want << "\n" << lzh;
    ++rows;
  }
  EXPECT_EQ(rows, 3);

  t.Sh("7zz a t.7z README.TXT docs PROG.EXE");
  t.Publish("t.7z", "TOOLS.7Z");
  const std::string sz = t.View("TOOLS.7Z");
  rows = 0;
  long total = 0;
  for (const std::string& line : Lines(t.Lister("7zz l TOOLS.7Z"))) {
    const std::vector<std::string> w = Words(line);
    // The attribute word "....A" picks files and leaves out the docs directory. The packed size
    // may be blank in a row, so the number of words varies and the name is taken from the end.
    if (w.size() < 5 || w[2] != "....A") continue;
    const std::string& name = w.back();
    // A solid archive gives no packed size, method or CRC per member: blank.
    std::string want = "<C>" + PadRight(name.size() > 12 ? "" : name, 12) + "  " +
                       std::string(8 - w[3].size(), ' ') + w[3] + std::string(26, ' ') +
                       "  05 Mar 92  12:30   " + std::string(8, ' ');
    if (name.size() > 12) want = "<C>" + name + "\r\n" + want;
    EXPECT_THAT(sz, HasSubstr("\r\n" + want + "\r\n")) << want << "\n" << sz;
    total += std::stol(w[3]);
    ++rows;
  }
  EXPECT_EQ(rows, 3);
  EXPECT_THAT(sz, HasSubstr("<C>           3  " + IntToStr(static_cast<int32_t>(total), 8) +
                            std::string(12 + 4 + 2 + 8, ' ') + "<G>"))
      << sz;
}

TEST(ArchiveRead, TextMembersByteForByteInEveryFormat) {
  if (!HaveCommand("zip") || !HaveCommand("lha") || !HaveCommand("7zz"))
    GTEST_SKIP() << "archivers are not installed";
  ArchiveDoor t;
  t.MakeZip("TOOLS.ZIP");
  t.Sh("lha a t.lzh README.TXT docs/longer-name.txt && 7zz a t.7z README.TXT docs");
  t.Publish("t.lzh", "TOOLS.LZH");
  t.Publish("t.7z", "TOOLS.7Z");
  for (const char* name : {"TOOLS.ZIP", "TOOLS.LZH", "TOOLS.7Z"}) {
    SCOPED_TRACE(name);
    // CR LF line ends become the door's line ends; the end-of-file mark is
    // dropped.
    EXPECT_EQ(t.Read(name, "readme.txt ns"),
              "<W>\r\nExtracting file README.TXT\r\n<G>\r\nLine one\r\nLine two\r\n<G>");
    // A pattern matches the last part of a member's path.
    const std::string longer = t.Read(name, "LONGER*.TXT NS");
    EXPECT_EQ(longer.substr(0, 52), "<W>\r\nExtracting file docs/longer-name.txt\r\n<G>\r\n1\n2\n");
    // The heading up to the second line end is 48 bytes and the closing <G> is 3, so the whole is
    // 48 + 13893 + 3 = 13944. The bare LFs therefore pass through without a CR added.
    EXPECT_EQ(longer.size(), 48 + t.Src("docs/longer-name.txt").size() + 3);
  }
  // The log holds the pattern as asked for, in upper case, and not the name of the member it
  // matched.
  EXPECT_EQ(t.CallerLog(), LogLine("      ARC read on file (README.TXT) in (TOOLS.ZIP).") +
                               LogLine("      ARC read on file (LONGER*.TXT) in (TOOLS.ZIP).") +
                               LogLine("      ARC read on file (README.TXT) in (TOOLS.LZH).") +
                               LogLine("      ARC read on file (LONGER*.TXT) in (TOOLS.LZH).") +
                               LogLine("      ARC read on file (README.TXT) in (TOOLS.7Z).") +
                               LogLine("      ARC read on file (LONGER*.TXT) in (TOOLS.7Z)."));
}

// Every entry of a ZIP: name, CRC-32 and the compressed bytes as stored.
struct RawEntry {
  std::string Name;
  uint32_t Crc = 0;
  uint16_t Method = 0;
  std::string Packed;
  bool operator==(const RawEntry&) const = default;
};
std::vector<RawEntry> RawEntries(const fs::path& p) {
  std::vector<RawEntry> v;
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_RDONLY, &err);
  // A file that cannot be opened gives an empty list, the same as an archive without entries.
  if (za == nullptr) return v;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    // The name in st belongs to the open archive; the entry takes its own copy, which outlives
    // zip_discard.
    RawEntry e{st.name, st.crc, st.comp_method, ""};
    // ZIP_FL_COMPRESSED hands over the packed bytes without decoding, so this also works for a
    // method libzip cannot unpack.
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    char buf[4096];
    for (zip_int64_t n; f != nullptr && (n = zip_fread(f, buf, sizeof buf)) > 0;) {
      e.Packed.append(buf, static_cast<size_t>(n));
    }
    if (f != nullptr) zip_fclose(f);
    v.push_back(e);
  }
  // Closes the archive without writing anything back, which is all a read-only look needs.
  zip_discard(za);
  return v;
}

TEST(ArchiveCopy, ZipEntriesCopiedAsStored) {
  if (!HaveCommand("zip") || !HaveCommand("unzip")) GTEST_SKIP() << "zip is not installed";
  ArchiveDoor t;
  t.MakeZip("TOOLS.ZIP");
  // Up to five patterns; the sixth stays for the next command.
  EXPECT_TRUE(t.Copy("TOOLS.ZIP", "longer*.* prog.exe a b c d"));
  EXPECT_EQ(t.Take(),
            "\r\n<W>Creating PELKOTMP.ZIP...<G>\r\n\r\n"
            "<C>Copying docs/longer-name.txt<G>\r\n<C>Copying PROG.EXE<G>\r\n<G>");
  std::string out;
  // unzip -t unpacks every member and checks its CRC, so a second program vouches for the new
  // archive's structure.
  EXPECT_TRUE(RunShell("unzip -t '" + t.TempZip().string() + "'", &out)) << out;
  const std::vector<RawEntry> source = RawEntries(t.Root / "dl/TOOLS.ZIP");
  ASSERT_EQ(source.size(), 4u);
  // Entries 2 and 3 are docs/longer-name.txt and PROG.EXE. Comparing method and packed bytes shows
  // they were carried over as they were, not unpacked and packed again.
  EXPECT_EQ(RawEntries(t.TempZip()), (std::vector<RawEntry>{source[2], source[3]}));
  EXPECT_EQ(t.CallerLog(), LogLine("      PELKOTMP.ZIP created from files in (TOOLS.ZIP)"));
  EXPECT_TRUE(t.D.Call.TempArcZip);
}

// An empty answer ends the command here: no temporary ZIP, and the ARC
// code is not asked again.
TEST(ArchiveCopy, NothingAskedForMakesNothing) {
  if (!HaveCommand("zip")) GTEST_SKIP() << "zip is not installed";
  ArchiveDoor t;
  t.MakeZip("TOOLS.ZIP");
  t.Types({"\r"});
  EXPECT_FALSE(t.Copy("TOOLS.ZIP", ""));
  EXPECT_EQ(t.Take(), "\r\n<Y>Filename(s) to copy (max=5, wildcards are ok)? <G>\r\n<G>");
  EXPECT_FALSE(fs::exists(t.TempZip()));
  EXPECT_EQ(t.CallerLog(), "");
}

TEST(ArchiveCopy, OtherFormatsDecodedAndDeflated) {
  if (!HaveCommand("lha") || !HaveCommand("7zz") || !HaveCommand("unzip"))
    GTEST_SKIP() << "archivers missing";
  ArchiveDoor t;
  t.Sh(
      "lha a t.lzh README.TXT docs/longer-name.txt PROG.EXE && 7zz a t.7z README.TXT docs "
      "PROG.EXE");
  t.Publish("t.lzh", "TOOLS.LZH");
  t.Publish("t.7z", "TOOLS.7Z");
  for (const char* name : {"TOOLS.LZH", "TOOLS.7Z"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(t.Copy(name, "prog.exe *.txt"));
    std::string out;
    EXPECT_TRUE(RunShell("unzip -t '" + t.TempZip().string() + "'", &out)) << out;
    std::vector<RawEntry> got = RawEntries(t.TempZip());
    // The second format writes to the same temporary name, so three members also means nothing was
    // left over from the first.
    ASSERT_EQ(got.size(), 3u);
    for (const RawEntry& e : got) EXPECT_EQ(e.Method, ZIP_CM_DEFLATE) << e.Name;
    for (const char* m : {"README.TXT", "docs/longer-name.txt", "PROG.EXE"}) {
      ASSERT_TRUE(RunShell("unzip -p '" + t.TempZip().string() + "' " + m, &out));
      EXPECT_EQ(out, t.Src(m)) << m;
    }
    // The DOS time travels with the member.
    ASSERT_TRUE(RunShell("zipinfo -l '" + t.TempZip().string() + "' PROG.EXE", &out));
    EXPECT_THAT(out, HasSubstr("92-Mar-05 12:30 PROG.EXE")) << out;
    t.Take();
  }
}

TEST(ArchiveCopy, InterruptedCopyLeavesNothing) {
  if (!HaveCommand("lha") || !HaveCommand("zip")) GTEST_SKIP() << "lha or zip is not installed";
  ArchiveDoor t;
  std::string lines;
  // The L matters: 399999 * 7919 is over three thousand million, too much for a 32-bit int. The
  // lines come to more than 2 MB of poorly repeating digits, so the copy lasts long enough to be
  // stopped.
  for (int i = 0; i < 400000; ++i) lines += std::to_string(i * 7919L % 100003) + "\r\n";
  t.Write("src/BIG.TXT", lines);
  t.Sh("lha a t.lzh BIG.TXT && zip -q t.zip BIG.TXT");
  t.Publish("t.lzh", "BIG.LZH");
  t.Publish("t.zip", "BIG.ZIP");
  // Decoded and deflated, or copied as stored: Ctrl-K once the copy is
  // under way stops it.
  for (const char* name : {"BIG.LZH", "BIG.ZIP"}) {
    SCOPED_TRACE(name);
    // The key is tied to this text in the output, so it arrives after the member was started and
    // not while the command is still setting up.
    t.Caller->Trigger = "Copying BIG.TXT";
    t.Caller->Triggered = "\x0B";
    EXPECT_FALSE(t.Copy(name, "big.txt"));
    EXPECT_EQ(t.Take(),
              "\r\n<W>Creating PELKOTMP.ZIP...<G>\r\n\r\n<C>Copying BIG.TXT<G>\r\n<G>\r\n"
              "<R>Error: PELKOTMP.ZIP was not created: interrupted<G>\r\n");
    EXPECT_FALSE(fs::exists(t.TempZip()));
  }
  EXPECT_EQ(t.CallerLog(), "");
}

TEST(ArchiveCommands, EncryptedMembersMarkedAndPassedOver) {
  if (!HaveCommand("zip")) GTEST_SKIP() << "zip is not installed";
  ArchiveDoor t;
  // The password applies to the entries added by that run, so README.TXT is encrypted and PROG.EXE
  // is not.
  t.Sh("zip -q -P secret t.zip README.TXT && zip -q t.zip PROG.EXE");
  t.Publish("t.zip", "LOCKED.ZIP");
  const std::string v = t.View("LOCKED.ZIP");
  EXPECT_THAT(v, HasSubstr("  05 Mar 92  12:30   "));
  const size_t row = v.find("<C>README.TXT ");
  ASSERT_NE(row, std::string::npos) << v;
  // The mark is looked for at the end of README.TXT's own row: the two characters before the first
  // line end after its name.
  EXPECT_EQ(v.substr(v.find("\r\n", row) - 2, 2), " *");
  EXPECT_THAT(v, HasSubstr("* encrypted: it cannot be read or copied\r\n")) << v;

  const std::string locked =
      "<W>\r\nExtracting file README.TXT\r\n<G>\r\n"
      "<R>(README.TXT) is encrypted; it cannot be read.<G>\r\n<W>\r\nExtracting file PROG.EXE";
  // Just the start is compared, since the binary content of PROG.EXE follows it.
  EXPECT_EQ(t.Read("LOCKED.ZIP", "*.* NS").substr(0, locked.size()), locked);
  // Passing over one member is no failure: the copy counts as made because PROG.EXE went in.
  EXPECT_TRUE(t.Copy("LOCKED.ZIP", "*.*"));
  EXPECT_EQ(t.Take(),
            "\r\n<W>Creating PELKOTMP.ZIP...<G>\r\n\r\n"
            "<R>(README.TXT) is encrypted; it cannot be copied.<G>\r\n"
            "<C>Copying PROG.EXE<G>\r\n<G>");
  const std::vector<RawEntry> got = RawEntries(t.TempZip());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "PROG.EXE");
}

TEST(ArchiveCommands, MethodTheLibraryCannotUnpackIsListedReportedAndCopied) {
  if (!HaveCommand("7zz")) GTEST_SKIP() << "7zz is not installed";
  ArchiveDoor t;
  t.Sh("7zz a -tzip -mm=LZMA t.zip PROG.EXE");
  t.Publish("t.zip", "LZMA.ZIP");
  const std::string v = t.View("LZMA.ZIP");
  EXPECT_THAT(v, HasSubstr("<C>PROG.EXE          5000    LZMA   ")) << v;
  EXPECT_EQ(t.Read("LZMA.ZIP", "*.* NS"),
            "<W>\r\nExtracting file PROG.EXE\r\n<G>\r\n"
            "<R>(PROG.EXE) is packed by a method (LZMA) this board cannot unpack.<G>\r\n<G>");
  // Copied as stored, it needs no decoder.
  EXPECT_TRUE(t.Copy("LZMA.ZIP", "*.*"));
  t.Take();
  EXPECT_EQ(RawEntries(t.TempZip()), RawEntries(t.Root / "dl/LZMA.ZIP"));
}

// Crafted ZIPs: made whole by zip, then one thing broken.
std::string Patched(const std::string& zip, const std::string& find, size_t at, char to) {
  std::string s = zip;
  // The first match is the one changed, and without a match the bytes come back as they were. In a
  // local header the name starts at byte 30, so the TWOFACED case turns README.TXT into XEADME.TXT
  // there and leaves the central directory alone.
  const size_t p = s.find(find);
  if (p != std::string::npos) s[p + at] = to;
  return s;
}

TEST(ArchiveCommands, HostileArchivesGetAClearMessage) {
  if (!HaveCommand("zip") || !HaveCommand("lha")) GTEST_SKIP() << "zip or lha is not installed";
  ArchiveDoor t;
  // PROG.EXE is stored with -0 so that its own first 64 bytes can be found in the archive. Byte 10
  // of them is 0xAA, so writing 'x' (0x78) does change it.
  t.Sh("zip -q t.zip README.TXT && zip -q -0 t.zip PROG.EXE");
  const std::string good = t.Src("t.zip");
  const std::string prog = t.Src("PROG.EXE");
  // PROG.EXE goes in last, so cutting bytes off the end of the archive damages it and leaves
  // README.TXT whole.
  t.Sh("lha a t.lzh README.TXT PROG.EXE");
  const std::string lzh = t.Src("t.lzh");
  struct Case {
    const char* Name;
    std::string Bytes;
    const char* Command;  // V or R
    const char* Shown;
  };
  const Case cases[] = {
      // One byte of the stored member's data changed: its CRC-32 fails.
      {"BADCRC.ZIP", Patched(good, prog.substr(0, 64), 10, 'x'), "R",
       "(PROG.EXE) is damaged: CRC error"},
      // The local header names another file than the central directory:
      // listed by the central one, as unzip and 7zz do.
      {"TWOFACED.ZIP", Patched(good, "PK\x03\x04", 30, 'X'), "V", "PROG.EXE          5000"},
      // The archive ends inside the last member's packed data.
      {"SHORT.LZH", lzh.substr(0, lzh.size() - 200), "R",
       "(PROG.EXE) is damaged: its data ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    t.Write(std::string("dl/") + c.Name, c.Bytes);
    const std::string shown = c.Command[0] == 'V' ? t.View(c.Name) : t.Read(c.Name, "*.* NS");
    EXPECT_THAT(shown, HasSubstr(c.Shown)) << shown;
  }
}

// A ZIP built with libzip from in-memory members.
std::string BuiltZip(const fs::path& p, int members, const std::string& name_of_first,
                     const std::string& data, zip_int32_t method = ZIP_CM_STORE) {
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (int i = 0; i < members; ++i) {
    // With the last argument 0 libzip neither copies nor frees the buffer and reads it during
    // zip_close, so data must live until then. All members share it.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    const std::string name = i == 0 ? name_of_first : "M" + std::to_string(i) + ".TXT";
    const zip_int64_t at = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_RAW);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(at), method, 9);
  }
  // The archive is written out here; until this call the added members are only noted.
  zip_close(za);
  return p.string();
}

TEST(ArchiveCommands, BombsControlBytesAndManyMembers) {
  ArchiveDoor t;
  fs::create_directories(t.Root / "dl");
  // 8 MiB of zeros in bzip2: a few hundred bytes that would unpack to far
  // more than any packed size allows (deflate cannot pack that tight).
  const std::string zeros(8 << 20, '\0');
  BuiltZip(t.Root / "dl/BOMB.ZIP", 1, "ZEROS.TXT", zeros, ZIP_CM_BZIP2);
  // Makes sure the sample is as extreme as intended: 8 MiB from under 4096 bytes is more than 2048
  // to 1.
  ASSERT_LT(fs::file_size(t.Root / "dl/BOMB.ZIP"), 4096u);
  std::string shown = t.Read("BOMB.ZIP", "*.* NS");
  EXPECT_THAT(shown,
              HasSubstr("(ZEROS.TXT) is damaged: it unpacks to far more than its packed size (a "
                        "decompression bomb)"))
      << shown.substr(0, 400);
  // Under 2 MiB shown out of 8 means the reading stopped on the way, not after everything had been
  // unpacked and sent.
  EXPECT_LT(shown.size(), 2u << 20);

  BuiltZip(t.Root / "dl/CTRL.ZIP", 1, "A\x07\x1B[2J.TXT", "text");
  shown = t.View("CTRL.ZIP");
  // BEL and ESC each become a question mark, so the clear-screen sequence in the name does not
  // reach the caller's terminal as a command.
  EXPECT_THAT(shown, HasSubstr("<C>A??[2J.TXT  ")) << shown;
  EXPECT_THAT(shown, Not(HasSubstr("\x1B")));

  // A path of 100 characters: two lines, then the row.
  const std::string deep = std::string(96, 'd') + "/A.T";
  BuiltZip(t.Root / "dl/DEEP.ZIP", 1, deep, "text");
  shown = t.View("DEEP.ZIP");
  // The 100 characters are split into 79 and 21, and the row below has a blank name column.
  EXPECT_THAT(shown, HasSubstr("\r\n<C>" + deep.substr(0, 79) + "\r\n<C>" + deep.substr(79) +
                               "\r\n<C>" + std::string(12, ' ') + "         4   Stored "))
      << shown;

  // 65535 is the most a 16-bit entry count can hold. The members are M0.TXT to M65534.TXT, all
  // empty, so the rows and the total also show 0% for a length of zero.
  BuiltZip(t.Root / "dl/MANY.ZIP", 65535, "M0.TXT", "");
  shown = t.View("MANY.ZIP");
  EXPECT_THAT(shown, HasSubstr("\r\n<C>M65534.TXT           0   Stored     0%         0  "));
  EXPECT_THAT(shown, HasSubstr("<C>        65535         0              0%         0<G>"));
}

// V, R and E open the selected file once whatever its format: the format is
// found on the file as opened, and the command goes on with it.
TEST(ArchiveCommands, EachCommandOpensTheArchiveOnce) {
  ArchiveDoor t;
  t.MakeZip("T.ZIP");
  // MakeZip has to come first, because its Publish creates the dl/ directory this copies into.
  fs::copy_file(fs::path(PELKO_SOURCE_DIR) / "src/archive/testdata/small.arc",
                t.Root / "dl/SMALL.ARC");
  using Command = std::function<void(Door&, const SelectedArcFile&)>;
  const std::map<std::string, Command> commands = {
      {"V",
       [](Door& d, const SelectedArcFile& a) {
         // Each command gets a fresh string, as it takes the rest of the line by reference and may
         // change it.
         std::string rest = "NS";
         ArcView(d, a, rest);
       }},
      {"R",
       [](Door& d, const SelectedArcFile& a) {
         std::string rest = "*.*";
         ArcRead(d, a, rest);
       }},
      {"E",
       [](Door& d, const SelectedArcFile& a) {
         std::string rest = "*.*";
         ArcCopy(d, a, rest);
       }},
  };
  for (const char* name : {"T.ZIP", "SMALL.ARC"}) {
    for (const auto& [letter, run] : commands) {
      SCOPED_TRACE(std::string(name) + " " + letter);
      const std::string path = t.DoorPath("dl/") + name;
      // The count runs on through the whole test, so what matters is how far it rises during one
      // command.
      const int before = t.Files->OpenAttempts(path);
      run(t.D, {name, t.DoorPath("dl/")});
      EXPECT_EQ(t.Files->OpenAttempts(path) - before, 1);
      // Some output shows that the command really ran; taking it also clears the door for the next
      // one.
      EXPECT_NE(t.Take(), "");
    }
  }
}

TEST(ArchiveCommands, ArcAndUnknownFilesGoToTheArcReader) {
  ArchiveDoor t;
  // The two literals are kept apart because a hex escape takes every hex digit that follows:
  // "\x02A" would be read as the single byte 0x2A and the A of the name would be lost.
  t.Write("dl/OLD.ARC", std::string("\x1A\x02") + "A.TXT" + std::string(200, '\0'));
  t.Write("dl/JUNK.ZIP", std::string(300, 'x'));
  t.Write("dl/EMPTY.ZIP", "");
  for (const char* name : {"OLD.ARC", "JUNK.ZIP", "EMPTY.ZIP", "NONE.ZIP"}) {
    SCOPED_TRACE(name);
    std::string rest = "*.*";
    OpenedArchive o;
    // NONE.ZIP is never written, so opening it may fail. For any file that does open, including
    // random and empty ones, the format has to come out as ARC.
    if (OpenSelectedArchive(t.D, t.DoorPath("dl/"), name, &o)) {
      EXPECT_EQ(o.A.Format, ArchiveFormat::kArc);
      ASSERT_TRUE(o.A.Reader);
      EXPECT_EQ(o.A.Reader->Format(), ArchiveFormat::kArc);
      // Finding the format reads from the file, so the position must be put back to 0 for whoever
      // reads it next from the start.
      EXPECT_EQ(o.F->Tell(), 0);
    }
    EXPECT_EQ(t.Take(), "");
    EXPECT_EQ(rest, "*.*");
  }
}

}  // namespace
}  // namespace pelko
