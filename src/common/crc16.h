// The 16-bit CRC of ARC and LZH archives (CRC-16/ARC: polynomial 0x8005,
// reflected, starting at 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelko {

/// The CRC of n more bytes after those that gave crc (0 to start).
uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n);
/// The CRC of a whole block.
uint16_t Crc16(std::string_view bytes);

}  // namespace pelko
