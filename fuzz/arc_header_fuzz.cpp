// Fuzzes the ARC member loop: whole archives, every member header read and
// every member decoded as the read command does, or skipped as the listing
// does, chosen by the member's position.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "arc/arc_decode.h"
#include "arc/arc_reader.h"
#include "fuzz_archive.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelko;
  static auto st = std::make_unique<ArcState>();  // reused, as in the door
  FuzzArchive archive(std::string(reinterpret_cast<const char*>(data), size));
  ArcIo& io = archive.Io;
  st->Out.Write = [](const uint8_t*, size_t, bool&, bool&) {};
  st->ArcFailed = false;
  bool pause = true, goOn = true;
  int member = 0;
  try {
    while (goOn && !archive.Rdr.ReaderAtEnd) {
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
  } catch (const FuzzFatalStop&) {
  }
  return 0;
}
