// Every way a call ends, with the real door binary: the caller hangs up (the
// line's pseudo-terminal closes) or the BBS sends SIGHUP or SIGTERM, at each
// prompt and wait of a remote call, during a listing, a chat, a shell and
// real ZModem transfers; and a local call whose terminal closes or that is
// told to end. Each time the door must write everything back at once and
// leave nothing behind: no process, no stray file, no half DIR line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/user_record.h"
#include "testing/pty_call.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;
using pelko::HaveLrzsz;
using pelko::RandomBytes;
using pelko::ReadFileBytes;
using Clock = std::chrono::steady_clock;

// A hang guard only, far beyond any busy machine's delay but short of the
// driver's own time-outs on a dead line (half a minute and more); the times
// themselves are printed.
constexpr double kGuardSeconds = 20.0;

// Every file under dir (hidden ones too) with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFileBytes(e.path());
  }
  return files;
}

std::string TodayText() {
  std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y", std::localtime(&now));
  return text;
}

// kSigKill: the BBS's last resort, which leaves the door no say.
enum class Ending { kHangUp, kSigHup, kSigTerm, kSigKill };

const char* EndingName(Ending e) {
  switch (e) {
    case Ending::kHangUp:
      return "hang-up";
    case Ending::kSigHup:
      return "SIGHUP";
    case Ending::kSigTerm:
      return "SIGTERM";
    case Ending::kSigKill:
      return "SIGKILL";
  }
  return "";
}

// The door with its line on one pseudo-terminal and the sysop's console
// (curses, TERM=xterm) on another; the test is the caller on the first and
// the sysop on the second.
class Call : public pty_call::DoorCall {
 public:
  /// local: a local call, the console its only terminal. console_is_ctty:
  /// the console is the door's controlling terminal, so that closing it
  /// sends SIGHUP too.
  explicit Call(const std::string& boardmaker_args, bool local = false, bool console_is_ctty = true)
      : DoorCall({.MakerArgs = boardmaker_args, .Name = "pelko-end"}),
        local_(local),
        ctty_(console_is_ctty) {
    // A file big enough to be under way when the line drops, and a
    // listing long enough to be in full flow.
    std::ofstream(Board / "dl/gen/BIGFILE.ZIP", std::ios::binary) << RandomBytes(2 << 20, 7);
    std::ofstream(CallerDir / "NEWUP.BIN", std::ios::binary) << RandomBytes(2 << 20, 8);
    std::ofstream dir(Board / "pcb/dirs/DIR1", std::ios::binary | std::ios::app);
    for (int i = 0; i < 3000; ++i)
      dir << "FILE" << i % 10000 << ".ZIP      12345  01-02-26  A file to make the list long\r\n";
  }

  bool Start() {
    if (Config.empty()) return false;
    Before = Snapshot(Board);
    using pty_call::ConsoleKind;
    return StartDoor({.Line = local_ ? pty_call::LineKind::kLocal : pty_call::LineKind::kPty,
                      .Console = ctty_ ? ConsoleKind::kControlling : ConsoleKind::kPlain,
                      .Env = {{"DSZLOG", (Root / "dszlog.txt").string()},
                              {"TERM", "xterm"},
                              {"COMSPEC", "/bin/sh"}}});
  }

