// pelko-dsz against real lrzsz: the stand-in on one end of a socket pair
// (or a pseudo-terminal), the caller's sz or rz on the other, sometimes
// through a relay that cuts the session short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using pelko::HaveLrzsz;
using pelko::KillChild;
using pelko::RandomBytes;
using pelko::ReadFileBytes;
using pelko::SpawnOn;
using pelko::WaitChild;
using pelko::WriteFile;

[[maybe_unused]] const bool kPipeSignalIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The words of each DSZLOG line.
std::vector<std::vector<std::string>> LogLines(const fs::path& p) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(ReadFileBytes(p));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

// Names in dir, hidden ones included.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// An upload directory holding a posted file, a caller's directory, and
// DSZLOG.
struct Board {
  Board() {
    char tmpl[] = "/tmp/pelko-dsz-test-XXXXXX";
    Root = mkdtemp(tmpl);
    Up = Root / "up";
    Caller = Root / "caller";
    Log = Root / "DSZLOG";
    fs::create_directories(Up);
    fs::create_directories(Caller);
    WriteFile(Up / "Program.zip", Posted);
  }
  ~Board() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  /// Runs pelko-dsz with tail against the caller's argv, joined directly.
  int Run(const std::vector<std::string>& tail, const std::vector<std::string>& caller) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    std::vector<std::string> argv = {PELKO_DSZ};
    argv.insert(argv.end(), tail.begin(), tail.end());
    const pid_t dsz = SpawnOn(argv, sv[0], {}, {{"DSZLOG", Log.string()}});
    const pid_t peer = SpawnOn(caller, sv[1], Caller);
    close(sv[0]);
    close(sv[1]);
    WaitChild(peer);
    return WaitChild(dsz);
  }
  std::vector<std::string> Receive() const { return {"port", "1", "rz", "-p", Up.string()}; }

  fs::path Root, Up, Caller, Log;
  const std::string Posted = std::string(3333, 'p');
};

// Forwards between the stand-in and the caller until cut_after bytes have
// gone from the caller; then either cancels as a caller's ^X^X^X does, or
// goes quiet and leaves the line hanging, as a dropped call does.
class Relay {
 public:
  Relay(const fs::path& caller_dir, const std::vector<std::string>& caller_argv) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, dsz_);
    int peer[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, peer);
    peer_pid_ = SpawnOn(caller_argv, peer[1], caller_dir);
    close(peer[1]);
    peer_ = peer[0];
  }
  ~Relay() {
    KillChild(peer_pid_);
    close(peer_);
    close(dsz_[0]);
    if (dsz_[1] >= 0) close(dsz_[1]);
  }
  int DszEnd() { return dsz_[1]; }
  void HandedOver() {
    close(dsz_[1]);
    dsz_[1] = -1;
  }
  void Forward(size_t cut_after, bool cancel) {
    size_t forwarded = 0;
    char buf[4096];
    for (;;) {
      pollfd fds[2] = {{peer_, POLLIN, 0}, {dsz_[0], POLLIN, 0}};
      if (poll(fds, 2, 10000) <= 0) return;
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(peer_, buf, sizeof buf);
        if (n <= 0) return;
        const size_t take = std::min(static_cast<size_t>(n), cut_after - forwarded);
        if (write(dsz_[0], buf, take) < 0) return;
        forwarded += take;
        if (forwarded >= cut_after) {
          if (cancel) {
            if (write(dsz_[0], pelko::kCallerCancel.data(), pelko::kCallerCancel.size()) < 0)
              return;
          }
          return;
        }
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = read(dsz_[0], buf, sizeof buf);
        if (n <= 0) return;
        if (write(peer_, buf, static_cast<size_t>(n)) < 0) return;
      }
    }
  }

 private:
  int dsz_[2] = {-1, -1};
  int peer_ = -1;
  pid_t peer_pid_ = -1;
};

