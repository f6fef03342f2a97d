// Fuzzes the ARC member loop: whole archives, every member header read and
// every member decoded as the read command does, or skipped as the listing
// does, chosen by the member's position.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "arc/arc_decode.h"
#include "arc/arc_reader.h"
#include "platform/memory_file.h"

namespace {

struct FatalStop {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelko;
  static auto st = std::make_unique<ArcState>();  // reused, as in the door
  MemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
  Reader rdr;
  rdr.Fatal = [](const std::string&) { throw FatalStop{}; };
  ReaderStart(rdr, &file, "FUZZ.ARC");
  ArcIo io;
  io.Rdr = &rdr;
  io.SelectedArc = "FUZZ.ARC";
  io.PrintPaged = [](const std::string&, bool&, bool&) {};
  io.WatchdogTripped = [] { return false; };
  io.Fatal = [](const std::string&) { throw FatalStop{}; };
  st->Out.Write = [](const uint8_t*, size_t, bool&, bool&) {};
  st->ArcFailed = false;
  bool pause = true, goOn = true;
  int member = 0;
  try {
    while (goOn && !rdr.ReaderAtEnd) {
      if (!ArcReadHeader(*st, io, st->Header, pause, goOn)) continue;
      if (member++ % 2 == 0) {
        // A recorded size far past the end decodes as that many zeros, which
        // is right but only slow; keep it to a little past the input.
        const int64_t most = static_cast<int64_t>(size) + 256;
        if (st->Header.Size > most) st->Header.Size = static_cast<int32_t>(most);
        ArcDecodeMember(*st, io, pause, goOn);
      } else {
        ArcSkipMember(io, st->Header);
      }
    }
  } catch (const FatalStop&) {
  }
  return 0;
}