  /// Reads until text has arrived on the line after the last match.
  bool WaitFor(const std::string& text, int seconds = 30) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const size_t at = Output.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (Clock::now() >= end) return false;
      Pump(50);
    }
  }
  /// Waits until the console has been quiet for ms (a local call waits).
  void ConsoleQuiet(int ms) {
    size_t seen = Console.size();
    auto quiet_since = Clock::now();
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
      Pump(20);
      if (Console.size() != seen) {
        seen = Console.size();
        quiet_since = Clock::now();
      } else if (Clock::now() - quiet_since > std::chrono::milliseconds(ms)) {
        return;
      }
    }
  }
  /// Types s. A prompt flushes what was typed before it began reading, so
  /// the first key is sent again until the door has echoed it (a busy
  /// machine may take a while to get there); the rest follow at human speed.
  void Type(const std::string& s) {
    if (s.empty()) return;
    Echoed(LineFd(), s.substr(0, 1), s[0] == '\r' ? "\n" : s.substr(0, 1));
    for (char c : s.substr(1)) {
      if (write(LineFd(), &c, 1) != 1) return;
      Pump(5);
    }
  }
  /// A key at the sysop's console, its bytes all at once, sent again until
  /// the door answers on the line with echo.
  void Key(const std::string& bytes, const std::string& echo) { Echoed(ConsoleFd(), bytes, echo); }
  /// Runs an lrzsz program on the line through a relay until limit bytes
  /// have gone one way (the door's way with to_door, else the caller's),
  /// then ends the call there, the transfer still under way.
  void TransferThenEnd(const std::vector<std::string>& argv, bool to_door, size_t limit,
                       Ending how) {
    int sock = -1;
    const pid_t pid = StartOnSocket(argv, &sock);
    ASSERT_GT(pid, 0);
    size_t moved = 0;
    char buf[4096];
    while (moved < limit) {
      pollfd fds[2] = {{sock, POLLIN, 0}, {LineFd(), POLLIN, 0}};
      if (poll(fds, 2, 10000) <= 0) break;
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(sock, buf, sizeof buf);
        if (n <= 0 || write(LineFd(), buf, static_cast<size_t>(n)) < 0) break;
        if (to_door) moved += static_cast<size_t>(n);
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(LineFd(), buf, sizeof buf);
        if (n <= 0 || write(sock, buf, static_cast<size_t>(n)) < 0) break;
        if (!to_door) moved += static_cast<size_t>(n);
      }
      Pump(0, false);  // the console only: the line's bytes are the relay's
    }
    EXPECT_GE(moved, limit) << "the transfer never got under way";
    End(how);
    pelko::KillChild(pid);
    close(sock);
  }

  /// Ends the call the given way and starts the clock.
  void End(Ending how) {
    ended_ = Clock::now();
    if (how == Ending::kHangUp) {
      local_ ? CloseConsole() : CloseLine();
    } else {
      kill(Pid(), how == Ending::kSigHup ? SIGHUP : how == Ending::kSigTerm ? SIGTERM : SIGKILL);
    }
  }
  /// Waits for the door to exit; the seconds since End, or -1 on time-out.
  double WaitExit(double seconds) {
    const pid_t door = Pid();
    const std::optional<int> status = WaitStatus(seconds, [this] { Pump(1); });
    if (!status) return -1;
    const double took = std::chrono::duration<double>(Clock::now() - ended_).count();
    ExitCode = pelko::ExitCode(*status);
    session_ = door;
    return took;
  }
  /// Processes still alive in the door's session (the driver, the shell).
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string stat = ReadFileBytes(e.path() / "stat");
      const size_t paren = stat.rfind(')');
      if (paren == std::string::npos) continue;
      std::istringstream f(stat.substr(paren + 2));
      std::string state, ppid, pgrp, session;
      f >> state >> ppid >> pgrp >> session;
      if (state != "Z" && session == std::to_string(session_))
        left.push_back(stat.substr(0, paren + 1));
    }
    return left;
  }

  std::string Output, Console;
  std::map<std::string, std::string> Before;
  int ExitCode = -1;

 private:
  void Echoed(int fd, const std::string& bytes, const std::string& echo) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      Pump(150);  // mostly enough for the door to be reading
      const size_t from = Output.size();
      if (write(fd, bytes.data(), bytes.size()) < 0) return;
      const auto end = Clock::now() + std::chrono::seconds(1);
      while (Clock::now() < end) {
        Pump(10);
        if (Output.find(echo, from) != std::string::npos) return;
      }
    }
  }
  void Pump(int ms, bool line = true) {
    std::vector<pollfd> fds;
    if (line && LineFd() >= 0) fds.push_back({LineFd(), POLLIN, 0});
    if (ConsoleFd() >= 0) fds.push_back({ConsoleFd(), POLLIN, 0});
    if (fds.empty() || poll(fds.data(), fds.size(), ms) <= 0) return;
    char buf[4096];
    for (const pollfd& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n > 0) (p.fd == LineFd() ? Output : Console).append(buf, static_cast<size_t>(n));
    }
  }

  bool local_, ctty_;
  pid_t session_ = -1;
  size_t mark_ = 0;
  Clock::time_point ended_;
};

