// The real door as a new sysop first meets it: every stop that ends a run
// early says what, where and why (on standard error when no terminal shows
// the screen, and in the caller log), and a board the door could not write
// back is found before the caller is greeted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/door_harness.h"
#include "testing/pty_call.h"

namespace {

namespace fs = std::filesystem;
using pelko::ReadFileBytes;
using pelko::WriteFile;

// The sample board on a pseudo-terminal line, the door's standard output and
// error going to a file (no terminal), as most BBSes start their doors.
class Headless : public pty_call::RemoteCall {
 public:
  explicit Headless(const std::string& maker_args = "--remote 2400") : RemoteCall(maker_args) {
    Main = Board / "pcb/main";
    SysBefore = ReadFileBytes(Main / "PCBOARD.SYS");
    UsersBefore = ReadFileBytes(Main / "USERS");
    LogBefore = ReadFileBytes(Main / "CALLER");
  }
  bool Start(std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
             pty_call::ConsoleKind console = pty_call::ConsoleKind::kNone) {
    env.emplace_back("DSZLOG", (Board / "dszlog.txt").string());
    return StartDoor({.Console = console, .Log = true, .Env = env});
  }
  std::string Stderr() const { return ReadFileBytes(Root / "console.txt"); }
  std::string LogAdded() const { return ReadFileBytes(Main / "CALLER").substr(LogBefore.size()); }
  // The added log lines' text run together, as broken at blanks to the
  // log's width.
  std::string LogText() const {
    const std::string added = LogAdded();
    std::string text;
    for (size_t at = 0; at + 64 <= added.size(); at += 64) {
      std::string piece = added.substr(at + 6, 56);
      while (!piece.empty() && piece.back() == ' ') piece.pop_back();
      text += (text.empty() ? "" : " ") + piece;
    }
    return text;
  }
  // Nothing the door writes back at the end of a call was touched.
  void ExpectNothingWritten() const {
    EXPECT_EQ(ReadFileBytes(Main / "PCBOARD.SYS"), SysBefore);
    EXPECT_EQ(ReadFileBytes(Main / "USERS"), UsersBefore);
  }

