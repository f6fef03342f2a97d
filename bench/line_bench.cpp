// A 1 MB display file sent to a remote caller over a pseudo-terminal at
// unlimited speed: the whole output path (serial driver, line, local screen
// model and ANSI interpreter), with the console headless and with it drawn
// by curses on a second pseudo-terminal. Against cat of the same file into a
// pseudo-terminal in the same run. CPU time of the door's own thread (the
// caller's reader thread is not counted, as it is not for cat).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench_support.h"
#include "comm/com_port.h"
#include "console/date_time.h"
#include "console/door_setup.h"
#include "console/output.h"
#include "core/door.h"
#include "testing/pty_call.h"
#include "testing/test_platform.h"

extern char** environ;

namespace {

using namespace pelko;

const std::string& TextFile() {
  static const std::string path = [] {
    std::string p = "/tmp/pelko-line-bench-1mb.txt";
    bench::WriteMegabyte(
        p, "\x1b[0;1;36;40mPCBTOOLS.ZIP  123456  01-02-88  \x1b[0;1;32;40mUtilities for the sysop");
    return p;
  }();
  return path;
}

// The far side of a pseudo-terminal, read as fast as it comes.
class Drain {
 public:
  Drain() : line_(false) {
    thread_ = std::thread([this] {
      while (!stop_) bytes_ += line_.Drain(20);
    });
  }
  ~Drain() {
    stop_ = true;
    thread_.join();
  }
  std::string SlavePath() const { return line_.SlavePath(); }
  int Slave() const { return line_.Slave(); }
  int64_t Bytes() const { return bytes_; }

 private:
  pty_call::PtyLine line_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> bytes_{0};
  std::thread thread_;
};

double ThreadCpu() {
  struct timespec ts {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void DisplayToRemoteCaller(benchmark::State& state, bool rendering) {
  auto files = MakePosixFileSystem();
  auto clock = MakeSystemClock();
  TestPrograms progs;
  Drain caller;
  Drain console;
  std::unique_ptr<Terminal> term;
  if (rendering) {
    setenv("TERM", "xterm-256color", 0);
    term = MakeCursesTerminal(console.Slave(), console.Slave());
    if (!term) {
      state.SkipWithError("curses could not start on a pseudo-terminal");
      return;
    }
  } else {
    term = MakeHeadlessTerminal();
  }
  Platform sys;
  sys.Files = files.get();
  sys.Time = clock.get();
  sys.Progs = &progs;
  sys.Term = term.get();
  auto door = std::make_unique<Door>();
  Door& d = *door;
  InitDoor(d, sys);
  d.Exchange.LocalMode = false;
  d.Exchange.DisplayOn = true;
  d.Exchange.SecondsAllowed = 36000;
  d.Exchange.LogonSeconds = SecondsSinceMidnight(d);
  ComSetupBuffers(d.Com, 1024, 1024, 0, 0, 0);
  Error err;
  if (!ComOpen(d.Com, OpenLine(1, caller.SlavePath(), LineSettings{}, &err), 1, 38400, 'N', 8, 1)) {
    state.SkipWithError(err.Text.c_str());
    return;
  }
  LocalSetWindow(d.Screen, 1, 1, 80, 23);
  const std::string& path = TextFile();
  int64_t bytes = 0;
  for (auto _ : state) {
    const double start = ThreadCpu();
    Error e;
    std::unique_ptr<File> f = files->Open(path, OpenOp::kRead, &e);
    Pager pager = Pager::NonStop();
    DisplayFile(d, f.get(), pager);
    DrainOutput(d);
    state.SetIterationTime(ThreadCpu() - start);
    bytes += f->Size();
  }
  state.SetBytesProcessed(bytes);
  ComClose(d.Com, false);
  if (rendering) term->Finish(LocalImage(d.Screen));
}

void BM_RemoteDisplayHeadless(benchmark::State& state) {
  DisplayToRemoteCaller(state, false);
}
BENCHMARK(BM_RemoteDisplayHeadless)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RemoteDisplayRendering(benchmark::State& state) {
  DisplayToRemoteCaller(state, true);
}
BENCHMARK(BM_RemoteDisplayRendering)->UseManualTime()->Unit(benchmark::kMillisecond);

// The child's own CPU time is what counts for cat.
void BM_CatIntoPty(benchmark::State& state) {
  const std::string& path = TextFile();
  Drain caller;
  int64_t bytes = 0;
  for (auto _ : state) {
    const double cpu = bench::CatCpuSeconds(path, caller.Slave());
    state.SetIterationTime(cpu);
    bytes += 1 << 20;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CatIntoPty)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
