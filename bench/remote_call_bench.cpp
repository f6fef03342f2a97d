// Whole-process runs of the door with a remote caller on a pseudo-terminal,
// each against its peer in the same run:
//
//  - a Zippy scan showing 14,000 lines, non-stop, from the command to the
//    next prompt (wall), against grep -i -F of the same DIR file into a
//    pseudo-terminal;
//  - a 1 MiB help text shown non-stop (the door's CPU time for it: the whole
//    call's less that of a call without it), against cat of the same file
//    into a pseudo-terminal, and the same to a caller in UTF-8 against the
//    caller in code page 437;
//  - a call from exec to the first command prompt and out with Q (wall, and
//    CPU as a counter), without the door's 2-second pause at the end,
//    against cat of the opening and news files into a pseudo-terminal.
//
// The caller reads everything as it comes, as a terminal program would.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "testing/pty_call.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRoot = "/tmp/pelko-remote-bench";
constexpr int kShownLines = 14000;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double CpuOf(const struct rusage& ru) {
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
         ru.ru_stime.tv_usec / 1e6;
}

struct Board {
  std::string Config;
  std::string Dir;   // the DIR file the scan reads
  std::string Help;  // the 1 MiB help text
  std::string Open;  // the opening and news files a call starts with
  std::string News;
};

// A 19200 bps remote call; DIR1 holds 28,000 more lines, every other one
// naming a modem, and the help text is 1 MiB.
const Board& TheBoard() {
  static const Board board = [] {
    Board b;
    std::filesystem::remove_all(kRoot);
    b.Config = pty_call::MakeBoard(kRoot, "--remote 19200 --minutes 600");
    b.Dir = kRoot + "/pcb/dirs/DIR1";
    std::ofstream dir(b.Dir, std::ios::binary | std::ios::app);
    for (int i = 0; i < 2 * kShownLines; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "FILE%05d.ZIP %8d  03-14-89  %s number %05d\r\n", i,
                    1000 + i * 7, i % 2 == 0 ? "Modem utility" : "Archive tool ", i);
      dir << line;
    }
    b.Help = kRoot + "/pelko/HELPG";
    // Boxes and accented letters among it, as a board's display files have
    // them: a UTF-8 caller gets each translated.
    bench::WriteMegabyte(b.Help,
                         "\x1b[0;1;36m\xb3 Help text: the (Z)ippy scan finds a text in the "
                         "file lists \xc4\xc4 caf\x82 \xb3\x1b[0m");
    std::filesystem::copy_file(b.Help, kRoot + "/pelko/HELP",
                               std::filesystem::copy_options::overwrite_existing);
    b.Open = kRoot + "/pelko/OPENG";
    b.News = kRoot + "/pelko/NEWSG";
    return b;
  }();
  return board;
}

using Caller = pty_call::PtyLine;

struct CallTimes {
  double StartWall = 0;    // exec to the first prompt, then Enter to the menu
  double CommandWall = 0;  // the command to the next menu prompt
  double QuitWall = 0;     // Q to the end, less the 2-second pause
  double Cpu = 0;          // the door's whole CPU time
  long Switches = 0;       // the door's context switches, both kinds
  bool Ok = false;
};

// The rest of a call at its first prompt: Enter to the menu, the command
// if any, and out with Q; then the door's end: its CPU time and context
// switches, and whether the call went through and the door exited cleanly.
void RestOfCall(pty_call::CallerEnd& caller, pid_t pid, bool ok, const std::string& command,
                CallTimes& t) {
  auto start = Clock::now();
  if (ok) {
    caller.Type("\r");
    start = Clock::now();
    ok = caller.ReadUntil("Pelko Command? ");
    t.StartWall += Seconds(Clock::now() - start);
  }
  if (ok && !command.empty()) {
    caller.Type(command);
    start = Clock::now();
    ok = caller.ReadUntil("Pelko Command? ");
    t.CommandWall = Seconds(Clock::now() - start);
  }
  if (ok) {
    caller.Type("q\r");
    start = Clock::now();
    caller.Drain(5000);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  t.Cpu = CpuOf(ru);
  t.Switches = ru.ru_nvcsw + ru.ru_nivcsw;
  t.Ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  t.QuitWall = std::max(0.0, Seconds(Clock::now() - start) - 2.0);
}

// One call: to the menu, the command if any, and out with Q.
CallTimes OneCall(const std::string& command, const std::string& charset = "cp437") {
  const Board& b = TheBoard();
  Caller caller;
  CallTimes t;
  auto start = Clock::now();
  const pid_t pid =
      pty_call::SpawnDoor(b.Config, caller.SlavePath(), kRoot, {"PELKO_CHARSET=" + charset});
  if (pid < 0) return t;
  // The door opens the line by its name; once it has gone, reads here end.
  caller.CloseSlave();
  const bool ok = caller.ReadUntil("Press RETURN to continue");
  t.StartWall = Seconds(Clock::now() - start);
  RestOfCall(caller, pid, ok, command, t);
  return t;
}

// A program with its standard output on a pseudo-terminal read by a caller;
// its wall time from start to end and its CPU time.
struct PeerTimes {
  double Wall = 0, Cpu = 0;
  long Switches = 0;
};
PeerTimes PeerIntoPty(std::vector<std::string> args) {
  Caller caller;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, caller.Slave(), 1);
  const auto start = Clock::now();
  pid_t pid;
  posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  std::thread reader([&caller] { caller.Drain(2000); });
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  PeerTimes t;
  t.Wall = Seconds(Clock::now() - start);
  t.Cpu = CpuOf(ru);
  t.Switches = ru.ru_nvcsw + ru.ru_nivcsw;
  caller.CloseSlave();
  reader.join();
  return t;
}

