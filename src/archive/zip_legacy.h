// Decoders of PKZIP 1.x's own methods, which no library on a Linux system
// decodes any more: shrink (1, an LZW of 9 to 13 bits with partial clearing),
// reduce (2 to 5, follower sets and a 4 KB window) and implode (6,
// Shannon-Fano trees and a 4 or 8 KB window), as PKWARE's application note
// describes them. Each decodes a block at a time with a fixed amount of
// memory, pulling the packed bytes as it needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"

namespace pelko {

/// True for a ZIP method this file decodes.
bool ZipLegacyMethod(uint16_t method);

/// CRC-32 (the ZIP one) of n bytes, continued from crc (0 to start).
uint32_t ZipCrc32(uint32_t crc, const uint8_t* p, size_t n);

class ZipLegacyDecoder {
 public:
  /// Up to cap packed bytes into buf; 0 at their end, -1 on a read error.
  using Pull = std::function<long(uint8_t* buf, size_t cap)>;
  /// method 1 to 6; flags the entry's general purpose bits (implode's
  /// window and tree count); length the unpacked size it ends at.
  ZipLegacyDecoder(uint16_t method, uint16_t flags, uint64_t length, Pull pull);
  ~ZipLegacyDecoder();
  ZipLegacyDecoder(const ZipLegacyDecoder&) = delete;
  ZipLegacyDecoder& operator=(const ZipLegacyDecoder&) = delete;

  /// Up to cap decoded bytes; 0 at the member's end; -1 on bad data, with
  /// *why set.
  long Read(uint8_t* buf, size_t cap, Error* why);

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace pelko
