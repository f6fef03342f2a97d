// What the caller sees of the archives a hostile or unusual uploader makes:
// the plain messages of V, R and E for encrypted, oversized, unknown-method
// and spoiled archives, PKZIP 1.x members read, and a method field whose
// control bytes never reach the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "arcmenu/arc_commands.h"
#include "arcmenu/archive_commands.h"
#include "testing/test_door.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;

// Both paths lie under the test's own Root, so the archives a test writes and the temporary
// archive a copy makes stay apart in dl/ and work/. View, Read and Copy hand over their answers
// ready typed in rest and return the screen text through Take.
struct EdgeDoor : TestDoor {
  EdgeDoor() {
    D.Board.DownloadPaths = DoorPath("dl/");
    D.Config.TempArcName = DoorPath("work/PELKOTMP.ARC");
    fs::create_directories(Root / "work");
    fs::create_directories(Root / "dl");
  }
  // An ASSERT leaves only the function it stands in, so after a failed command the test body still
  // goes on.
  void Sh(const std::string& cmd) {
    ASSERT_TRUE(RunShell("cd '" + (Root / "dl").string() + "' && " + cmd + " >/dev/null 2>&1"))
        << cmd;
  }
  std::string Get(const std::string& name) { return ReadFileBytes(Root / "dl" / name); }
  std::string View(const std::string& name) {
    OpenedArchive o;
    std::string rest = "NS";
    // If the archive does not open or has no Reader, ArchiveView is skipped and the text returned
    // is whatever the opening printed.
    if (OpenSelectedArchive(D, DoorPath("dl/"), name, &o) && o.A.Reader) {
      ArchiveView(D, o, name, rest);
    }
    return Take();
  }
  std::string Read(const std::string& name) {
    std::string rest = "*.* NS";
    // ArcRead is given only the name and directory and not an OpenedArchive, so this path, unlike
    // View and Copy, includes its own opening.
    ArcRead(D, {name, DoorPath("dl/")}, rest);
    return Take();
  }
  std::string Copy(const std::string& name) {
    OpenedArchive o;
    std::string rest = "*.*";
    if (OpenSelectedArchive(D, DoorPath("dl/"), name, &o) && o.A.Reader) {
      ArchiveCopy(D, o, name, rest);
    }
    return Take();
  }
};

bool Has(const std::string& shown, const std::string& text) {
  return shown.find(text) != std::string::npos;
}

TEST(ArchiveEdgeCommands, SevenZipFilesGetPlainMessages) {
  if (!HaveCommand("7zz")) GTEST_SKIP() << "7zz is not installed";
  EdgeDoor t;
  t.Write("dl/A.TXT", "plain text\r\n");
  // -mhe=on encrypts the header, so even the names are hidden; -mhc=off leaves the header
  // uncompressed, so its bytes can be found and patched below; -x'!*' leaves out every file.
  t.Sh(
      "7zz a -bd -pSECRET -mhe=on HIDDEN.7Z A.TXT && 7zz a -bd -m0=Deflate64 D64.7Z A.TXT && "
      "7zz a -bd -m0=LZMA -mhc=off BIG.7Z A.TXT && 7zz a -bd EMPTY.7Z -x'!*' A.TXT");
  // The plain header's LZMA properties name a 512 MB dictionary.
  std::string big = t.Get("BIG.7Z");
  // The header follows the packed data, so the search runs from the back. at + 5 steps over the
  // four matched bytes and one property byte to the dictionary size, where 00 00 00 20, low byte
  // first, is 0x20000000 or 512 MB.
  const size_t at = big.rfind(std::string("\x03\x01\x01\x05", 4));
  ASSERT_NE(at, std::string::npos);
  big.replace(at + 5, 4, std::string("\x00\x00\x00\x20", 4));
  t.Write("dl/BIG.7Z", big);
  EXPECT_TRUE(Has(t.View("HIDDEN.7Z"), "<R>HIDDEN.7Z is encrypted; it cannot be listed.<G>"));
  EXPECT_TRUE(Has(t.View("BIG.7Z"),
                  "<R>BIG.7Z is too big to unpack here: it needs 512 MB of memory (this board "
                  "allows 64 MB).<G>"));
  const std::string read = t.Read("D64.7Z");
  EXPECT_TRUE(Has(read, "<R>(A.TXT) is packed by a method this board cannot unpack.<G>")) << read;
  EXPECT_FALSE(Has(read, "codec"));
  const std::string copy = t.Copy("D64.7Z");
  EXPECT_TRUE(Has(copy, "<R>(A.TXT) is packed by a method this board cannot unpack.<G>")) << copy;
  // The only member could not be copied, so no temporary ZIP may remain.
  EXPECT_FALSE(fs::exists(t.Root / "work/PELKOTMP.ZIP"));
  const std::string empty = t.Copy("EMPTY.7Z");
  EXPECT_TRUE(Has(empty, "<R>Sorry, but (EMPTY.7Z) is empty!<G>")) << empty;
  EXPECT_FALSE(Has(empty, "INTERNAL"));
}