TEST(PelkoDsz, TheSendersFileOptionsNeverReachAFileOnTheBoard) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  struct Case {
    std::vector<std::string> Options;
    std::string Name;
  } cases[] = {
      {{}, "program.zip"},      // differs only in case
      {{"-y"}, "Program.zip"},  // overwrite
      {{"-+"}, "Program.zip"},  // append
      {{"-r"}, "Program.zip"},  // crash recovery
      {{"-y"}, "PROGRAM.ZIP"},  // overwrite, the name as DOS would write it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + (c.Options.empty() ? "" : " " + c.Options[0]));
    Board b;
    const std::string sent = RandomBytes(8000, 7);
    WriteFile(b.Caller / c.Name, sent);
    std::vector<std::string> sz = {"sz", "-b"};
    sz.insert(sz.end(), c.Options.begin(), c.Options.end());
    sz.push_back(c.Name);
    EXPECT_EQ(b.Run(b.Receive(), sz), 0);
    EXPECT_EQ(ReadFileBytes(b.Up / "Program.zip"), b.Posted);
    const auto lines = LogLines(b.Log);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_GE(lines[0].size(), 11u);
    EXPECT_EQ(lines[0][0], "Z");
    EXPECT_EQ(lines[0][1], "8000");
    const fs::path got = lines[0][10];
    EXPECT_EQ(got.parent_path(), b.Up);
    // The sent name with a number, in the case it came in.
    EXPECT_EQ(got.filename().string(), c.Name.substr(0, 6) + "~1" + c.Name.substr(7));
    EXPECT_EQ(ReadFileBytes(got), sent);
    EXPECT_EQ(Names(b.Up).size(), 2u) << "no staging directory or link is left behind";
  }
}

TEST(PelkoDsz, NamesThatCannotStandAreGivenSafeOnes) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  Board b;
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Program.zip junk", "PROGRA~1.ZIP"},  // the safe name is taken too
      {"a,b;c.zip", "ABC.ZIP"},
      {"longfilename.text", "LONGFILE.TEX"},
      {"two words", "TWOWORDS"},
      {"NEW.ZIP", "NEW.ZIP"},
  };
  std::vector<std::string> sz = {"sz", "-b"};
  for (size_t i = 0; i < names.size(); ++i) {
    WriteFile(b.Caller / names[i].first, RandomBytes(1000 + i, static_cast<unsigned>(i)));
    sz.push_back(names[i].first);
  }
  EXPECT_EQ(b.Run(b.Receive(), sz), 0);
  const auto lines = LogLines(b.Log);
  ASSERT_EQ(lines.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 11u) << "one word for the path";
    EXPECT_EQ(lines[i][0], "Z");
    EXPECT_EQ(lines[i][10], (b.Up / names[i].second).string());
    EXPECT_EQ(ReadFileBytes(b.Up / names[i].second), ReadFileBytes(b.Caller / names[i].first));
  }
  EXPECT_EQ(ReadFileBytes(b.Up / "Program.zip"), b.Posted);
}

// A failed file stays for the resume. The resume goes on only from the
// same file: one of the same name and size whose first bytes differ is
// refused before lrz writes a byte of it, and the held part goes.
TEST(PelkoDsz, AFailedFileIsKeptAndOnlyItsOwnResumeCompletes) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same file" : "another file of the same size");
    Board b;
    const std::string sent = RandomBytes(300000, 3);
    WriteFile(b.Caller / "NEWB.ZIP", sent);
    {
      Relay relay(b.Caller, {"sz", "-b", "NEWB.ZIP"});
      const pid_t dsz = SpawnOn({PELKO_DSZ, "port", "1", "rz", "-p", b.Up.string()}, relay.DszEnd(),
                                {}, {{"DSZLOG", b.Log.string()}});
      relay.HandedOver();
      relay.Forward(120000, true);
      EXPECT_NE(WaitChild(dsz), 0);
    }
    auto lines = LogLines(b.Log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], "E");
    const std::string partial = ReadFileBytes(b.Up / "NEWB.ZIP");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), sent.size());
    EXPECT_EQ(partial, sent.substr(0, partial.size()));
    EXPECT_EQ(lines[0][1], std::to_string(partial.size()));
    EXPECT_EQ(Names(b.Up), (std::vector<std::string>{"NEWB.ZIP", "Program.zip"}));

    fs::remove(b.Log);
    const std::string resent = same ? sent : RandomBytes(sent.size(), 4);
    WriteFile(b.Caller / "NEWB.ZIP", resent);
    const int code =
        b.Run({"port", "1", "rz", "-r", (b.Up / "NEWB.ZIP").string()}, {"sz", "-b", "NEWB.ZIP"});
    lines = LogLines(b.Log);
    ASSERT_EQ(lines.size(), 1u);
    if (same) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(lines[0][0], "Z");
      EXPECT_EQ(lines[0][10], (b.Up / "NEWB.ZIP").string());
      EXPECT_EQ(ReadFileBytes(b.Up / "NEWB.ZIP"), sent);
      EXPECT_EQ(Names(b.Up), (std::vector<std::string>{"NEWB.ZIP", "Program.zip"}));
    } else {
      EXPECT_NE(code, 0);
      EXPECT_EQ(lines[0][0], "E");
      ASSERT_EQ(lines[0].size(), 12u);
      EXPECT_EQ(lines[0][11], "RESUME-MISMATCH");
      EXPECT_EQ(Names(b.Up), (std::vector<std::string>{"Program.zip"}));
    }
  }
}

