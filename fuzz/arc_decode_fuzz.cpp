// Fuzzes the ARC decoders on one member: the first byte picks the method
// (1 to 9), the rest is the member's packed data.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  if (size == 0) return 0;
  static auto st = std::make_unique<ArcState>();  // reused, as in the door
  MemoryFile file(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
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
  std::memcpy(st->Header.Name, "FUZZ.TXT", 9);
  st->Header.Size = static_cast<int32_t>(size - 1);
  // A little past the data too, so that the reader's zeros after the end
  // are decoded as well.
  if (data[0] & 0x80) st->Header.Size += 64;
  st->ArcMethod = static_cast<uint8_t>(1 + (data[0] & 0x7F) % 9);
  bool pause = true, goOn = true;
  try {
    ArcDecodeMember(*st, io, pause, goOn);
  } catch (const FatalStop&) {
  }
  return 0;
}