TEST(ArchiveEdgeCommands, SpoiledZipMembersAreNamedAndTheSoundOnesCopied) {
  if (!HaveCommand("zip") || !HaveCommand("unzip")) GTEST_SKIP() << "zip is not installed";
  EdgeDoor t;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "stored line " + std::to_string(i) + "\r\n";
  t.Write("dl/STORED.TXT", text);
  t.Write("dl/GOOD.TXT", "sound\r\n");
  // -0 stores the members unpacked, so the text can be found in the archive byte for byte.
  t.Sh("zip -q -0 SPOILED.ZIP STORED.TXT GOOD.TXT");
  std::string zip = t.Get("SPOILED.ZIP");
  // The text holds no x, so this surely changes one byte, and the archive keeps its length: only
  // the member's CRC fails.
  zip[zip.find(text.substr(0, 30)) + 500] = 'x';
  t.Write("dl/SPOILED.ZIP", zip);
  const std::string shown = t.Copy("SPOILED.ZIP");
  EXPECT_TRUE(Has(shown,
                  "<C>Copying STORED.TXT<G>\r\n<R>(STORED.TXT) is damaged: CRC error<G>\r\n"
                  "<C>Copying GOOD.TXT<G>\r\n"))
      << shown;
  std::string names;
  ASSERT_TRUE(RunShell("unzip -Z1 '" + (t.Root / "work/PELKOTMP.ZIP").string() + "'", &names));
  // STORED.TXT was announced as being copied, yet it must not be left in the result.
  EXPECT_EQ(names, "GOOD.TXT\n");
}

TEST(ArchiveEdgeCommands, PkzipOneMembersReadAndLzhMethodBytesFiltered) {
  EdgeDoor t;
  fs::copy_file(fs::path(PELKO_SOURCE_DIR) / "src/archive/testdata/zip-legacy/legacy_implode.zip",
                t.Root / "dl/IMPLODE.ZIP");
  const std::string read = t.Read("IMPLODE.ZIP");
  EXPECT_TRUE(Has(read, "The play of Hamlet is above all others")) << read;
  EXPECT_TRUE(Has(t.View("IMPLODE.ZIP"), "Imploded"));
  // A level 0 LZH header with an ESC in its method field.
  std::string h = std::string("-lh\x1b-", 5) + std::string("\x05\0\0\0\x05\0\0\0", 8) +
                  std::string("\0\0\x6B\x5A\x20\0\x05", 7) + "A.TXT" + std::string(2, '\0');
  // The sum wraps at 8 bits. It goes second in the file, after the length of h, which is 5 + 8 + 7
  // + 5 + 2 = 27.
  uint8_t sum = 0;
  for (char c : h) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  t.Write("dl/ESC.LZH", std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum) + h +
                            "hello" + std::string(1, '\0'));
  const std::string view = t.View("ESC.LZH");
  EXPECT_TRUE(Has(view, " -lh?-  ")) << view;
  const std::string r = t.Read("ESC.LZH");
  EXPECT_TRUE(Has(r, "(A.TXT) is packed by a method (-lh?-) this board cannot unpack.")) << r;
  // Both outputs are joined so that one check covers the listing and the refusal.
  EXPECT_FALSE(Has(view + r, "\x1b"));
}

}  // namespace
}  // namespace pelko