TEST(PelkoDsz, AHangUpSignalEndsTheRunAtOnceAndReportsWhatArrived) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Board b;
    WriteFile(b.Caller / "SMALL.ZIP", RandomBytes(5000, 1));
    const std::string big = RandomBytes(2000000, 2);
    WriteFile(b.Caller / "BIG.ZIP", big);
    Relay relay(b.Caller, {"sz", "-b", "SMALL.ZIP", "BIG.ZIP"});
    const pid_t dsz = SpawnOn({PELKO_DSZ, "port", "1", "rz", "-p", b.Up.string()}, relay.DszEnd(),
                              {}, {{"DSZLOG", b.Log.string()}});
    relay.HandedOver();
    // The line goes quiet part-way through the second file, as a dropped
    // call does; then the door passes the BBS's signal on.
    relay.Forward(600000, false);
    usleep(200 * 1000);
    kill(dsz, sig);
    const bool ended = pelko::WaitChildFor(dsz, 10, [] { usleep(5000); }).has_value();
    // A hang guard only: the run ends as soon as lrzsz has been ended.
    ASSERT_TRUE(ended) << "pelko-dsz did not end after the signal";
    const auto lines = LogLines(b.Log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], "Z");
    EXPECT_EQ(lines[0][10], (b.Up / "SMALL.ZIP").string());
    EXPECT_EQ(lines[1][0], "E");
    const std::string partial = ReadFileBytes(b.Up / "BIG.ZIP");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_EQ(partial, big.substr(0, partial.size()));
    EXPECT_EQ(Names(b.Up), (std::vector<std::string>{"BIG.ZIP", "Program.zip", "SMALL.ZIP"}));
  }
}

// A receive by pelko-dsz whose rz is the given shell script (a stand-in
// that acts out what lrz does); pelko-dsz's exit status.
int ReceiveWithStandIn(const Board& b, const std::string& script) {
  const fs::path tools = b.Root / "tools";
  fs::create_directories(tools);
  WriteFile(tools / "rz", script);
  fs::permissions(tools / "rz", fs::perms::owner_all);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    ADD_FAILURE() << "no socket pair";
    return -1;
  }
  setenv("PELKO_LRZSZ_DIR", tools.c_str(), 1);
  const pid_t dsz = SpawnOn({PELKO_DSZ, "port", "1", "rz", "-p", b.Up.string()}, sv[0], {},
                            {{"DSZLOG", b.Log.string()}});
  unsetenv("PELKO_LRZSZ_DIR");
  close(sv[0]);
  const int status = WaitChild(dsz);
  close(sv[1]);
  return status;
}

// A caller who hangs up the moment the file is in: the signal may come
// after lrzsz has said the batch is complete, or before it could, once lrz
// has closed the file and given it the sender's times; either way it
// counts as received. A file lrz only closed, as it does when it is ended,
// is a failure. A stand-in for rz does the steps and then passes the
// signal on itself, so the order is certain.
TEST(PelkoDsz, AHangUpAfterAFileIsInTakesNothingAway) {
  struct Case {
    const char* Steps;
    const char* Letter;
  } cases[] = {
      {"echo 'Transfer complete' >&2\n", "Z"},
      {"touch -d @1000000000 GOOD.ZIP\n", "Z"},
      {"", "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Steps);
    Board b;
    EXPECT_NE(ReceiveWithStandIn(b, std::string("#!/bin/sh\n"
                                                "echo 'Receiving: GOOD.ZIP' >&2\n"
                                                "printf 'all of it' > GOOD.ZIP\n") +
                                        c.Steps + "kill -TERM $PPID\nexec sleep 30\n"),
              0);
    const auto lines = LogLines(b.Log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], c.Letter);
    EXPECT_EQ(lines[0][1], "9");
    EXPECT_EQ(lines[0][10], (b.Up / "GOOD.ZIP").string());
    EXPECT_EQ(ReadFileBytes(b.Up / "GOOD.ZIP"), "all of it");
  }
}

