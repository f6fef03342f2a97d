// One caller-log line appended to a 1 GB caller log (sparse), through the
// door's whole path: open, the byte-range and whole-file locks, the look
// for a stale end mark, the write, a cut back if it fails, the close.
// The peer is the same append as the door made it with the whole-file
// flock alone and no cut back: open, flock, the same look, write, close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/door.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "services/caller_log.h"

namespace {

constexpr int64_t kLogSize = int64_t{1} << 30;

struct BigLog {
  BigLog() {
    char tmpl[] = "/tmp/pelko-append-bench-XXXXXX";
    Dir = mkdtemp(tmpl);
    Path = Dir + "/CALLER";
    Reset();
  }
  ~BigLog() { std::filesystem::remove_all(Dir); }
  void Reset() {
    const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (ftruncate(fd, kLogSize - 64) != 0) std::abort();
    const std::string last = std::string(62, ' ') + "\r\n";
    if (pwrite(fd, last.data(), last.size(), kLogSize - 64) != 64) std::abort();
    close(fd);
  }
  std::string Dir, Path;
};

BigLog& Log() {
  static BigLog log;
  return log;
}

void BM_DoorAppend(benchmark::State& state) {
  BigLog& log = Log();
  log.Reset();
  std::unique_ptr<pelko::FileSystem> files = pelko::MakePosixFileSystem();
  std::unique_ptr<pelko::Clock> clock = pelko::MakeSystemClock();
  pelko::Door d;
  d.Sys.Files = files.get();
  d.Sys.Time = clock.get();
  d.Board.CallerLogDir = log.Dir + "/";
  d.Board.CallerLogName = "CALLER";
  for (auto _ : state) pelko::LogCaller(d, "      Downloaded NEWFILE.ZIP");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoorAppend)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

// The append as it was: flock only, the trailing end mark looked for in the
// last 128 bytes, one write.
void BM_FlockOnlyAppend(benchmark::State& state) {
  BigLog& log = Log();
  log.Reset();
  const std::string line = "      Downloaded NEWFILE.ZIP" + std::string(34, ' ') + "\r\n";
  for (auto _ : state) {
    const int fd = open(log.Path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    flock(fd, LOCK_EX);
    struct stat st;
    fstat(fd, &st);
    char tail[128];
    if (pread(fd, tail, sizeof tail, st.st_size - 128) != 128) std::abort();
    benchmark::DoNotOptimize(tail);
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    flock(fd, LOCK_UN);
    close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlockOnlyAppend)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