// What every ending must leave: the call logged off abnormally and written
// back, nothing else touched, nothing left running.
// transferring: the driver was under way, so its files may be logged as
// aborted; otherwise no transfer may have been started at all.
void ExpectWrittenBackAndClean(Call& call, double took, bool transferring = false) {
  ASSERT_GE(took, 0) << "the door did not end within " << kGuardSeconds << " s\n"
                     << call.Output.substr(call.Output.size() > 2000 ? call.Output.size() - 2000
                                                                     : 0);
  std::printf("[ exit    ] %.3f s after the ending\n", took);
  EXPECT_EQ(call.ExitCode, 0);
  const std::map<std::string, std::string> after = Snapshot(call.Board);
  const std::string log = after.count("pcb/main/CALLER") ? after.at("pcb/main/CALLER") : "";
  EXPECT_THAT(log, HasSubstr("      Carrier Lost ...")) << log;
  EXPECT_THAT(log, HasSubstr("  FIRST CALLER Off Abnormally")) << log;
  EXPECT_EQ(log.size() % 64, 0u) << log;
  EXPECT_THAT(log, Not(HasSubstr("Sysop back from DOS"))) << log;
  if (!transferring) {
    EXPECT_THAT(log, Not(HasSubstr(" Aborted using "))) << log;
  }

  const std::string sys_before = call.Before.at("pcb/main/PCBOARD.SYS");
  const std::string sys = after.at("pcb/main/PCBOARD.SYS");
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(0, 8), sys_before.substr(0, 8));
  EXPECT_EQ(sys.substr(10), std::string(118, ' '));

  // USERS: the caller's record alone changed, and says the call ended today.
  const std::string users_before = call.Before.at("pcb/main/USERS");
  const std::string users = after.at("pcb/main/USERS");
  ASSERT_EQ(users.size(), users_before.size());
  int changed = 0;
  for (size_t at = 0; at + pelko::kUserRecordSize <= users.size(); at += pelko::kUserRecordSize) {
    if (users.compare(at, pelko::kUserRecordSize, users_before, at, pelko::kUserRecordSize) == 0)
      continue;
    ++changed;
    pelko::UserRecord was, now;
    std::memcpy(was.Raw, users_before.data() + at, pelko::kUserRecordSize);
    std::memcpy(now.Raw, users.data() + at, pelko::kUserRecordSize);
    pelko::DecodeUserRecord(was);
    pelko::DecodeUserRecord(now);
    EXPECT_EQ(now.TimesOn, was.TimesOn + 1);
    EXPECT_EQ(now.LastDate.substr(0, 8), TodayText());
    EXPECT_EQ(now.Security, was.Security);
    EXPECT_EQ(now.Uploads, was.Uploads);
    EXPECT_GE(now.Downloads, was.Downloads);
  }
  EXPECT_EQ(changed, 1);

  // Every other file as it was (DIR files with no half line, the upload
  // directory with no partial file, nothing hidden left by the driver),
  // and nothing new.
  for (const auto& [path, bytes] : after) {
    if (path == "pcb/main/CALLER" || path == "pcb/main/PCBOARD.SYS" || path == "pcb/main/USERS" ||
        path == "pcb/main/DOWNLOAD.TXT")
      continue;
    auto was = call.Before.find(path);
    if (was == call.Before.end()) {
      ADD_FAILURE() << "stray file " << path << " (" << bytes.size() << " bytes)";
    } else {
      EXPECT_TRUE(was->second == bytes) << path << " changed";
    }
  }
  for (const auto& [path, bytes] : call.Before) {
    EXPECT_TRUE(after.count(path)) << path << " went missing";
  }
  const std::string record = after.at("pcb/main/DOWNLOAD.TXT");
  EXPECT_TRUE(record.empty() || record.back() == '\n') << record;
  const std::vector<std::string> left = call.LeftBehind();
  EXPECT_TRUE(left.empty()) << "left running: " << left.front();
}

