#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/process.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

struct Outcome {
  bool started;
  int word;
  Error err;
};

Outcome RunIt(const std::string& program, const std::vector<std::string>& args,
              const ChildIo& io = {}) {
  auto progs = MakePosixPrograms();
  Outcome o{};
  o.started = progs->Run(program, args, io, &o.word, &o.err);
  return o;
}

TEST(PosixPrograms, ExitWords) {
  struct Case {
    const char* script;
    int word;
  } cases[] = {
      {"exit 0", 0x000},       {"exit 3", 0x003},        {"exit 255", 0x0FF},
      {"kill -INT $$", 0x100}, {"kill -KILL $$", 0x200}, {"kill -TERM $$", 0x200},
  };
  // $$ is the shell's own process id, so it signals itself: SIGINT gives 1 in the high byte, other
  // signals 2. The INT case also needs SIGINT back at its default in the child, because an ignored
  // signal stays ignored across exec.
  for (const Case& c : cases) {
    Outcome o = RunIt("/bin/sh", {"-c", c.script});
    EXPECT_TRUE(o.started) << c.script;
    EXPECT_EQ(o.word, c.word) << c.script;
  }
}

TEST(PosixPrograms, ProgramsThatCannotStartGiveTheDosError) {
  Outcome o = RunIt("/no/such/program", {});
  EXPECT_FALSE(o.started);
  EXPECT_EQ(o.err.Dos, 2);
  o = RunIt("pelko-no-such-program-on-path", {});
  EXPECT_FALSE(o.started);
  EXPECT_EQ(o.err.Dos, 2);
  TempDir dir;
  dir.Put("plain", "not a program");
  o = RunIt(dir.At("plain"), {});
  EXPECT_FALSE(o.started);
  EXPECT_EQ(o.err.Dos, 5);
}

