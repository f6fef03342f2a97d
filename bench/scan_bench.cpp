// The text scan (Z) and the locate scan (L) over ten generated DIR files of
// 20,000 lines each, through the whole output path (paging off, console
// headless, local screen model and ANSI interpreter running), against
// grep -c -i -F and grep -c -i -E of the same search over the same files,
// grep's own CPU time per run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/door_setup.h"
#include "core/door.h"
#include "files/file_scans.h"
#include "testing/test_clock.h"
#include "testing/test_platform.h"

extern char** environ;

namespace {

constexpr int kDirs = 10;
constexpr int kLinesPerDir = 20000;
const std::string kRoot = "/tmp/pelko-scan-bench";

// Lines in the DIR layout: names, sizes, dates over two centuries, and
// descriptions of which about one in twenty speaks of modems in some case;
// every fourth file has a continuation line.
const std::vector<std::string>& DirPaths() {
  static const std::vector<std::string> paths = [] {
    const char* words[] = {"utility",  "game",    "archive", "terminal", "program", "text",
                           "viewer",   "PCBoard", "door",    "sysop",    "editor",  "shareware",
                           "graphics", "sound",   "driver",  "library",  "source",  "update"};
    const char* modem[] = {"modem", "MODEM", "Modem", "modems"};
    const char* exts[] = {"ZIP", "ARC", "EXE", "TXT", "LZH"};
    uint32_t x = 2463534242u;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    std::filesystem::create_directories(kRoot + "/dirs");
    std::vector<std::string> out;
    for (int n = 1; n <= kDirs; ++n) {
      std::string path = kRoot + "/dirs/dir" + std::to_string(n);
      std::string text;
      for (int i = 0; i < kLinesPerDir;) {
        char name[16], line[160];
        std::snprintf(name, sizeof name, "%c%c%05u.%s", 'A' + next() % 26, 'A' + next() % 26,
                      next() % 100000, exts[next() % 5]);
        std::string desc;
        for (int w = 0; w < 6; ++w) {
          desc += (next() % 120 == 0) ? modem[next() % 4] : words[next() % 18];
          desc += ' ';
        }
        std::snprintf(line, sizeof line, "%-12s  %7u  %02u-%02u-%02u  %.45s\r\n", name,
                      next() % 2000000, 1 + next() % 12, 1 + next() % 28, next() % 100,
                      desc.c_str());
        text += line;
        ++i;
        if (i % 4 == 0 && i < kLinesPerDir) {
          text += std::string(31, ' ') + "| and more " + words[next() % 18] + "\r\n";
          ++i;
        }
      }
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
      out.push_back(path);
    }
    return out;
  }();
  return paths;
}

struct BenchDoor {
  BenchDoor() {
    DirPaths();
    files = pelko::MakePosixFileSystem();
    term = pelko::MakeHeadlessTerminal();
    pelko::Platform sys;
    sys.Files = files.get();
    sys.Time = &clock;
    sys.Progs = &progs;
    sys.Term = term.get();
    door = std::make_unique<pelko::Door>();
    pelko::InitDoor(*door, sys);
    door->Exchange.LocalMode = true;
    door->Exchange.DisplayOn = true;
    door->Board.DirCount = kDirs;
    door->Board.UploadsPrivate = true;  // all ten from the one DIR directory
    door->Board.DirFilesDir = "/TMP/PELKO-SCAN-BENCH/DIRS/";
    door->Board.CallerLogDir = "/TMP/PELKO-SCAN-BENCH/";
    door->Board.CallerLogName = "CALLER";
  }
  std::unique_ptr<pelko::FileSystem> files;
  std::unique_ptr<pelko::Terminal> term;
  pelko::TestClock clock;
  pelko::TestPrograms progs;
  std::unique_ptr<pelko::Door> door;
};

void BM_ZippyScan(benchmark::State& state) {
  BenchDoor b;
  for (auto _ : state) {
    std::string rest = "MODEM A NS";
    pelko::ZippyCommand(*b.door, rest);
  }
  state.SetItemsProcessed(state.iterations() * kDirs * kLinesPerDir);
}
BENCHMARK(BM_ZippyScan)->Unit(benchmark::kMillisecond);

void BM_LocateScan(benchmark::State& state) {
  BenchDoor b;
  for (auto _ : state) {
    std::string rest = "A*.ZIP A NS";
    pelko::LocateCommand(*b.door, rest);
  }
  state.SetItemsProcessed(state.iterations() * kDirs * kLinesPerDir);
}
BENCHMARK(BM_LocateScan)->Unit(benchmark::kMillisecond);

// grep's CPU time (user + system) for one run over all the DIR files.
void Grep(benchmark::State& state, const char* mode, const char* pattern) {
  std::vector<std::string> args = {"grep", "-c", "-i", mode, pattern};
  for (const std::string& p : DirPaths()) args.push_back(p);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Not /dev/null: GNU grep stops at the first match when its output
    // goes nowhere.
    posix_spawn_file_actions_addopen(&fa, 1, (kRoot + "/grep.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    posix_spawnp(&pid, "grep", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    state.SetIterationTime(ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
                           ru.ru_stime.tv_usec / 1e6);
  }
  state.SetItemsProcessed(state.iterations() * kDirs * kLinesPerDir);
}

void BM_GrepFixedModem(benchmark::State& state) {
  Grep(state, "-F", "MODEM");
}
BENCHMARK(BM_GrepFixedModem)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_GrepRegexModem(benchmark::State& state) {
  Grep(state, "-E", "MODEM");
}
BENCHMARK(BM_GrepRegexModem)->UseManualTime()->Unit(benchmark::kMillisecond);
// The locate pattern A*.ZIP as a regular expression over the name column.
void BM_GrepRegexLocate(benchmark::State& state) {
  Grep(state, "-E", "^A[^ .]*\\.ZIP ");
}
BENCHMARK(BM_GrepRegexLocate)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
