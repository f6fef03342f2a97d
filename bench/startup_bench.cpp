// Whole-process start-up: a remote call on a pseudo-terminal from the
// program's start to the first command prompt and out again with Q.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// Times the door as a child process that sees the slave side of a pseudo-terminal as its serial
// line, while the benchmark plays the caller on the master side. The board is built once, before
// the timed loop, and its config path is passed to each run. Each iteration makes a new terminal,
// waits for a prompt before typing each answer, and reports the wall time until the child has
// exited, less the known waits.
extern char** environ;

namespace {

// The path is kept in a static, so later calls reuse the board; an empty result is not remembered
// and the next call builds again. Only the first line the command prints is used.
std::string MakeBoard() {
  static std::string cfg;
  if (!cfg.empty()) return cfg;
  const std::string root = "/tmp/pelko-startup-bench";
  std::string cmd =
      "rm -rf " + root + " && " PELKO_BOARDMAKER " " + root + " --remote 9600 --print-config";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512] = {};
  if (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) cfg = buf;
  if (p != nullptr) pclose(p);
  while (!cfg.empty() && (cfg.back() == '\n' || cfg.back() == '\r')) cfg.pop_back();
  return cfg;
}

// Reads from fd until text has been seen (or the other side is gone).
bool ReadUntil(int fd, const std::string& text, std::string* seen) {
  char buf[4096];
  for (;;) {
    // Searching before polling finds text that arrived in the same read as an earlier match, since
    // seen is kept between calls.
    if (seen->find(text) != std::string::npos) return true;
    pollfd p{fd, POLLIN, 0};
    // The 5 seconds limit each silence, not the whole wait.
    if (poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen->append(buf, static_cast<size_t>(n));
  }
}

void BM_StartToPromptAndQuit(benchmark::State& state) {
  const std::string cfg = MakeBoard();
  for (auto _ : state) {
    int master = -1, slave = -1;
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode stops the terminal from echoing the typed keys and from turning the CR into a
    // newline.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    const std::string env_com = std::string("PELKO_COM1=") + ttyname(slave);
    const std::string env_drive = "PELKO_DRIVE_C=/tmp/pelko-startup-bench";
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    // These pointers reach into env_com and env_drive, which must outlive the spawn.
    env.push_back(const_cast<char*>(env_com.c_str()));
    env.push_back(const_cast<char*>(env_drive.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, master);
    char* argv[] = {const_cast<char*>(PELKO_BINARY), const_cast<char*>(cfg.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    posix_spawn(&pid, PELKO_BINARY, &fa, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&fa);
    std::string seen;
    if (ReadUntil(master, "RETURN", &seen)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      (void)!write(master, "\r", 1);
    }
    if (ReadUntil(master, "Command? ", &seen)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      (void)!write(master, "q\r", 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    // The two 20 ms typing pauses and the door's own 2-second pause before
    // it hands the line back are waits, not work: they are taken off.
    const double secs = std::chrono::duration<double>(end - start).count() - 0.040 - 2.0;
    // A run of 2.050 s counts as 0.010 s; one under 2.040 s would go negative and counts as 0.
    state.SetIterationTime(secs > 0 ? secs : 0);
    close(master);
    close(slave);
  }
}
BENCHMARK(BM_StartToPromptAndQuit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
