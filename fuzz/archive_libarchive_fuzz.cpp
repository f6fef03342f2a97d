// Fuzzes the reader of 7z and the other archives libarchive reads: listing
// and decoding every member of whatever the input is.
#include <cstddef>
#include <cstdint>

#include "fuzz_members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMembers(data, size, pelko::OpenLibarchiveReader);
  return 0;
}
