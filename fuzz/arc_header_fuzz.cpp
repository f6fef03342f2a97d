// Fuzzes the ARC member loop: whole archives, every member header read and
// every member decoded as the read command does, or skipped as the listing
// does, chosen by the member's position, each member's row checked to be 73
// columns; then the same archive listed with its totals.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/arc_decode.h"
#include "archive/arc_reader.h"
#include "archive/arc_view.h"
#include "fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelko;
  static auto st = std::make_unique<ArcState>();  // reused, as in the door
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    FuzzArchive archive(bytes);
    ArcIo& io = archive.Io;
    size_t shown = 0;
    st->Out.Write = [&](const uint8_t*, size_t n, Pager&) { shown += n; };
    st->ArcFailed = false;
    Pager pager;
    int member = 0;
    try {
      while (pager.GoOn && !archive.Rdr.ReaderAtEnd) {
        if (!ArcReadHeader(*st, io, st->Header, pager)) continue;
        if (ArcViewRow(st->Header, st->ArcMethod).size() != 73) __builtin_trap();
        if (member++ % 2 == 0) {
          shown = 0;
          ArcDecodeMember(*st, io, pager);
          // A member never shows more than its recorded length.
          if (static_cast<int64_t>(shown) > std::max<int32_t>(st->Header.Length, 0)) {
            __builtin_trap();
          }
        } else {
          ArcSkipMember(io, st->Header);
        }
      }
    } catch (const FuzzFatalStop&) {
    }
  }
  // The listing itself, totals included, over the same bytes.
  FuzzArchive listed(bytes);
  st->ArcFailed = false;
  Pager pager;
  ArcViewList(*st, listed.Io, pager);
  return 0;
}
