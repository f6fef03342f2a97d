/*
 * Runs the member copy on archives held in memory and compares the temporary ARC it writes, byte
 * for byte, with the entries expected in it. Copy joins the steps: it creates the temporary file,
 * calls ArcCopyMembers, hands the count to ArcFinishTempArc, and only then reads the bytes back,
 * since finishing is what closes the file. Printed lines are gathered along the way, so a test can
 * check messages and their order too. The last test starts from a stored archive instead and lets
 * two external archivers judge the result on disk.
 */
#include "archive/arc_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "archive/arc_testing.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace pelko {
namespace {

using arctest::ArcRun;
using arctest::EndMark;
using arctest::Entry;

// Files in memory; a file's bytes land in the map when it is closed.
class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> Files;

  // A created file starts empty and has no map entry until it is closed; other modes work on a
  // copy of the stored bytes and fail with DOS error 2 when the path is unknown.
  std::unique_ptr<File> Open(const std::string& path, OpenOp op, Error* err) override {
    struct Closing : MemoryFile {
      Closing(MemoryFileSystem& fs, std::string path, std::string bytes)
          : MemoryFile(std::move(bytes)), fs(fs), path(std::move(path)) {}
      // Closing puts the entry back even after an Erase, so a file must be closed before it is
      // erased, and the file system must outlive its open files.
      ~Closing() override { fs.Files[path] = Bytes(); }
      MemoryFileSystem& fs;
      std::string path;
    };
    if (op != OpenOp::kCreate && !Files.count(path)) {
      *err = DosError(2);
      return nullptr;
    }
    return std::make_unique<Closing>(*this, path, op == OpenOp::kCreate ? "" : Files[path]);
  }
  bool Erase(const std::string& path, Error*) override { return Files.erase(path) == 1; }
  bool Rename(const std::string&, const std::string&, Error*) override { return false; }
  bool FileExists(const std::string& path) override { return Files.count(path) == 1; }
  int64_t FileSize(const std::string& path) override {
    return Files.count(path) ? static_cast<int64_t>(Files[path].size()) : -1;
  }
  bool DirectoryExists(const std::string&) override { return true; }
  std::vector<DirEntry> ListDirectory(const std::string&) override { return {}; }
  std::string Resolve(const std::string& path) override { return path; }
};

struct Copied {
  bool made;
  int count;
  std::vector<std::string> lines;
  std::string bytes;
};

// A null interrupted is allowed, because ArcCopyMembers tests the function before calling it.
// goOnAfter receives the pager's state as the copy left it.
Copied Copy(const std::string& archive, std::set<std::string> wanted,
            std::function<bool()> interrupted = nullptr, bool* goOnAfter = nullptr) {
  ArcRun run(archive, "FILES.ARC");
  run.io.PrintLine = [&](const std::string& t) { run.lines.push_back(t); };
  run.io.Interrupted = interrupted;
  MemoryFileSystem fs;
  Error err;
  auto temp = fs.Open("PELKO.ARC", OpenOp::kCreate, &err);
  Pager pager = Pager::NonStop();
  int n = ArcCopyMembers(
      *run.st, run.io, *temp, "PELKO.ARC",
      [&](const std::string& m) { return wanted.count(m) == 1; }, pager);
  if (goOnAfter != nullptr) *goOnAfter = pager.GoOn;
  bool made = ArcFinishTempArc(run.io, fs, std::move(temp), "PELKO.ARC", n);
  EXPECT_EQ(made, fs.FileExists("PELKO.ARC"));
  // Indexing the map adds an empty entry for an erased file, so bytes is then "" and the
  // FileExists check has to come first.
  return {made, n, run.lines, fs.Files["PELKO.ARC"]};
}

