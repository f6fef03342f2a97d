// Whole-process start-up: a remote call on a pseudo-terminal from the
// program's start to the first command prompt and out again with Q.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testing/pty_call.h"

namespace {

const std::string kRoot = "/tmp/pelko-startup-bench";

std::string MakeBoard() {
  static std::string cfg;
  if (!cfg.empty()) return cfg;
  std::filesystem::remove_all(kRoot);
  cfg = pty_call::MakeBoard(kRoot, "--remote 9600");
  return cfg;
}

void BM_StartToPromptAndQuit(benchmark::State& state) {
  const std::string cfg = MakeBoard();
  for (auto _ : state) {
    pty_call::PtyLine caller;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = pty_call::SpawnDoor(cfg, caller.SlavePath(), kRoot);
    if (pid < 0) {
      state.SkipWithError("the door did not start");
      return;
    }
    if (caller.ReadUntil("RETURN", 5000)) caller.Type("\r");
    if (caller.ReadUntil("Command? ", 5000)) caller.Type("q\r");
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    // The two 20 ms typing pauses and the door's own 2-second pause before
    // it hands the line back are waits, not work: they are taken off.
    const double secs = std::chrono::duration<double>(end - start).count() - 0.040 - 2.0;
    state.SetIterationTime(secs > 0 ? secs : 0);
  }
}
BENCHMARK(BM_StartToPromptAndQuit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
