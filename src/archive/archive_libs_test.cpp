// libzip and libarchive loaded at first use: the door's binary does not
// link them, and when one cannot be loaded its formats go the way of a file
// no library reads, while the temporary ZIP fails with the door's message.
#include "archive/archive_libs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "arc/arc_testing.h"
#include "archive/archive_commands.h"
#include "archive/archive_reader.h"
#include "testing/memory_file.h"
#include "testing/test_door.h"
#include "testing/test_support.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
using arctest::OnPath;
using arctest::RunCommand;

// The names to load by for one test; the built ones again afterwards.
struct LibNames {
  LibNames(const std::vector<std::string>& zip, const std::vector<std::string>& archive) {
    SetArchiveLibNamesForTest(zip, archive);
  }
  ~LibNames() { SetArchiveLibNamesForTest({}, {}); }
};

bool Reads(const std::string& bytes) {
  MemoryFile f(bytes);
  return OpenArchiveReader(f) != nullptr;
}

TEST(ArchiveLibs, TheDoorStartsWithoutThem) {
  std::string out;
  ASSERT_TRUE(RunCommand("ldd '" PELKO_BINARY "'", &out)) << out;
  for (const char* lib : {"libzip", "libarchive", "libcrypto", "libxml2", "libicu"}) {
    EXPECT_EQ(out.find(lib), std::string::npos) << lib << "\n" << out;
  }
  // Loaded once, by the soname the build found, and kept.
  const LibZip* z = LoadLibZip();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(LoadLibZip(), z);
  EXPECT_NE(LoadLibArchive(), nullptr);
}

TEST(ArchiveLibs, MissingLibraryLeavesItsFormatsAloneAndTheCopyFails) {
  for (const char* tool : {"zip", "lha", "7zz"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TestDoor t;
  t.D.Board.DownloadPaths = t.DoorPath("dl/");
  t.D.Config.TempArcName = t.DoorPath("work/PELKOTMP.ARC");
  fs::create_directories(t.Root / "work");
  t.Write("dl/A.TXT", "hello\r\n");
  std::string out;
  ASSERT_TRUE(RunCommand("cd '" + (t.Root / "dl").string() +
                             "' && zip -q t.zip A.TXT && lha aq t.lzh A.TXT && 7zz a t.7z A.TXT",
                         &out))
      << out;
  const std::string zip = ReadFileBytes(t.Root / "dl/t.zip");
  const std::string lzh = ReadFileBytes(t.Root / "dl/t.lzh");
  const std::string sevenz = ReadFileBytes(t.Root / "dl/t.7z");
  fs::rename(t.Root / "dl/t.zip", t.Root / "dl/T.ZIP");
  fs::rename(t.Root / "dl/t.lzh", t.Root / "dl/T.LZH");
  ASSERT_TRUE(Reads(zip) && Reads(lzh) && Reads(sevenz));

  struct Case {
    const char* What;
    std::vector<std::string> Names;
  };
  const Case cases[] = {
      {"not installed", {"libpelko-not-there.so.0"}},
      // Opens, but has none of the functions.
      {"functions missing", {"libc.so.6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    LibNames names(c.Names, c.Names);
    EXPECT_EQ(LoadLibZip(), nullptr);
    EXPECT_EQ(LoadLibArchive(), nullptr);
    EXPECT_FALSE(Reads(zip));
    EXPECT_FALSE(Reads(sevenz));
    EXPECT_TRUE(Reads(lzh));

    // The ZIP goes to the ARC path untouched, as an unreadable file does.
    std::string rest = "*.*";
    bool made = true;
    EXPECT_FALSE(ArchiveView(t.D, t.DoorPath("dl/"), "T.ZIP", rest));
    EXPECT_FALSE(ArchiveCopy(t.D, t.DoorPath("dl/"), "T.ZIP", rest, &made));
    EXPECT_EQ(rest, "*.*");
    EXPECT_EQ(t.Take(), "");

    // An LZH is read, but the temporary ZIP cannot be made.
    EXPECT_TRUE(ArchiveCopy(t.D, t.DoorPath("dl/"), "T.LZH", rest, &made));
    EXPECT_FALSE(made);
    EXPECT_EQ(t.Take(),
              "\r\n<R>Error: Could not create " + t.DoorPath("work/PELKOTMP.ZIP") + "<G>\r\n\r\n");
    EXPECT_FALSE(fs::exists(t.Root / "work/PELKOTMP.ZIP"));
    EXPECT_FALSE(t.D.Call.TempArcZip);
  }

  // Any name of the list may be the one; a failed load is tried again.
  LibNames names({"libpelko-not-there.so.0", "libc.so.6", PELKO_LIBZIP_SONAME},
                 {PELKO_LIBARCHIVE_SONAME});
  EXPECT_TRUE(Reads(zip));
  EXPECT_TRUE(Reads(sevenz));
  std::string rest = "A.TXT";
  bool made = false;
  EXPECT_TRUE(ArchiveCopy(t.D, t.DoorPath("dl/"), "T.LZH", rest, &made));
  EXPECT_TRUE(made);
  EXPECT_TRUE(fs::exists(t.Root / "work/PELKOTMP.ZIP"));
}

}  // namespace
}  // namespace pelko
