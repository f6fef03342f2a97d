// Whole remote calls through the real door binary with real lrzsz on both
// sides: the door's line is a pseudo-terminal, the door runs pelko-dsz,
// and the caller's side runs rz and sz on the other end when told to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/pty_call.h"

using ::testing::HasSubstr;
using ::testing::Not;

using namespace pty_call;

namespace {

TEST(TransferCall, ZmodemBatchDownloadArrivesByteIdentical) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("d qmodem45.zip telix322.zip newcomm.zip\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem download procedure now (several ^X`s to abort) ..."));
  call.RunUntilDoorSpeaks({"rz", "-b"}, "Checking file transfer results ...");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  for (const char* name : {"QModem45.Zip", "telix322.ZIP", "NewComm.zip"}) {
    const fs::path got = FindNoCase(call.CallerDir, name);
    ASSERT_FALSE(got.empty()) << name;
    EXPECT_EQ(ReadFileBytes(got), ReadFileBytes(call.Board / "dl/gen" / name)) << name;
  }
  for (const char* name : {"QMODEM45.ZIP:", "TELIX322.ZIP:", " NEWCOMM.ZIP:"}) {
    EXPECT_THAT(call.Output,
                HasSubstr(std::string(name) + "\x1b[0;1;32;40m  Download Successful.  0 errors, "))
        << call.Output;
  }
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
  for (const char* name : {"QMODEM45.ZIP", "TELIX322.ZIP", "NEWCOMM.ZIP"}) {
    EXPECT_THAT(log,
                HasSubstr("      (D) " + std::string(name) + " Completed using Z   T/E=0  CPS="))
        << log;
  }
  const std::string record = ReadFileBytes(call.Board / "pcb/main/DOWNLOAD.TXT");
  EXPECT_THAT(record, HasSubstr(",QMODEM45.ZIP,Z, 0 , ")) << record;
}

