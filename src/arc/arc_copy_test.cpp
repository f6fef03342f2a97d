/*
 * Runs the member copy over small archives and compares the temporary ARC with what went in, byte
 * for byte. Copy drives the two calls in the order they need: ArcCopyMembers writes the wanted
 * members to a file opened in the in-memory file system, then ArcFinishTempArc adds the end mark
 * and closes it, or erases it when the count is 0. The second test writes the result to disk, so
 * that arc and nomarch can judge it too.
 */
#include "arc/arc_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "arc/arc_testing.h"

namespace pelko {
namespace {

using arctest::ArcRun;
using arctest::EndMark;
using arctest::Entry;

// Files in memory; a file's bytes land in the map when it is closed.
class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> Files;

  std::unique_ptr<File> Open(const std::string& path, OpenOp op, int* err) override {
    struct Closing : MemoryFile {
      Closing(MemoryFileSystem& fs, std::string path, std::string bytes)
          : MemoryFile(std::move(bytes)), fs(fs), path(std::move(path)) {}
      // Closing puts the path back in the map even if it was erased meanwhile, so an Erase lasts
      // only when the file is closed first. The file system must outlive each file it opened.
      ~Closing() override { fs.Files[path] = Bytes(); }
      MemoryFileSystem& fs;
      std::string path;
    };
    // Only kCreate may name a path the map lacks; it starts empty, while the other modes start
    // from a copy of the stored bytes.
    if (op != OpenOp::kCreate && !Files.count(path)) {
      *err = 2;
      return nullptr;
    }
    return std::make_unique<Closing>(*this, path, op == OpenOp::kCreate ? "" : Files[path]);
  }
  bool Erase(const std::string& path, int*) override { return Files.erase(path) == 1; }
  bool Rename(const std::string&, const std::string&, int*) override { return false; }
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

Copied Copy(const std::string& archive, std::set<std::string> wanted) {
  ArcRun run(archive, "FILES.ARC");
  run.io.PrintLine = [&](const std::string& t) { run.lines.push_back(t); };
  MemoryFileSystem fs;
  int err = 0;
  auto temp = fs.Open("PELKO.ARC", OpenOp::kCreate, &err);
  // The copy loop runs only while goOn is true, so it has to start that way.
  bool pause = false, goOn = true;
  int n = ArcCopyMembers(
      *run.st, run.io, *temp, "PELKO.ARC",
      [&](const std::string& m) { return wanted.count(m) == 1; }, pause, goOn);
  bool made = ArcFinishTempArc(run.io, fs, std::move(temp), "PELKO.ARC", n);
  EXPECT_EQ(made, fs.FileExists("PELKO.ARC"));
  // The lookup adds an empty entry when the file was erased, so bytes is then empty; FileExists
  // has to be asked before it.
  return {made, n, run.lines, fs.Files["PELKO.ARC"]};
}

std::string Fixture(const char* name) {
  std::ifstream f(std::string(PELKO_SOURCE_DIR) + "/src/arc/testdata/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(ArcCopyMembers, CopiesChosenMembersAsStored) {
  const std::string old = Entry(1, "OLD.TXT", "stored", "stored");
  const std::string b = Entry(2, "B.TXT", "bb", "bb");
  // B.TXT lies between the two wanted members, so C.TXT comes out right only if the skip ends
  // exactly at its header.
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

// The temporary ARC passes both archivers' tests, and its members come out
// byte for byte as the source's.
TEST(ArcCopyMembers, TempArcPassesTheArchivers) {
  if (!arctest::OnPath("arc") || !arctest::OnPath("nomarch")) {
    GTEST_SKIP() << "arc and nomarch are needed as oracles";
  }
  const std::string source = Fixture("small.arc");
  Copied c = Copy(source, {"NUMS.TXT", "PK1.TXT", "SQ1.BIN", "RAND.BIN", "EMPTY.TXT"});
  // A count below five means a wanted name was not found; the test then stops before it makes a
  // directory.
  ASSERT_EQ(c.count, 5);
  char tmpl[] = "/tmp/pelko-arc-copy-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/PELKO.ARC", std::ios::binary) << c.bytes;
  std::string out;
  EXPECT_TRUE(arctest::RunCommand("cd '" + dir + "' && arc t PELKO.ARC 2>&1", &out)) << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  EXPECT_TRUE(arctest::RunCommand("cd '" + dir + "' && nomarch -t PELKO.ARC 2>&1", &out)) << out;
  EXPECT_EQ(out.find("failed"), std::string::npos) << out;
  std::map<std::string, std::string> files;
  for (auto& [name, bytes] : arctest::FixtureFiles(false)) files[name] = bytes;
  for (auto& m : ArcRun(c.bytes).DecodeAll()) {
    EXPECT_TRUE(arctest::RunCommand("cd '" + dir + "' && nomarch -U -p PELKO.ARC " + m.Name, &out));
    // Comparing inside EXPECT_TRUE keeps binary contents out of a failure message, which gives the
    // member's name instead.
    EXPECT_TRUE(out == files[m.Name]) << m.Name;
    EXPECT_TRUE(m.Bytes == files[m.Name]) << m.Name;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace pelko