void BM_RemoteZippyScan(benchmark::State& state) {
  for (auto _ : state) {
    const CallTimes t = OneCall("z modem 1 ns\r");
    if (!t.Ok) {
      state.SkipWithError("the call did not finish");
      return;
    }
    state.SetIterationTime(t.CommandWall);
  }
  state.SetItemsProcessed(state.iterations() * kShownLines);
}
BENCHMARK(BM_RemoteZippyScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GrepIntoPty(benchmark::State& state) {
  const Board& b = TheBoard();
  for (auto _ : state) {
    state.SetIterationTime(PeerIntoPty({"grep", "-i", "-F", "modem", b.Dir}).Wall);
  }
  state.SetItemsProcessed(state.iterations() * kShownLines);
}
BENCHMARK(BM_GrepIntoPty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The door's CPU for the help text: a call with it less the median of
// calls without, for a caller in the given character set.
void DisplayCpu(benchmark::State& state, const std::string& charset) {
  std::vector<double> plain;
  std::vector<long> plain_switches;
  for (int i = 0; i < 9; ++i) {
    const CallTimes t = OneCall("", charset);
    plain.push_back(t.Cpu);
    plain_switches.push_back(t.Switches);
  }
  std::sort(plain.begin(), plain.end());
  std::sort(plain_switches.begin(), plain_switches.end());
  double switches = 0;
  for (auto _ : state) {
    const CallTimes t = OneCall("h ns\r", charset);
    if (!t.Ok) {
      state.SkipWithError("the call did not finish");
      return;
    }
    state.SetIterationTime(std::max(0.0, t.Cpu - plain[4]));
    switches += static_cast<double>(t.Switches - plain_switches[4]);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 20));
  state.counters["switches"] = switches / static_cast<double>(state.iterations());
}

void BM_RemoteDisplayCpu(benchmark::State& state) {
  DisplayCpu(state, "cp437");
}
// The same display to a caller in UTF-8, against the one above.
void BM_RemoteDisplayCpuUtf8(benchmark::State& state) {
  DisplayCpu(state, "utf8");
}
BENCHMARK(BM_RemoteDisplayCpuUtf8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_RemoteDisplayCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_CatIntoPtyCpu(benchmark::State& state) {
  const Board& b = TheBoard();
  double switches = 0;
  for (auto _ : state) {
    const PeerTimes t = PeerIntoPty({"cat", b.Help});
    state.SetIterationTime(t.Cpu);
    switches += static_cast<double>(t.Switches);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 20));
  state.counters["switches"] = switches / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CatIntoPtyCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_RemoteStartAndQuit(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    const CallTimes t = OneCall("");
    if (!t.Ok) {
      state.SkipWithError("the call did not finish");
      return;
    }
    state.SetIterationTime(t.StartWall + t.QuitWall);
    cpu += t.Cpu;
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RemoteStartAndQuit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CatOpeningAndNewsIntoPty(benchmark::State& state) {
  const Board& b = TheBoard();
  double cpu = 0;
  for (auto _ : state) {
    const PeerTimes t = PeerIntoPty({"cat", b.Open, b.News});
    state.SetIterationTime(t.Wall);
    cpu += t.Cpu;
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CatOpeningAndNewsIntoPty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The same calls with the caller on a socket: the door connects back to a
// listener here (tcp:HOST:PORT, or telnet: before it), and the caller reads
// everything as it comes. Each against its peer writing the same into a
// socket read as fast: cat of the help text, grep of the DIR file.

enum class Via { kTcp, kTelnet };

// The caller's side of a loopback connection the door makes.
class SocketCaller : public pty_call::CallerEnd {
 public:
  SocketCaller() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SocketCaller() {
    if (end_ >= 0) close(end_);
    if (listener_ >= 0) close(listener_);
  }
  int Port() const { return port_; }
  bool Accept() {
    struct pollfd p {
      listener_, POLLIN, 0
    };
    if (poll(&p, 1, 10000) <= 0) return false;
    end_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return end_ >= 0;
  }

 private:
  int listener_ = -1, port_ = 0;
};

// A telnet client's wishes at connect: binary both ways, the door's echo
// and no go-ahead, so that the text that follows is the door's as it is.
const std::string kTelnetHello("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 15);

CallTimes OneSocketCall(Via via, const std::string& command) {
  const Board& b = TheBoard();
  SocketCaller caller;
  CallTimes t;
  const std::string endpoint = std::string(via == Via::kTelnet ? "telnet:" : "") +
                               "tcp:127.0.0.1:" + std::to_string(caller.Port());
  auto start = Clock::now();
  const pid_t pid = pty_call::SpawnDoor(b.Config, endpoint, kRoot);
  if (pid < 0) return t;
  bool ok = caller.Accept();
  if (ok && via == Via::kTelnet) caller.Send(kTelnetHello);
  ok = ok && caller.ReadUntil("Press RETURN to continue");
  t.StartWall = Seconds(Clock::now() - start);
  RestOfCall(caller, pid, ok, command, t);
  return t;
}

// A program with its standard output on a loopback socket read as fast as
// bytes come.
PeerTimes PeerIntoSocket(std::vector<std::string> args) {
  SocketCaller caller;
  const int out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(caller.Port()));
  PeerTimes t;
  if (connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !caller.Accept()) {
    close(out);
    return t;
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  const auto start = Clock::now();
  pid_t pid;
  posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out);
  std::thread reader([&caller] { caller.Drain(2000); });
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  t.Wall = Seconds(Clock::now() - start);
  t.Cpu = CpuOf(ru);
  t.Switches = ru.ru_nvcsw + ru.ru_nivcsw;
  reader.join();
  return t;
}

// A scan from the command to the next prompt (wall), the door's CPU as a
// counter.
void SocketScan(benchmark::State& state, Via via, const std::string& command) {
  double cpu = 0;
  for (auto _ : state) {
    const CallTimes t = OneSocketCall(via, command);
    if (!t.Ok) {
      state.SkipWithError("the call did not finish");
      return;
    }
    state.SetIterationTime(t.CommandWall);
    cpu += t.Cpu;
  }
  state.SetItemsProcessed(state.iterations() * kShownLines);
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
}

void BM_TcpZippyScan(benchmark::State& state) {
  SocketScan(state, Via::kTcp, "z modem 1 ns\r");
}
BENCHMARK(BM_TcpZippyScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
void BM_TelnetZippyScan(benchmark::State& state) {
  SocketScan(state, Via::kTelnet, "z modem 1 ns\r");
}
BENCHMARK(BM_TelnetZippyScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_GrepIntoSocket(benchmark::State& state) {
  const Board& b = TheBoard();
  double cpu = 0;
  for (auto _ : state) {
    const PeerTimes t = PeerIntoSocket({"grep", "-i", "-F", "modem", b.Dir});
    state.SetIterationTime(t.Wall);
    cpu += t.Cpu;
  }
  state.SetItemsProcessed(state.iterations() * kShownLines);
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GrepIntoSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// The door's CPU for the help text over a socket: a call with it less the
// median of calls without.
void SocketDisplayCpu(benchmark::State& state, Via via) {
  std::vector<double> plain;
  for (int i = 0; i < 9; ++i) plain.push_back(OneSocketCall(via, "").Cpu);
  std::sort(plain.begin(), plain.end());
  double wall = 0;
  for (auto _ : state) {
    const CallTimes t = OneSocketCall(via, "h ns\r");
    if (!t.Ok) {
      state.SkipWithError("the call did not finish");
      return;
    }
    state.SetIterationTime(std::max(0.0, t.Cpu - plain[4]));
    wall += t.CommandWall;
  }
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 20));
  state.counters["wall_ms"] = wall * 1000 / static_cast<double>(state.iterations());
}
void BM_TcpDisplayCpu(benchmark::State& state) {
  SocketDisplayCpu(state, Via::kTcp);
}
BENCHMARK(BM_TcpDisplayCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
void BM_TelnetDisplayCpu(benchmark::State& state) {
  SocketDisplayCpu(state, Via::kTelnet);
}
BENCHMARK(BM_TelnetDisplayCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_CatIntoSocketCpu(benchmark::State& state) {
  const Board& b = TheBoard();
  double wall = 0;
  for (auto _ : state) {
    const PeerTimes t = PeerIntoSocket({"cat", b.Help});
    state.SetIterationTime(t.Cpu);
    wall += t.Wall;
  }
  state.SetBytesProcessed(state.iterations() * (int64_t{1} << 20));
  state.counters["wall_ms"] = wall * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CatIntoSocketCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
