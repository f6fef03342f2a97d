// Display of a 1 MB text file through the caller output path (paging off,
// console headless, local screen model and ANSI interpreter running),
// against cat of the same file to /dev/null, CPU time per run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "console/door_setup.h"
#include "console/output.h"
#include "core/door.h"
#include "testing/test_clock.h"
#include "testing/test_platform.h"

extern char** environ;

namespace {

const std::string& TextFile() {
  static const std::string path = [] {
    std::string p = "/tmp/pelko-bench-1mb.txt";
    bench::WriteMegabyte(
        p, "PCBTOOLS.ZIP  123456  01-02-88  Utilities for the PCBoard sysop, version 1.4");
    return p;
  }();
  return path;
}

void BM_DisplayFileHeadless(benchmark::State& state) {
  using namespace pelko;
  auto files = MakePosixFileSystem();
  TestClock clock;
  TestPrograms progs;
  auto term = MakeHeadlessTerminal();
  Platform sys;
  sys.Files = files.get();
  sys.Time = &clock;
  sys.Progs = &progs;
  sys.Term = term.get();
  auto door = std::make_unique<Door>();
  InitDoor(*door, sys);
  door->Exchange.LocalMode = true;
  door->Exchange.DisplayOn = true;
  const std::string& path = TextFile();
  int64_t bytes = 0;
  for (auto _ : state) {
    Error err;
    std::unique_ptr<File> f = files->Open(path, OpenOp::kRead, &err);
    Pager pager = Pager::NonStop();
    DisplayFile(*door, f.get(), pager);
    bytes += f->Size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DisplayFileHeadless)->Unit(benchmark::kMillisecond);

// The child's own CPU time is what counts for cat.
void BM_CatToDevNull(benchmark::State& state) {
  const std::string& path = TextFile();
  int64_t bytes = 0;
  const int null_fd = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    const double cpu = bench::CatCpuSeconds(path, null_fd);
    state.SetIterationTime(cpu);
    bytes += 1 << 20;
  }
  close(null_fd);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CatToDevNull)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