TEST(TransferCall, BatchUploadWithOneFailureIsResumed) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  const std::string a = RandomBytes(200000, 1), b = RandomBytes(3000000, 2),
                    c = RandomBytes(20000, 3);
  std::ofstream(call.CallerDir / "NEWA.ZIP", std::ios::binary) << a;
  std::ofstream(call.CallerDir / "NEWB.ZIP", std::ios::binary) << b;
  std::ofstream(call.CallerDir / "NEWC.ZIP", std::ios::binary) << c;
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("u newa.zip newb.zip newc.zip\r");
  for (const char* d :
       {"The first test file\r", "The second test file\r", "The third test file\r"}) {
    ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Output;
    call.Type(d);
  }
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now (several ^X`s to abort) ..."));
  call.SendAndCancel({"NEWA.ZIP", "NEWB.ZIP", "NEWC.ZIP"}, 1200000);
  ASSERT_TRUE(call.WaitFor("Would you like to resume the transfer using ")) << call.Output;
  ASSERT_TRUE(call.WaitFor("(Y/N, <cr>=Y)? "));
  call.Type("y\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
  EXPECT_EQ(call.RunOnLine({"sz", "-b", "NEWB.ZIP"}), 0);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);

  const std::string& out = call.Output;
  EXPECT_THAT(out, HasSubstr("NEWA.ZIP:  200000 bytes")) << out;
  EXPECT_THAT(out, HasSubstr("NEWB.ZIP:"));
  EXPECT_THAT(out, HasSubstr("*** Aborted ***"));
  EXPECT_THAT(out, HasSubstr("NEWB.ZIP: 3000000 bytes"));
  const fs::path up = call.Board / "up";
  ASSERT_FALSE(FindNoCase(up, "NEWA.ZIP").empty());
  ASSERT_FALSE(FindNoCase(up, "NEWB.ZIP").empty());
  EXPECT_TRUE(FindNoCase(up, "NEWC.ZIP").empty());
  EXPECT_EQ(ReadFileBytes(FindNoCase(up, "NEWA.ZIP")), a);
  EXPECT_EQ(ReadFileBytes(FindNoCase(up, "NEWB.ZIP")), b);
  const std::string dir = ReadFileBytes(FindNoCase(call.Board / "pcb/pub", "DIR4"));
  EXPECT_THAT(dir, HasSubstr("The first test file")) << dir;
  EXPECT_THAT(dir, HasSubstr("The second test file")) << dir;
  EXPECT_THAT(dir, Not(HasSubstr("The third test file"))) << dir;
}

// A driver that fails for want of a program it runs: the caller gets the
// failure text, and the caller log says which file, how the driver ended
// and what it said.
TEST(TransferCall, ADriverWhoseSzCannotRunSaysWhyInTheCallerLog) {
  RemoteCall call("--remote 19200 --reliable");
  // The programs are there and executable, so the start-up check passes;
  // their interpreter is not, so the driver cannot run them.
  const fs::path bin = call.Board / "no-programs";
  fs::create_directories(bin);
  for (const char* name : {"sz", "rz", "sb", "rb"}) {
    std::ofstream(bin / name) << "#!/nonexistent/interpreter\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  ASSERT_TRUE(call.StartDoor({.Log = false,
                              .Env = {{"DSZLOG", (call.Board / "dszlog.txt").string()},
                                      {"PATH", (call.Board / "no-programs").string()}}}));
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("d qmodem45.zip\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Download Failed")) << call.Output;
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  EXPECT_EQ(call.Output.find("cannot run"), std::string::npos) << call.Output;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
  EXPECT_NE(log.find("      (D) QMODEM45.ZIP: PELKO-DSZ exit code 127"), std::string::npos) << log;
  EXPECT_NE(log.find("pelko-dsz: cannot run sz"), std::string::npos) << log;
}

}  // namespace

// What an upload must leave alone: every file of the upload directory as
// it was, and every DIR line already there.
struct BoardSnapshot {
  // Take the snapshot after Start and before the first upload, as both users do; anything uploaded
  // earlier would count as already there.
  explicit BoardSnapshot(const RemoteCall& call) : Up(call.Board / "up") {
    for (const auto& e : fs::recursive_directory_iterator(Up)) {
      // Full paths are the keys, so ExpectKept can reopen each file directly and Added can look up
      // what it lists under the same Up.
      if (e.is_regular_file()) Files[e.path()] = ReadFileBytes(e.path());
    }
    Dir = ReadFileBytes(call.Board / "pcb/pub/DIR4");
  }
  void ExpectKept(const RemoteCall& call) const {
    for (const auto& [path, bytes] : Files) EXPECT_EQ(ReadFileBytes(path), bytes) << path;
    const std::string dir = ReadFileBytes(call.Board / "pcb/pub/DIR4");
    // DIR4 may grow but its old part may not change: with 500 bytes before and 560 now, the first
    // 500 are compared. A shortened file yields a shorter string and fails too.
    EXPECT_EQ(dir.substr(0, Dir.size()), Dir);
  }
  /// The names the upload directory holds now and did not before.
  std::vector<std::string> Added() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Up)) {
      // A file overwritten in place is not listed here, as its path is already known; ExpectKept
      // catches that by content.
      if (e.is_regular_file() && Files.count(e.path()) == 0) {
        out.push_back(e.path().filename().string());
      }
    }
    // Directory iteration has no specified order, and the tests compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path Up;
  std::map<fs::path, std::string> Files;
  std::string Dir;
};

// Names a new file, describes it, and answers the Last Chance question.
void StartUpload(RemoteCall& call, const std::string& name, const std::string& description) {
  call.Type("u " + name + "\r");
  // A failed ASSERT returns from this helper only, so the calling test carries on with its next
  // statement.
  ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Output;
  call.Type(description + "\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
}

// The caller names NEW1.ZIP and sends the posted Program.zip instead, with
// each of the sender's options that would overwrite, append to or recover
// into a file the receiver has.
TEST(TransferCall, TheSendersFileOptionsNeverReachAPostedUpload) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  const std::string sent = RandomBytes(8000, 4);
  std::ofstream(call.CallerDir / "Program.zip", std::ios::binary) << sent;
  ASSERT_TRUE(call.Start());
  const BoardSnapshot before(call);
  ASSERT_EQ(before.Files.at(before.Up / "Program.zip").size(), 3333u);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  const char* options[] = {"-y", "-+", "-r"};
  for (const char* option : options) {
    SCOPED_TRACE(option);
    const size_t from = call.Output.size();
    StartUpload(call, "new1.zip", std::string("Sent with ") + option + " over the old one");
    EXPECT_EQ(call.RunOnLine({"sz", "-b", option, "Program.zip"}), 0);
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    EXPECT_NE(call.Output.find("PROGRA~1.ZIP:    8000 bytes, ", from), std::string::npos)
        << call.Output.substr(from);
    before.ExpectKept(call);
  }
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  // Each arrived beside the posted file and was posted privately, as a
  // file the caller did not name.
  EXPECT_EQ(before.Added(),
            (std::vector<std::string>{"PLK00001.ZIP", "PLK00002.ZIP", "PLK00003.ZIP"}));
  for (const std::string& name : before.Added()) EXPECT_EQ(ReadFileBytes(before.Up / name), sent);
  EXPECT_EQ(ReadFileBytes(call.Board / "pcb/pub/DIR4"), before.Dir);
  const std::string priv = ReadFileBytes(FindNoCase(call.Board / "pcb/pub", "PRIVATE"));
  EXPECT_THAT(priv, HasSubstr("PLK00003.ZIP     8000  ")) << priv;
  EXPECT_THAT(priv, HasSubstr("/PLK (PROGRA~1.ZIP) ")) << priv;
}

// Names that differ from the posted one only in case, or that carry a
// blank, a comma or a semicolon, completed and aborted.
TEST(TransferCall, UnusualSentNamesNeverReachAPostedUpload) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  const std::vector<std::string> names = {"program.zip", "Program.zip junk", "a,b;c.zip",
                                          "NEW1.ZIP"};
  for (size_t i = 0; i < names.size(); ++i) {
    std::ofstream(call.CallerDir / names[i], std::ios::binary)
        << RandomBytes(1000 + i, static_cast<unsigned>(10 + i));
  }
  const std::string big = RandomBytes(400000, 20);
  std::ofstream(call.CallerDir / "PROGRAM.ZIP other", std::ios::binary) << big;
  ASSERT_TRUE(call.Start());
  const BoardSnapshot before(call);
  ASSERT_TRUE(call.ToMenu()) << call.Output;

  StartUpload(call, "new1.zip", "The one file named here");
  std::vector<std::string> sz = {"sz", "-b"};
  sz.insert(sz.end(), names.begin(), names.end());
  EXPECT_EQ(call.RunOnLine(sz), 0);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  before.ExpectKept(call);
  const std::string& out = call.Output;
  EXPECT_THAT(out, HasSubstr("PROGRA~1.ZIP:    1000 bytes, ")) << out;
  EXPECT_THAT(out, HasSubstr("PROGRA~2.ZIP:    1001 bytes, ")) << out;
  EXPECT_THAT(out, HasSubstr("     ABC.ZIP:    1002 bytes, ")) << out;
  EXPECT_THAT(out, HasSubstr("    NEW1.ZIP:    1003 bytes, ")) << out;

  // Cut off part-way: the partial file is this run's own, under a safe
  // name no file had, and goes; the posted file stays.
  StartUpload(call, "new2.zip", "The second file named here");
  call.SendAndCancel({"PROGRAM.ZIP other"}, 150000);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  EXPECT_THAT(out, HasSubstr("PROGRA~1.ZIP:\x1b[0;1;31;40m  *** Aborted ***")) << out;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);

  before.ExpectKept(call);
  EXPECT_EQ(before.Added(),
            (std::vector<std::string>{"NEW1.ZIP", "PLK00001.ZIP", "PLK00002.ZIP", "PLK00003.ZIP"}));
  EXPECT_EQ(ReadFileBytes(before.Up / "NEW1.ZIP"), ReadFileBytes(call.CallerDir / "NEW1.ZIP"));
  EXPECT_EQ(ReadFileBytes(before.Up / "PLK00003.ZIP"), ReadFileBytes(call.CallerDir / "a,b;c.zip"));
  const std::string dir = ReadFileBytes(call.Board / "pcb/pub/DIR4");
  // One line more, for the one file the caller named.
  const std::string added = dir.substr(before.Dir.size());
  EXPECT_EQ(added.rfind("NEW1.ZIP         1003  ", 0), 0u) << added;
  EXPECT_EQ(added.find("\r\n"), added.size() - 2) << added;
  EXPECT_THAT(added, HasSubstr("  The one file named here")) << added;
  const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
  EXPECT_THAT(log, HasSubstr("      (U) PROGRA~1.ZIP Aborted using Z")) << log;
}

namespace {

// An archive in dir made by the real tool, holding a program and a
// FILE_ID.DIZ of diz.
void PackWithDiz(const fs::path& dir, const std::string& command, const std::string& diz) {
  const fs::path work = dir / "pack";
  fs::create_directories(work);
  std::ofstream(work / "FILE_ID.DIZ", std::ios::binary) << diz;
  std::ofstream(work / "PROG.EXE", std::ios::binary) << RandomBytes(3000, 9);
  const std::string cmd = "cd '" + work.string() + "' && " + command + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  fs::remove_all(work);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%y", std::localtime(&now));
  return buf;
}

// A DIR entry as the door posts it: the file's line, then each further
// line of its description under it behind a bar.
std::string Entry(const std::string& name, uintmax_t size, const std::vector<std::string>& text) {
  std::string size_text = std::to_string(size);
  size_text.insert(0, 7 - size_text.size(), ' ');
  std::string out = name + std::string(12 - name.size(), ' ') + "  " + size_text + "  " + Today() +
                    "  " + text[0] + "\r\n";
  for (size_t i = 1; i < text.size(); ++i)
    out += std::string(31, ' ') + (text[i].empty() ? "|" : "| " + text[i]) + "\r\n";
  return out;
}

}  // namespace

// Archives uploaded with their own FILE_ID.DIZ, made by zip, lha and 7zz:
// the description file's text becomes the DIR entry's description where
// the sysop's setting takes it (by default only for a file its caller gave
// no description, here the one sent without being named), control bytes
// dropped and code page 437 kept.
TEST(TransferCall, AnUploadsFileIdDizBecomesItsDescription) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  for (const char* tool : {"zip", "lha", "7zz"}) {
    if (!pelko::HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string diz =
      "Good Tool v1.0\r\n\x01"
      "for DOS \x84 and Linux\x1b[1m\r\n\r\nLast line\r\n";
  const std::vector<std::string> diz_text = {"Good Tool v1.0", "for DOS \x84 and Linux", "",
                                             "Last line"};
  struct Case {
    std::optional<std::string> Setting;
    bool Typed;  // the named files keep what their caller typed
    bool Extra;  // the unnamed file takes its FILE_ID.DIZ
  } cases[] = {{std::nullopt, true, true}, {"always", false, true}, {"never", true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Setting.value_or("(unset)"));
    RemoteCall call("--remote 19200 --reliable");
    PackWithDiz(call.CallerDir, "zip -q ../GOOD.ZIP FILE_ID.DIZ PROG.EXE", diz);
    PackWithDiz(call.CallerDir, "lha aq ../TOOL.LZH FILE_ID.DIZ PROG.EXE", diz);
    PackWithDiz(call.CallerDir, "7zz a -bd ../DOC.7Z FILE_ID.DIZ PROG.EXE", diz);
    PackWithDiz(call.CallerDir, "zip -q ../EXTRA.ZIP FILE_ID.DIZ PROG.EXE", diz);
    std::ofstream(call.CallerDir / "PLAIN.ZIP", std::ios::binary) << RandomBytes(5000, 4);
    const fs::path dir4 = call.Board / "pcb/pub/DIR4";
    const std::string listed = ReadFileBytes(dir4);
    ASSERT_TRUE(call.StartDoor(
        {.Log = false,
         .Env = {{"DSZLOG", (call.Board / "dszlog.txt").string()}, {"PELKO_DIZ", k.Setting}}}));
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    call.Type("u good.zip tool.lzh doc.7z plain.zip\r");
    for (const char* d : {"Typed for the zip\r", "Typed for the lzh\r", "/Typed for the 7z\r",
                          "Typed for a file without one\r"}) {
      ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Output;
      call.Type(d);
    }
    ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
    call.Type("\r");
    ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
    EXPECT_EQ(
        call.RunOnLine({"sz", "-b", "GOOD.ZIP", "TOOL.LZH", "DOC.7Z", "PLAIN.ZIP", "EXTRA.ZIP"}),
        0);
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    call.Type("g\r");
    EXPECT_EQ(call.WaitDoor(), 0);

    auto size = [&](const char* name) { return fs::file_size(call.CallerDir / name); };
    auto text = [&](const std::string& typed) {
      return k.Typed ? std::vector<std::string>{typed} : diz_text;
    };
    std::vector<std::string> private_diz = diz_text;
    private_diz[0] = "/" + private_diz[0];
    EXPECT_EQ(ReadFileBytes(dir4),
              listed + Entry("GOOD.ZIP", size("GOOD.ZIP"), text("Typed for the zip")) +
                  Entry("TOOL.LZH", size("TOOL.LZH"), text("Typed for the lzh")) +
                  Entry("PLAIN.ZIP", size("PLAIN.ZIP"), {"Typed for a file without one"}));
    EXPECT_EQ(ReadFileBytes(FindNoCase(call.Board / "pcb/pub", "PRIVATE")),
              Entry("DOC.7Z", size("DOC.7Z"),
                    k.Typed ? std::vector<std::string>{"/Typed for the 7z"} : private_diz) +
                  Entry("PLK00001.ZIP", size("EXTRA.ZIP"),
                        k.Extra ? private_diz
                                : std::vector<std::string>{"/PLK (EXTRA.ZIP) FIRST CALLER"}));
  }
}
