// Finding a caller in the door's own caller file: one lookup (open, lock,
// index slots, the record's name) in a file of 100,000 callers against the
// same in a file of 10. The index keeps the two alike; a search through
// the records would make the large one ten thousand times dearer.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/caller_base.h"
#include "platform/file_system.h"

namespace {

std::string CallerFile(int records) {
  const std::string dir = "/tmp/pelko-caller-bench-" + std::to_string(records);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/PELKO.USR";
  if (std::filesystem::exists(path) &&
      std::filesystem::file_size(path) == static_cast<uintmax_t>(records) * 256) {
    return path;
  }
  std::filesystem::remove(dir + "/PELKO.IDX");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int n = 1; n <= records; ++n) {
    std::string rec(256, ' ');
    const std::string name = "CALLER NUMBER " + std::to_string(n);
    rec.replace(0, name.size(), name);
    out << rec;
  }
  return path;
}

void BM_FindCaller(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string path = CallerFile(records);
  std::unique_ptr<pelko::FileSystem> fs = pelko::MakePosixFileSystem();
  bool added = false;
  pelko::Error err;
  // The first look builds the index from the records; it is not timed.
  pelko::FindOrAddCaller(*fs, path, "caller number 1", &added, &err);
  int n = 0;
  for (auto _ : state) {
    const std::string name = "Caller Number " + std::to_string(1 + (n++ * 7919) % records);
    benchmark::DoNotOptimize(pelko::FindOrAddCaller(*fs, path, name, &added, &err));
    if (added) state.SkipWithError("a known caller was added");
  }
}
BENCHMARK(BM_FindCaller)->Arg(10)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
