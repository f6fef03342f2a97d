// Decoding speed of the ARC decoders on large crunched (method 8) and
// squashed (method 9) members of real text, made by `arc` at bench time, to
// a null sink.
// --arc_dir=DIR uses (and if need be makes) BENCH8.ARC and BENCH9.ARC there,
// so a script can time other archivers on the very same members.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/arc_decode.h"
#include "archive/arc_reader.h"
#include "testing/memory_file.h"

namespace {

using namespace pelko;

std::string g_dir;
constexpr size_t kTextBytes = 32u << 20;

// 32 MiB of real documentation text, as this system has it: the licenses,
// the packages' copyright notes and the manual pages, unpacked.
bool MakeText(const std::string& path) {
  const std::string cmd =
      "{ cat /usr/share/common-licenses/*;"
      " find /usr/share/doc -type f -name copyright | LC_ALL=C sort | xargs cat;"
      " find /usr/share/man/man1 /usr/share/man/man3 /usr/share/man/man5 /usr/share/man/man7"
      " /usr/share/man/man8 -name '*.gz' | LC_ALL=C sort | xargs zcat; } 2>/dev/null"
      " | head -c " +
      std::to_string(kTextBytes) + " > '" + path + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return f.good() && static_cast<size_t>(f.tellg()) == kTextBytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  return std::ifstream(path).good();
}

// The archive for a method, made with arc on first use.
const std::string& Archive(int method) {
  static std::string archives[10];
  std::string& a = archives[method];
  if (!a.empty()) return a;
  std::string arcName = g_dir + "/BENCH" + std::to_string(method) + ".ARC";
  if (!Exists(arcName)) {
    std::string text = g_dir + "/BENCH.TXT";
    if (!Exists(text) && !MakeText(text)) return a;
    std::string cmd = "cd '" + g_dir + "' && arc " + (method == 9 ? "aq" : "a") + " BENCH" +
                      std::to_string(method) + ".ARC BENCH.TXT >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return a;
  }
  a = ReadFile(arcName);
  return a;
}

void Decode(benchmark::State& state, int method) {
  const std::string& archive = Archive(method);
  if (archive.empty()) {
    state.SkipWithError("arc is needed to make the archive");
    return;
  }
  auto st = std::make_unique<ArcState>();
  st->Out.Write = [](const uint8_t* p, size_t n, Pager&) { benchmark::DoNotOptimize(p); };
  int64_t bytes = 0;
  for (auto _ : state) {
    MemoryFile file(archive);
    Reader rdr;
    rdr.Fatal = [](const std::string& m) {
      std::fprintf(stderr, "%s\n", m.c_str());
      std::abort();
    };
    ReaderStart(rdr, &file, "BENCH.ARC");
    ArcIo io;
    io.Rdr = &rdr;
    Pager pager = Pager::NonStop();
    if (!ArcReadHeader(*st, io, st->Header, pager) || st->ArcMethod != method) {
      state.SkipWithError("the archive does not hold a member of that method");
      return;
    }
    ArcDecodeMember(*st, io, pager);
    bytes += st->Header.Length;
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK_CAPTURE(Decode, Crunched8, 8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(Decode, Squashed9, 9)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  std::string tmp;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--arc_dir=", 10) == 0) {
      g_dir = argv[i] + 10;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (g_dir.empty()) {
    char tmpl[] = "/tmp/pelko-arc-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    g_dir = tmp = tmpl;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!tmp.empty()) std::system(("rm -rf '" + tmp + "'").c_str());
  return 0;
}
