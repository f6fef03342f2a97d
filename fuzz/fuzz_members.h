// The member loop of the listing and read commands on a reader of today's
// archive formats: every member's row laid out, every member's data decoded
// (up to a bound, so a legitimate but huge member only costs time once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_formats.h"
#include "archive/archive_view.h"
#include "testing/memory_file.h"

inline void FuzzMembers(const uint8_t* data, size_t size,
                        std::unique_ptr<pelko::ArchiveReader> (*open)(pelko::File&)) {
  using namespace pelko;
  MemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<ArchiveReader> r = open(file);
  if (!r) return;
  const int digits = r->CrcDigits();
  uint8_t buf[16384];
  ArchiveMember m;
  Error why;
  for (int members = 0; members < 4096 && r->Next(&m, &why); ++members) {
    const std::string row = ArchiveViewRow(m, digits);
    if (row.size() < 12) __builtin_trap();
    if (m.Directory || m.Encrypted) continue;
    size_t total = 0;
    for (;;) {
      size_t n = 0;
      const ArchiveData got = r->Read(buf, sizeof buf, &n, &why);
      if (n > sizeof buf) __builtin_trap();
      if (got != ArchiveData::kOk) {
        if (!r->CanGoOnAfterError()) return;
        break;
      }
      total += n;
      if (n == 0 || total > (256u << 10)) break;
    }
  }
}