// lrz deletes a file that fails; on a fast line or a busy machine it can
// create, fill and delete it before the stand-in has had a look. A stand-in
// for rz does all of that while the stand-in is stopped, and the part
// received is still kept.
TEST(PelkoDsz, AFileLrzDeletesAtOnceIsStillKept) {
  Board b;
  EXPECT_NE(ReceiveWithStandIn(b,
                               "#!/bin/sh\n"
                               "kill -STOP $PPID\n"
                               "printf 'the first part' > NEWB.ZIP\n"
                               "rm -f NEWB.ZIP\n"
                               "kill -CONT $PPID\n"
                               "echo 'Receiving: NEWB.ZIP' >&2\n"
                               "echo 'Bytes received:      14/ 300000   BPS:100 ETA 00:00  ' >&2\n"
                               "echo 'rz: NEWB.ZIP removed.' >&2\n"
                               "echo 'Transfer incomplete' >&2\n"
                               "exit 128\n"),
            0);
  const auto lines = LogLines(b.Log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][0], "E");
  EXPECT_EQ(lines[0][1], "14");
  EXPECT_EQ(lines[0][10], (b.Up / "NEWB.ZIP").string());
  EXPECT_EQ(ReadFileBytes(b.Up / "NEWB.ZIP"), "the first part");
  EXPECT_EQ(Names(b.Up), (std::vector<std::string>{"NEWB.ZIP", "Program.zip"}));
}

TEST(PelkoDsz, BpsIsTheTemplatesSpeedOrTheLinesRateAndNeverMadeUp) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  Board b;
  WriteFile(b.Root / "A.ZIP", RandomBytes(70000, 4));
  WriteFile(b.Root / "B.ZIP", RandomBytes(100, 5));
  const std::vector<std::string> send = {"sz", (b.Root / "A.ZIP").string(),
                                         (b.Root / "B.ZIP").string()};
  auto check = [&](const std::string& bps) {
    const auto lines = LogLines(b.Log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], "Z");
    EXPECT_EQ(lines[0][1], "70000");
    EXPECT_EQ(lines[1][1], "100");
    for (const auto& l : lines) EXPECT_EQ(l[2], bps);
    fs::remove(b.Log);
    for (const char* f : {"A.ZIP", "B.ZIP"}) fs::remove(b.Caller / f);
  };
  std::vector<std::string> tail = {"port", "1"};
  tail.insert(tail.end(), send.begin(), send.end());
  EXPECT_EQ(b.Run(tail, {"rz", "-b"}), 0);
  check("0");  // a socket has no rate
  tail = {"port", "1", "speed", "2400"};
  tail.insert(tail.end(), send.begin(), send.end());
  EXPECT_EQ(b.Run(tail, {"rz", "-b"}), 0);
  check("2400");

  // A pseudo-terminal set to 38400, the rate a board's line would have.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  for (int fd : {master, slave}) {
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B38400);
    tcsetattr(fd, TCSANOW, &t);
  }
  std::vector<std::string> argv = {PELKO_DSZ, "port", "1"};
  argv.insert(argv.end(), send.begin(), send.end());
  const pid_t dsz = SpawnOn(argv, slave, {}, {{"DSZLOG", b.Log.string()}});
  const pid_t peer = SpawnOn({"rz", "-b"}, master, b.Caller);
  close(slave);
  EXPECT_EQ(WaitChild(dsz), 0);
  KillChild(peer);
  close(master);
  check("38400");
}

}  // namespace

// Staging directories of earlier runs: one whose process has ended is
// removed by the next run in that directory; one whose run still holds its
// lock stays, whatever its process id says. The same for the failed files
// doors hold for a resume.
TEST(PelkoDsz, TheNextRunRemovesOnlyTheStagingOfEndedRuns) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
  Board b;
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  WaitChild(gone);
  const fs::path dead = b.Up / (".pelko-dsz-" + std::to_string(gone) + "-AAAAAA");
  const fs::path live = b.Up / (".pelko-dsz-" + std::to_string(getpid()) + "-BBBBBB");
  const fs::path reused = b.Up / (".pelko-dsz-" + std::to_string(getpid()) + "-CCCCCC");
  for (const fs::path& p : {dead, live, reused}) {
    fs::create_directories(p);
    WriteFile(p / "NEW1.ZIP", "partial");
    WriteFile(p / ".lock", "");
  }
  // Failed files doors hold for a resume: one a live door has locked, one
  // whose door has died.
  const fs::path held = b.Up / ".pelko-held-1-NEW3.ZIP";
  const fs::path orphan = b.Up / ".pelko-held-1-NEW4.ZIP";
  WriteFile(held, "held");
  WriteFile(orphan, "orphan");
  const int lock = open((live / ".lock").c_str(), O_RDONLY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const int held_lock = open(held.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held_lock, LOCK_EX), 0);
  WriteFile(b.Caller / "NEW2.ZIP", RandomBytes(1000, 5));
  EXPECT_EQ(b.Run(b.Receive(), {"sz", "-b", "NEW2.ZIP"}), 0);
  close(lock);
  close(held_lock);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live / "NEW1.ZIP"));
  EXPECT_FALSE(fs::exists(reused));  // a live process id, but nobody holds the lock
  EXPECT_EQ(ReadFileBytes(held), "held");
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(b.Up / "NEW2.ZIP"));
}