TEST(PosixPrograms, ArgumentsPassLiterallyAndOutputGoesWhereAsked) {
  TempDir dir;
  int out = open(dir.At("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  ChildIo io;
  io.StdinFd = open("/dev/null", O_RDONLY);
  io.StdoutFd = out;
  // -2 sends the child's error output to /dev/null.
  io.StderrFd = -2;
  // No shell sees these: ';', '$' and quotes arrive as they are.
  Outcome o = RunIt("printf", {"[%s]", "a;b", "$HOME", "'q'"}, io);
  close(out);
  close(io.StdinFd);
  EXPECT_TRUE(o.started);
  EXPECT_EQ(o.word, 0);
  EXPECT_EQ(dir.Get("out"), "[a;b][$HOME]['q']");
}

// The tail of what the child says on its standard error is kept, all of it
// still goes where it was sent, and a child that says much keeps only its
// last words.
TEST(PosixPrograms, TheTailOfTheChildsErrorsIsKeptAndPassedOn) {
  TempDir dir;
  const int err = open(dir.At("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(err, 0);
  std::string tail;
  ChildIo io;
  io.StderrFd = err;
  io.ErrorTail = &tail;
  Outcome o =
      RunIt("sh", {"-c", "yes filler | head -c 100000 >&2; echo cannot run sz >&2; exit 127"}, io);
  close(err);
  EXPECT_TRUE(o.started);
  EXPECT_EQ(o.word, 127);
  EXPECT_EQ(dir.Get("err").size(), 100000u + 14);
  EXPECT_EQ(tail.size(), kErrorTail);
  EXPECT_EQ(tail.substr(tail.size() - 14), "cannot run sz\n");

  // Sent nowhere, it is kept all the same.
  io.StderrFd = -2;
  o = RunIt("sh", {"-c", "echo gone >&2"}, io);
  EXPECT_EQ(tail, "gone\n");
}

TEST(PosixPrograms, NonBlockingLineIsBlockingForTheChildAndRestored) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  ChildIo io;
  io.StdoutFd = fds[1];
  // The shell reads the flags of its own standard output from /proc, where they are in octal, and
  // exits with 1 if 04000, the non-blocking bit, is set.
  Outcome o = RunIt("/bin/sh",
                    {"-c",
                     "f=$(sed -n 's/^flags:[[:space:]]*//p' /proc/$$/fdinfo/1); "
                     "exit $(( ($f & 04000) != 0 ))"},
                    io);
  EXPECT_TRUE(o.started);
  EXPECT_EQ(o.word, 0);
  // The flag belongs to the description shared with the child, so Run has to put it back.
  EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  close(fds[0]);
  close(fds[1]);
}

// True once process pid has gone (or is only a zombie left to its reaper).
bool Gone(pid_t pid) {
  // Tries for about two seconds, 200 times 10 ms.
  for (int i = 0; i < 200; ++i) {
    // Signal 0 delivers nothing and only asks whether the process exists.
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may contain one itself, so the state letter is
    // looked for after the last.
    const size_t paren = text.rfind(')');
    if (paren != std::string::npos && text.compare(paren + 1, 3, " Z ") == 0) return true;
    usleep(10 * 1000);
  }
  return false;
}

TEST(PosixPrograms, AbandonedChildIsEndedWithEverythingItStarted) {
  // One child that ends on SIGTERM, one that ignores it and SIGHUP (and so
  // does what it starts) and must be killed after the grace.
  for (const char* script : {"sleep 30 & echo $! > \"$0\"; wait",
                             "trap '' TERM HUP; sleep 30 & echo $! > \"$0\"; wait"}) {
    SCOPED_TRACE(script);
    TempDir dir;
    const std::string pid_file = dir.At("pid");
    ChildIo io;
    // Abandoned once the grandchild is known.
    io.Abandon = [&] { return dir.Get("pid") != "(missing)" && !dir.Get("pid").empty(); };
    // The path after the script becomes $0. The redirection creates the file before echo fills it,
    // so Abandon also waits while it is empty.
    Outcome o = RunIt("/bin/sh", {"-c", script, pid_file}, io);
    EXPECT_TRUE(o.started);
    EXPECT_EQ(o.word >> 8, 2);  // ended by a signal, not by the sleep's end
    const pid_t grandchild = static_cast<pid_t>(std::atol(dir.Get("pid").c_str()));
    ASSERT_GT(grandchild, 0);
    // The sleep shares the shell's process group, so the signals sent to the group reach it too.
    EXPECT_TRUE(Gone(grandchild));
  }
}

TEST(PosixPrograms, EnvironmentLookups) {
  setenv("PELKO_TEST_VALUE", "x=y", 1);
  auto progs = MakePosixPrograms();
  EXPECT_EQ(progs->GetEnv("PELKO_TEST_VALUE"), "x=y");
  EXPECT_EQ(progs->GetEnv("PELKO_TEST_UNSET_VALUE"), "");
  unsetenv("PELKO_TEST_VALUE");
}

TEST(PosixPrograms, ExitEndsTheProcessWithTheCode) {
  // The exit happens in a separate process, so the test run itself goes on.
  EXPECT_EXIT(MakePosixPrograms()->Exit(7), ::testing::ExitedWithCode(7), "");
}

TEST(TestPrograms, ScriptedRunsAndUnwindingExit) {
  TestPrograms p;
  p.Env["DSZLOG"] = "/tmp/dsz.log";
  p.Script = {{true, 0x0102, 0}, {false, 0, 8}};
  int word = -1;
  Error err;
  EXPECT_TRUE(p.Run("dsz", {"sz", "a"}, {}, &word, &err));
  EXPECT_EQ(word, 0x0102);
  EXPECT_FALSE(p.Run("dsz", {}, {}, &word, &err));
  EXPECT_EQ(err.Dos, 8);
  EXPECT_TRUE(p.Run("dsz", {}, {}, &word, &err));
  EXPECT_EQ(word, 0);
  ASSERT_EQ(p.Calls.size(), 3u);
  EXPECT_EQ(p.Calls[0].Args, (std::vector<std::string>{"sz", "a"}));
  EXPECT_EQ(p.GetEnv("DSZLOG"), "/tmp/dsz.log");
  EXPECT_EQ(p.GetEnv("PCB"), "");
  try {
    p.Exit(3);
  } catch (const TestExit& e) {
    EXPECT_EQ(e.Code, 3);
  }
}

}  // namespace
}  // namespace pelko