// A fixture that cannot be opened gives an empty string, which the caller's member count then
// catches.
std::string Fixture(const char* name) {
  std::ifstream f(std::string(PELKO_SOURCE_DIR) + "/src/archive/testdata/" + name,
                  std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(ArcCopyMembers, CopiesChosenMembersAsStored) {
  const std::string old = Entry(1, "OLD.TXT", "stored", "stored");
  const std::string b = Entry(2, "B.TXT", "bb", "bb");
  Copied c = Copy(old + b + Entry(2, "C.TXT", "c", "c") + EndMark(), {"OLD.TXT", "C.TXT"});
  EXPECT_TRUE(c.made);
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.lines, (std::vector<std::string>{"Copying OLD.TXT", "Copying C.TXT"}));
  // The short header of method 1 stays short.
  EXPECT_EQ(c.bytes, old + Entry(2, "C.TXT", "c", "c") + EndMark());

  Copied none = Copy(old + b + EndMark(), {"X.TXT"});
  EXPECT_FALSE(none.made);
  EXPECT_EQ(none.count, 0);
}

// A member whose packed bytes are not all in the archive is left out with
// the length error, and so is one a stop cuts off half way: the keys and
// the watchdogs are looked at while a long member is copied.
TEST(ArcCopyMembers, OnlyWholeMembersAreCopied) {
  const std::string a = Entry(2, "A.TXT", "aa", "aa");
  std::string big(200000, 'x');
  const std::string bigEntry = Entry(2, "BIG.TXT", big, big);
  const std::string c = Entry(2, "C.TXT", "c", "c");
  const std::set<std::string> all = {"A.TXT", "BIG.TXT", "C.TXT"};
  // The cut leaves 4971 bytes after BIG's 29-byte header, far below its recorded 200000. The size
  // is checked before the announcement, so no "Copying BIG.TXT" appears.
  Copied cut = Copy(a + bigEntry.substr(0, 5000), all);
  EXPECT_EQ(cut.bytes, a + EndMark());
  EXPECT_EQ(cut.lines, (std::vector<std::string>{"Copying A.TXT", "Archive length error"}));
  // C's bytes count as part of BIG's data here, so C is never found as a member and nothing is
  // copied.
  EXPECT_FALSE(Copy(bigEntry.substr(0, 5000) + c, all).made);

  int calls = 0;
  bool goOn = true;
  // The third call stops the copy before BIG's 32nd block is written; the blocks already written
  // are truncated away, and with GoOn false no length error is said.
  Copied stopped = Copy(
      a + bigEntry + c + EndMark(), all, [&] { return ++calls > 2; }, &goOn);
  EXPECT_FALSE(goOn);
  EXPECT_EQ(calls, 3);  // before A, before BIG, and in BIG's first 16 KB
  EXPECT_EQ(stopped.count, 1);
  EXPECT_EQ(stopped.bytes, a + EndMark());
  EXPECT_EQ(stopped.lines, (std::vector<std::string>{"Copying A.TXT", "Copying BIG.TXT"}));
}

// The temporary ARC passes both archivers' tests, and its members come out
// byte for byte as the source's.
TEST(ArcCopyMembers, TempArcPassesTheArchivers) {
  if (!arctest::OnPath("arc") || !arctest::OnPath("nomarch")) {
    GTEST_SKIP() << "arc and nomarch are needed as oracles";
  }
  const std::string source = Fixture("small.arc");
  Copied c = Copy(source, {"NUMS.TXT", "PK1.TXT", "SQ1.BIN", "RAND.BIN", "EMPTY.TXT"});
  // Stops before the directory is made, so a wrong count leaves nothing on disk.
  ASSERT_EQ(c.count, 5);
  char tmpl[] = "/tmp/pelko-arc-copy-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // The unnamed stream closes at the end of this statement, so the archivers see the complete
  // file.
  std::ofstream(dir + "/PELKO.ARC", std::ios::binary) << c.bytes;
  std::string out;
  EXPECT_TRUE(arctest::RunCommand("cd '" + dir + "' && arc t PELKO.ARC 2>&1", &out)) << out;
  EXPECT_THAT(out, HasSubstr("No errors detected")) << out;
  EXPECT_TRUE(arctest::RunCommand("cd '" + dir + "' && nomarch -t PELKO.ARC 2>&1", &out)) << out;
  EXPECT_THAT(out, Not(HasSubstr("failed"))) << out;
  std::map<std::string, std::string> files;
  for (auto& [name, bytes] : arctest::FixtureFiles(false)) files[name] = bytes;
  for (auto& m : ArcRun(c.bytes).DecodeAll()) {
    EXPECT_TRUE(arctest::RunCommand("cd '" + dir + "' && nomarch -U -p PELKO.ARC " + m.Name, &out));
    // Comparing inside EXPECT_TRUE keeps a failure message to the member's name instead of
    // printing binary contents.
    EXPECT_TRUE(out == files[m.Name]) << m.Name;
    EXPECT_TRUE(m.Bytes == files[m.Name]) << m.Name;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace pelko
