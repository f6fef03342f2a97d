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

#include "call/door.h"
#include "console/output.h"
#include "platform/test_platform.h"

extern char** environ;

namespace {

const std::string& TextFile() {
  static const std::string path = [] {
    std::string p = "/tmp/pelko-bench-1mb.txt";
    std::ofstream out(p, std::ios::binary);
    std::string line =
        "PCBTOOLS.ZIP  123456  01-02-88  Utilities for the PCBoard sysop, version 1.4";
    size_t written = 0;
    while (written < (1u << 20)) {
      out << line << "\r\n";
      written += line.size() + 2;
    }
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
    int err = 0;
    std::unique_ptr<File> f = files->Open(path, OpenOp::kRead, &err);
    bool pause = false;
    DisplayFile(*door, f.get(), pause);
    bytes += f->Size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DisplayFileHeadless)->Unit(benchmark::kMillisecond);

// The child's own CPU time is what counts for cat.
void BM_CatToDevNull(benchmark::State& state) {
  const std::string& path = TextFile();
  int64_t bytes = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid;
    posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
                       ru.ru_stime.tv_usec / 1e6;
    state.SetIterationTime(cpu);
    bytes += 1 << 20;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CatToDevNull)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