  fs::path Main;
  std::string SysBefore, UsersBefore, LogBefore;
};

// The caller log's lines: 62 characters each, the stop's text indented.
std::string LogLine(const std::string& text) {
  std::string line = "      " + text;
  line.resize(62, ' ');
  return line + "\r\n";
}

TEST(FirstHourCall, EveryFatalStopIsToldOnStderrAndInTheCallerLog) {
  struct Case {
    const char* What;
    std::function<void(Headless&)> Break;
    std::vector<std::pair<std::string, std::optional<std::string>>> Env;
    std::vector<std::string> Stderr;  // each on standard error; the first also on the line
    bool Logged;                      // PCBOARD.DAT named the caller log in time
  };
  const Case cases[] = {
      {"configuration",
       [](Headless& c) { c.Config = (c.Board / "pelko/NOSUCH.CFG").string(); },
       {},
       {"pelko: ERROR: Can't access the Configuration File\n",
        "/board/pelko/NOSUCH.CFG: No such file or directory\n"},
       false},
      {"PCBOARD.DAT",
       [](Headless& c) { fs::remove(c.Main / "PCBOARD.DAT"); },
       {},
       {"pelko: ERROR: Could not access file (pcboard.dat)\n",
        "/board/pcb/main/PCBOARD.DAT: No such file or directory\n"},
       false},
      {"PCBOARD.SYS",
       [](Headless& c) { fs::remove(c.Main / "PCBOARD.SYS"); },
       {},
       {"pelko: ERROR: Could not access file (pcboard.sys)\n",
        "/board/pcb/main/PCBOARD.SYS: No such file or directory\n"},
       true},
      {"USERS",
       [](Headless& c) { fs::remove(c.Main / "USERS"); },
       {},
       {"pelko: ERROR: Could not access file (users)\n",
        "/board/pcb/main/USERS: No such file or directory (PELKO_DRIVE_C=/"},
       true},
      {"PELKO_DRIVE_C",
       [](Headless&) {},
       {{"PELKO_DRIVE_C", std::nullopt}},
       {"pelko: ERROR: Could not access file (",
        "No such file or directory; its directory is missing (PELKO_DRIVE_C is not set)\n"},
       false},
      {"COM port",
       [](Headless&) {},
       {{"PELKO_COM1", "/nonexistent/ttyS9"}},
       {"pelko: ERROR: Error opening COM1: /nonexistent/ttyS9: No such file or directory "
        "(PELKO_COM1=/nonexistent/ttyS9)\n"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Headless call;
    c.Break(call);
    ASSERT_TRUE(call.Start(c.Env));
    EXPECT_EQ(call.WaitDoor(), 0);
    const std::string err = call.Stderr();
    for (const std::string& text : c.Stderr) EXPECT_NE(err.find(text), std::string::npos) << err;
    EXPECT_EQ(call.Output.find("Compiled on"), std::string::npos) << call.Output;
    if (c.Logged) {
      const std::string first = c.Stderr[0].substr(7, c.Stderr[0].size() - 8);
      EXPECT_EQ(call.LogText().rfind(first, 0), 0u) << call.LogAdded();
      EXPECT_EQ(call.LogAdded().size() % 64, 0u);  // whole 62-character lines
      // The file's place and the reason follow in the log as on stderr.
      if (c.Stderr.size() > 1) {
        EXPECT_NE(call.LogText().find("No such file or directory"), std::string::npos)
            << call.LogAdded();
      }
    } else {
      EXPECT_EQ(call.LogAdded(), "");
    }
    if (fs::exists(call.Main / "PCBOARD.SYS")) {
      EXPECT_EQ(ReadFileBytes(call.Main / "PCBOARD.SYS"), call.SysBefore);
    }
  }
}

TEST(FirstHourCall, OnATerminalTheScreenShowsTheStopAndStderrStaysQuiet) {
  Headless call;
  fs::remove(call.Main / "USERS");
  ASSERT_TRUE(call.Start({}, pty_call::ConsoleKind::kControlling));
  std::string screen;
  const std::optional<int> status = call.WaitStatus(30, [&] {
    char buf[4096];
    pollfd p = {call.ConsoleFd(), POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(call.ConsoleFd(), buf, sizeof buf);
      if (n > 0) screen.append(buf, static_cast<size_t>(n));
    }
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(pelko::ExitCode(*status), 0);
  EXPECT_NE(screen.find("Could not access file (users)"), std::string::npos) << screen;
  EXPECT_EQ(call.Stderr().find("pelko: ERROR"), std::string::npos) << call.Stderr();
  EXPECT_EQ(call.LogAdded().rfind(LogLine("ERROR: Could not access file (users)"), 0), 0u);
  EXPECT_NE(call.LogText().find("/board/pcb/main/USERS: No such file or directory"),
            std::string::npos)
      << call.LogAdded();
}

// The door run with args and no line, its standard output and error kept.
struct Plain {
  int Exit = -1;
  std::string Out, Err;
};

Plain RunPlain(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv = {const_cast<char*>(PELKO_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PELKO_BINARY, argv.data());
    _exit(127);
  }
  Plain r;
  r.Exit = pelko::ExitCode(pelko::WaitChild(pid));
  r.Out = ReadFileBytes(out);
  r.Err = ReadFileBytes(err);
  return r;
}

TEST(FirstHourCall, AWrongCommandLineShowsTheUsageOnStderr) {
  Headless call;
  const std::vector<std::vector<std::string>> lines = {{}, {call.Config, "1"}, {"--helpp"}};
  for (const auto& args : lines) {
    const Plain r = RunPlain(call.Root, args);
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("Usage:  PELKO [d:][path]CfgFileName\n"), std::string::npos) << r.Err;
  }
  call.ExpectNothingWritten();
}

TEST(FirstHourCall, AReadOnlyBoardStopsBeforeTheGreeting) {
  Headless call;
  const std::string board = call.Board.string();
  bool mounted = false;
  if (geteuid() == 0) {
    // Root writes anything the permissions forbid: the board goes read-only
    // in a mount namespace of this test's own.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount(board.c_str(), board.c_str(), nullptr, MS_BIND | MS_REC, nullptr) ||
        mount(nullptr, board.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)) {
      GTEST_SKIP() << "no mount namespace for a read-only board here";
    }
    mounted = true;
  } else {
    for (const auto& e : fs::recursive_directory_iterator(call.Board)) {
      fs::permissions(e.path(),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
  }
  ASSERT_TRUE(call.Start());
  EXPECT_EQ(call.WaitDoor(), 0);
  const std::string err = call.Stderr();
  EXPECT_NE(err.find("pelko: ERROR: Could not access file (pcboard.sys)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find(mounted ? "/board/pcb/main/PCBOARD.SYS: Read-only file system"
                             : "/board/pcb/main/PCBOARD.SYS: Permission denied"),
            std::string::npos)
      << err;
  // The caller hears why and is never greeted.
  EXPECT_NE(call.Output.find("Could not access file (pcboard.sys)"), std::string::npos);
  EXPECT_EQ(call.Output.find("Compiled on"), std::string::npos) << call.Output;
  call.ExpectNothingWritten();
  EXPECT_EQ(call.LogAdded(), "");
  if (mounted) umount2(board.c_str(), MNT_DETACH);
}

TEST(FirstHourCall, AMissingSzStopsBeforeTheGreeting) {
  Headless call;
  const fs::path empty = call.Root / "empty-path";
  fs::create_directories(empty);
  ASSERT_TRUE(call.Start({{"PATH", empty.string()}, {"PELKO_LRZSZ_DIR", std::nullopt}}));
  EXPECT_EQ(call.WaitDoor(), 0);
  const std::string err = call.Stderr();
  EXPECT_NE(err.find("pelko: ERROR: Could not access file (sz)\n"
                     "pelko: sz: not found, or not executable; pelko-dsz runs it from PATH "
                     "(install lrzsz, or set PELKO_LRZSZ_DIR)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(call.Output.find("Compiled on"), std::string::npos);
  EXPECT_EQ(call.LogAdded().rfind(LogLine("ERROR: Could not access file (sz)"), 0), 0u);
  call.ExpectNothingWritten();
}

TEST(FirstHourCall, APcboardSysOfNeitherLayoutIsNamed) {
  std::string text;
  while (text.size() < 200) text += "This is not a PCBoard file at all. ";
  text.resize(200);
  for (const std::string& garbage :
       {std::string(128, 'A'), std::string(128, '\0'), pelko::RandomBytes(128, 5), text}) {
    Headless call;
    WriteFile(call.Main / "PCBOARD.SYS", garbage);
    ASSERT_TRUE(call.Start());
    EXPECT_EQ(call.WaitDoor(), 0);
    EXPECT_NE(call.Stderr().find("pelko: ERROR: PCBoard.Sys file is in neither PCBoard layout!\n"
                                 "pelko: " +
                                 call.Board.string() + "/pcb/main/PCBOARD.SYS: holds no"),
              std::string::npos)
        << call.Stderr();
    EXPECT_EQ(ReadFileBytes(call.Main / "PCBOARD.SYS"), garbage);
    EXPECT_EQ(ReadFileBytes(call.Main / "USERS"), call.UsersBefore);
  }
}

TEST(FirstHourCall, ASecondCallAfterGoodbyeSaysTheCallerLoggedOff) {
  Headless call;
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  const std::string blanked = ReadFileBytes(call.Main / "PCBOARD.SYS");
  ASSERT_NE(blanked, call.SysBefore);

  Headless again;
  WriteFile(again.Main / "PCBOARD.SYS", blanked);
  ASSERT_TRUE(again.Start());
  EXPECT_EQ(again.WaitDoor(), 0);
  EXPECT_NE(again.Stderr().find("pelko: ERROR: PCBoard.Sys file is empty!\n"
                                "pelko: The caller has already logged off.\n"),
            std::string::npos)
      << again.Stderr();
  // The speed went with the rest: the door cannot know the line, and the
  // caller has gone anyway.
  EXPECT_EQ(again.Output, "");
  EXPECT_EQ(ReadFileBytes(again.Main / "PCBOARD.SYS"), blanked);
}

TEST(FirstHourCall, AConferenceBeyondCnamesRunsInTheMainBoard) {
  for (uint16_t conference : {3, 9, 10, 255, 300, 65535}) {
    SCOPED_TRACE(conference);
    Headless call;
    // A board with conferences 1 and 2 only.
    std::ifstream in(call.Main / "CNAMES", std::ios::binary);
    std::string cnames, line;
    for (int i = 0; i < 30 && std::getline(in, line); ++i) cnames += line + "\n";
    WriteFile(call.Main / "CNAMES", cnames);
    std::string sys = call.SysBefore;
    sys[89] = static_cast<char>(conference & 0xFF);
    sys[90] = static_cast<char>(conference >> 8);
    WriteFile(call.Main / "PCBOARD.SYS", sys);
    ASSERT_TRUE(call.Start());
    ASSERT_TRUE(call.ToMenu()) << call.Output << call.Stderr();
    EXPECT_NE(call.Output.find("Main Board"), std::string::npos);
    call.Type("q\r");
    EXPECT_EQ(call.WaitDoor(), 0);
    const std::string after = ReadFileBytes(call.Main / "PCBOARD.SYS");
    EXPECT_EQ(after.substr(89, 2), sys.substr(89, 2));
  }
}

}  // namespace

namespace {

// The demo's local call: the sysop at the console, no DSZLOG (as
// scripts/demo.sh starts it); the simulated download is a success.
TEST(FirstHourCall, TheDemosLocalDownloadSucceeds) {
  pty_call::DoorCall call({.Name = "pelko-demo"});
  ASSERT_TRUE(call.StartDoor({.Line = pty_call::LineKind::kLocal,
                              .Console = pty_call::ConsoleKind::kControlling,
                              .Env = {{"DSZLOG", std::nullopt}}}));
  std::string screen;
  size_t mark = 0;
  auto read_some = [&](int ms) {
    pollfd p = {call.ConsoleFd(), POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(call.ConsoleFd(), buf, sizeof buf);
    if (n > 0) {
      screen.append(buf, static_cast<size_t>(n));
    } else {
      usleep(ms * 1000);  // the door has not opened its terminal yet
    }
  };
  auto key = [&](const std::string& s) {
    ASSERT_EQ(write(call.ConsoleFd(), s.data(), s.size()), static_cast<ssize_t>(s.size()));
  };
  // Waits for text after the last match, answering the paging prompts.
  auto wait_for = [&](const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      const size_t at = screen.find(text, mark);
      if (at != std::string::npos) {
        mark = at + text.size();
        return true;
      }
      for (const std::string prompt : {"Press RETURN to continue", "More: "}) {
        const size_t more = screen.find(prompt, mark);
        if (more != std::string::npos) {
          mark = more + prompt.size();
          key("\r");
        }
      }
      read_some(50);
    }
    return false;
  };
  ASSERT_TRUE(wait_for("Command?")) << screen;
  key("d qmodem45.zip\r");
  ASSERT_TRUE(wait_for("Continue)?")) << screen;
  key("\r");
  EXPECT_TRUE(wait_for("Download Successful!")) << screen;
  EXPECT_EQ(screen.find("Download Failed"), std::string::npos);
  key("q\r");
  const std::optional<int> status = call.WaitStatus(30, [&] { read_some(50); });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(pelko::ExitCode(*status), 0);
}

}  // namespace

namespace pelko {
namespace {

// The command letters a sample help file lists: each line holds two
// commands, "   X  what it does" at columns 4 and 38.
std::set<char> HelpLetters(const std::filesystem::path& file) {
  std::set<char> letters;
  std::istringstream in(ReadFileBytes(file));
  std::string line;
  while (std::getline(in, line)) {
    for (size_t col : {3u, 37u}) {
      if (line.size() < col + 3 || line.compare(col - 2, 2, "  ") != 0) continue;
      if (line.compare(col + 1, 2, "  ") == 0 &&
          std::isupper(static_cast<unsigned char>(line[col]))) {
        letters.insert(line[col]);
      }
    }
  }
  return letters;
}

// Whether the menu (or the File & ARC submenu, after F) takes the letter.
bool Accepted(char letter, bool submenu) {
  DoorHarness h("--remote 2400 --graphics off");
  const std::string key = std::string(1, letter) + "\r";
  if (submenu) {
    h.CallerTypes({"\r", "f\r", key});
  } else {
    h.CallerTypes({"\r", key});
  }
  h.Run();
  return h.Caller->Sent.find("Invalid Entry!") == std::string::npos;
}

TEST(SampleBoard, TheHelpsListTheCommandsTheMenusTake) {
  const struct {
    const char* File;
    bool Submenu;
  } helps[] = {{"pelko/HELP", false}, {"pelko/HELPF", true}};
  for (const auto& help : helps) {
    SCOPED_TRACE(help.File);
    DoorHarness board("--remote 2400 --graphics off");
    const std::set<char> listed = HelpLetters(board.BoardFile(help.File));
    ASSERT_FALSE(listed.empty());
    for (char c = 'A'; c <= 'Z'; ++c) {
      EXPECT_EQ(Accepted(c, help.Submenu), listed.count(c) == 1) << c;
    }
  }
  // H in the submenu shows the submenu's own help; the main menu's, the main one.
  DoorHarness sub("--remote 2400 --graphics off");
  sub.CallerTypes({"\r", "f\r", "h\r"});
  sub.Run();
  EXPECT_NE(sub.Caller->Sent.find("File & ARC submenu commands"), std::string::npos);
  EXPECT_EQ(sub.Caller->Sent.find("   Pelko commands"), std::string::npos);
}

}  // namespace
}  // namespace pelko
