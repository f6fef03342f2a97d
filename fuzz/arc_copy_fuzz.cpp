// Fuzzes the copy into the temporary ARC: whole archives, every member
// copied. The temporary ARC must hold only entries found whole in the
// archive, end with the end mark, and copy onto itself unchanged.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/arc_copy.h"
#include "archive/arc_reader.h"
#include "fuzz_archive.h"

namespace {

// Copies every member of `archive`; the temporary ARC's bytes, or nothing
// when no member was copied.
std::string CopyAll(const std::string& archive, bool* failed) {
  using namespace pelko;
  static auto st = std::make_unique<ArcState>();
  FuzzArchive in(archive);
  MemoryFile temp;
  st->ArcFailed = false;
  Pager pager = Pager::NonStop();
  int copied = ArcCopyMembers(
      *st, in.Io, temp, "PELKOTMP.ARC", [](const std::string&) { return true; }, pager);
  *failed = st->ArcFailed;
  if (copied == 0) return {};
  return temp.Bytes() + std::string("\x1A\0", 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive(reinterpret_cast<const char*>(data), size);
  bool failed = false;
  std::string made;
  try {
    made = CopyAll(archive, &failed);
  } catch (const FuzzFatalStop&) {
    return 0;
  }
  if (made.empty()) return 0;
  // Entry by entry: each one, header and packed bytes, lies whole in the
  // archive.
  size_t at = 0;
  while (at + 2 <= made.size() && made[at + 1] != 0) {
    if (made[at] != '\x1A') __builtin_trap();
    const uint8_t method = static_cast<uint8_t>(made[at + 1]);
    const size_t head = method == 1 ? 25 : 29;
    if (at + head > made.size()) __builtin_trap();
    const uint32_t packed = static_cast<uint8_t>(made[at + 15]) |
                            static_cast<uint32_t>(static_cast<uint8_t>(made[at + 16])) << 8 |
                            static_cast<uint32_t>(static_cast<uint8_t>(made[at + 17])) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(made[at + 18])) << 24;
    if (packed > made.size() - at - head) __builtin_trap();
    if (archive.find(made.substr(at, head + packed)) == std::string::npos) __builtin_trap();
    at += head + packed;
  }
  if (made.substr(at) != std::string("\x1A\0", 2)) __builtin_trap();
  // A sound temporary ARC copies onto itself byte for byte, with no error.
  bool again = false;
  if (CopyAll(made, &again) != made || again) __builtin_trap();
  return 0;
}
