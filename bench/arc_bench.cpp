// Decoding speed of the ARC decoders on large crunched (method 8) and
// squashed (method 9) members made by `arc` at bench time, to a null sink.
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

#include "arc/arc_decode.h"
#include "arc/arc_reader.h"
#include "testing/memory_file.h"

namespace {

using namespace pelko;

std::string g_dir;

// About 32 MB of text: words, numbers and punctuation in CR LF lines.
std::string MakeText() {
  const char* words[] = {"the",      "of",       "and",     "to",         "in",      "file",
                         "door",     "caller",   "board",   "sysop",      "archive", "member",
                         "upload",   "download", "message", "conference", "PCBoard", "modem",
                         "baud",     "node",     "menu",    "time",       "left",    "bytes",
                         "protocol", "ZModem",   "batch",   "directory",  "new",     "files",
                         "since",    "is",       "a",       "for",        "with"};
  const size_t nWords = sizeof words / sizeof words[0];
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  std::string s;
  s.reserve(33u << 20);
  size_t col = 0;
  while (s.size() < (32u << 20)) {
    uint32_t r = next();
    if (r % 11 == 0) {
      s += std::to_string(next() % 100000);
    } else {
      s += words[(r >> 8) % nWords];
    }
    if (r % 17 == 0) s += ',';
    col += 8;
    if (col > 64) {
      s += ".\r\n";
      col = 0;
    } else {
      s += ' ';
    }
  }
  return s;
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
    if (!Exists(text)) std::ofstream(text, std::ios::binary) << MakeText();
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
  st->Out.Write = [](const uint8_t* p, size_t n, bool&, bool&) { benchmark::DoNotOptimize(p); };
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
    bool pause = false, goOn = true;
    if (!ArcReadHeader(*st, io, st->Header, pause, goOn) || st->ArcMethod != method) {
      state.SkipWithError("the archive does not hold a member of that method");
      return;
    }
    ArcDecodeMember(*st, io, pause, goOn);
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