// One point of a call: what the caller types and waits for to get there,
// then the ending.
struct Step {
  std::string Type;      // typed first (may be empty)
  std::string Until;     // then awaited on the line (may be empty)
  std::string Key = "";  // or a key at the sysop's console instead, Until its echo
};

enum class Transfer { kNone, kDownload, kUpload };

struct Point {
  const char* Name;
  std::string Board;  // boardmaker options
  std::vector<Step> Steps;
  Ending How;
  Transfer Under = Transfer::kNone;
};

// Shown by its name in test listings, rather than as bytes.
void PrintTo(const Point& p, std::ostream* os) {
  *os << p.Name;
}

const char* const kExpert = "--remote 19200 --reliable --expert --allowance 20000";
const std::string kPrompt = "Pelko Command? ";
const std::string kLastChance = "(Enter = Continue)? ";
const std::string kFileArc = "View: (1 - 4), (S), (V), (R), (E), (D), (L)? ";
const std::string kArc = "Arc: (1 - 4), (S), (V), (R), (E), (D), (L)? ";
const std::string kDescription = "|---------------------------------------------|";
const std::string kF5 = "\x1b[15~", kF10 = "\x1b[21~";

// Up to the command prompt.
std::vector<Step> Menu(std::vector<Step> more) {
  std::vector<Step> s = {{"", "Press RETURN to continue"}, {"\r", kPrompt}};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

std::vector<Point> Points() {
  const Step upload = {"u newup.bin\r", kDescription};
  const Step described = {"An upload cut off by the hang-up\r", ""};
  const Step download = {"d bigfile.zip\r", kLastChance};
  const Step join = {"j 1\r", kPrompt};
  const Step arc = {"f\r", kFileArc};
  const Step texts = {"s texts.arc\r", kArc};
  return {
      {"PressReturnAtTheNews", kExpert, {{"", "Press RETURN to continue"}}, Ending::kHangUp},
      {"CommandPrompt", kExpert, Menu({}), Ending::kHangUp},
      {"CommandPromptSigHup", kExpert, Menu({}), Ending::kSigHup},
      {"CommandPromptSigTerm", kExpert, Menu({}), Ending::kSigTerm},
      {"MenuBoxDrawn", "--remote 2400", Menu({}), Ending::kHangUp},
      {"UploadFileName", kExpert, Menu({{"u\r", "==> "}}), Ending::kHangUp},
      {"UploadDescription", kExpert, Menu({upload}), Ending::kSigTerm},
      {"UploadLastChance", kExpert, Menu({upload, {described.Type, kLastChance}}), Ending::kHangUp},
      {"UploadLastChanceSigHup", kExpert, Menu({upload, {described.Type, kLastChance}}),
       Ending::kSigHup},
      {"KeepInConference", kExpert,
       Menu({join, upload, {described.Type, "Keep upload inside Conference? "}}), Ending::kHangUp},
      {"KeepInConferenceSigTerm", kExpert,
       Menu({join, upload, {described.Type, "Keep upload inside Conference? "}}), Ending::kSigTerm},
      {"DownloadFileName", kExpert, Menu({{"d\r", "==> "}}), Ending::kHangUp},
      {"DownloadLastChance", kExpert, Menu({download}), Ending::kHangUp},
      {"DownloadLastChanceSigHup", kExpert, Menu({download}), Ending::kSigHup},
      {"DownloadLastChanceSigTerm", kExpert, Menu({download}), Ending::kSigTerm},
      {"ProtocolQuestion", kExpert, Menu({{"t\r", "(Enter=No Change)? "}}), Ending::kHangUp},
      {"LocateName", kExpert, Menu({{"l\r", "(Enter)=none? "}}), Ending::kHangUp},
      {"LocateDirectories", kExpert, Menu({{"l *.zip\r", "(U)pload? "}}), Ending::kSigHup},
      {"NewFilesDate", kExpert, Menu({{"n\r", "to search from (Enter)="}}), Ending::kHangUp},
      {"NewFilesDirectories", kExpert, Menu({{"n\r", "(Enter)="}, {"\r", "(U)pload? "}}),
       Ending::kSigTerm},
      {"ZippyText", kExpert, Menu({{"z\r", "Enter the text to scan for (Enter)=none? "}}),
       Ending::kHangUp},
      {"JoinNumber", kExpert, Menu({{"j\r", "(Enter=none)? "}}), Ending::kHangUp},
      {"AbandonConference", kExpert, Menu({join, {"a\r", ""}}), Ending::kHangUp},
      {"FileArcSubmenu", kExpert, Menu({arc}), Ending::kHangUp},
      {"SelectArcName", kExpert, Menu({arc, {"s\r", "(Enter)=none? "}}), Ending::kSigTerm},
      {"ReadArcMember", kExpert, Menu({arc, texts, {"r\r", "(wildcards are ok)? "}}),
       Ending::kHangUp},
      {"ExtractToTempArc", kExpert, Menu({arc, texts, {"e\r", "wildcards are ok)? "}}),
       Ending::kSigHup},
      {"ExtractedTempArc", kExpert, Menu({arc, texts, {"e readme.txt\r", kArc}}), Ending::kHangUp},
      {"DownloadSelectedArc", kExpert, Menu({arc, texts, {"d\r", kLastChance}}), Ending::kSigTerm},
      {"MorePrompt", kExpert, Menu({arc, {"1\r", "More: (Y), (N), (NS)? "}}), Ending::kHangUp},
      {"MorePromptSigTerm", kExpert, Menu({arc, {"1\r", "More: (Y), (N), (NS)? "}}),
       Ending::kSigTerm},
      {"ListingInFullFlow", kExpert, Menu({arc, {"1 ns\r", "FILE5.ZIP"}}), Ending::kHangUp},
      {"ListingInFullFlowSigTerm", kExpert, Menu({arc, {"1 ns\r", "FILE5.ZIP"}}), Ending::kSigTerm},
      {"ViewStatistics", kExpert, Menu({{"v\r", "Press RETURN to continue"}}), Ending::kHangUp},
      {"OperatorPage", kExpert, Menu({{"o\r", "(Ctrl-K) Aborts ."}}), Ending::kHangUp},
      {"HelpText", kExpert, Menu({{"h\r", "H  this help"}}), Ending::kSigHup},
      {"Chat", kExpert, Menu({{"", "this is ", kF10}}), Ending::kHangUp},
      {"ChatSigTerm", kExpert, Menu({{"", "this is ", kF10}}), Ending::kSigTerm},
      {"Shell", kExpert, Menu({{"", "has exited to DOS.  Please wait ...", kF5}}), Ending::kHangUp},
      {"ShellSigTerm", kExpert, Menu({{"", "has exited to DOS.  Please wait ...", kF5}}),
       Ending::kSigTerm},
      {"ZmodemDownload", kExpert, Menu({download, {"\r", "download procedure now"}}),
       Ending::kHangUp, Transfer::kDownload},
      {"ZmodemDownloadSigTerm", kExpert, Menu({download, {"\r", "download procedure now"}}),
       Ending::kSigTerm, Transfer::kDownload},
      {"ZmodemDownloadSigHup", kExpert, Menu({download, {"\r", "download procedure now"}}),
       Ending::kSigHup, Transfer::kDownload},
      {"ZmodemUpload", kExpert,
       Menu({upload, {described.Type, kLastChance}, {"\r", "upload procedure now"}}),
       Ending::kHangUp, Transfer::kUpload},
      {"ZmodemUploadSigTerm", kExpert,
       Menu({upload, {described.Type, kLastChance}, {"\r", "upload procedure now"}}),
       Ending::kSigTerm, Transfer::kUpload},
  };
}

class RemoteEnding : public ::testing::TestWithParam<Point> {};

TEST_P(RemoteEnding, WritesBackAtOnceAndLeavesNothing) {
  const Point& p = GetParam();
  if (p.Under != Transfer::kNone && !HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  SCOPED_TRACE(EndingName(p.How));
  Call call(p.Board);
  ASSERT_TRUE(call.Start());
  for (const Step& s : p.Steps) {
    if (!s.Key.empty()) call.Key(s.Key, s.Until);
    if (!s.Type.empty()) call.Type(s.Type);
    if (!s.Until.empty()) {
      ASSERT_TRUE(call.WaitFor(s.Until, 10)) << s.Until << "\n"
                                             << call.Output << "\nconsole:\n"
                                             << call.Console;
    }
  }
  if (p.Under == Transfer::kDownload) {
    call.TransferThenEnd({"rz", "-b"}, false, 256 << 10, p.How);
  } else if (p.Under == Transfer::kUpload) {
    call.TransferThenEnd({"sz", "-b", "NEWUP.BIN"}, true, 1 << 20, p.How);
  } else {
    if (p.Steps.back().Until.empty()) usleep(50 * 1000);  // the command under way
    call.End(p.How);
  }
  ExpectWrittenBackAndClean(call, call.WaitExit(kGuardSeconds), p.Under != Transfer::kNone);
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, RemoteEnding, ::testing::ValuesIn(Points()),
                         [](const ::testing::TestParamInfo<Point>& i) { return i.param.Name; });

TEST(LocalEnding, TerminalClosedOrSigTermEndsTheCallAsAHangUp) {
  struct Case {
    const char* name;
    Ending how;
    bool ctty;
  } cases[] = {
      {"SIGTERM", Ending::kSigTerm, true},
      {"terminal closed (and SIGHUP)", Ending::kHangUp, true},
      {"terminal closed, no controlling terminal", Ending::kHangUp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call("", true, c.ctty);
    ASSERT_TRUE(call.Start());
    call.ConsoleQuiet(700);  // at the news' Press RETURN
    ASSERT_THAT(call.Console, HasSubstr("RETURN")) << call.Console;
    call.End(c.how);
    ExpectWrittenBackAndClean(call, call.WaitExit(kGuardSeconds));
  }
}

TEST(KilledDoor, TakesItsDriverWithIt) {
  // Killed outright mid-transfer, the door can end nothing itself: the
  // driver must learn of it and end what it started, or it would go on
  // writing to a line nobody reads.
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  Call call(kExpert);
  ASSERT_TRUE(call.Start());
  for (const Step& s : Menu({{"d bigfile.zip\r", kLastChance}, {"\r", "download procedure now"}})) {
    call.Type(s.Type);
    ASSERT_TRUE(call.WaitFor(s.Until, 10)) << s.Until << "\n" << call.Output;
  }
  call.TransferThenEnd({"rz", "-b"}, false, 256 << 10, Ending::kSigKill);
  ASSERT_GE(call.WaitExit(kGuardSeconds), 0);
  EXPECT_EQ(call.ExitCode, 128 + SIGKILL);
  std::vector<std::string> left = call.LeftBehind();
  for (int i = 0; i < kGuardSeconds * 100 && !left.empty(); ++i) {
    usleep(10 * 1000);
    left = call.LeftBehind();
  }
  EXPECT_TRUE(left.empty()) << "left running: " << left.front();
}

}  // namespace
