/*
 * Computes the CRC a byte at a time through a table built at compile time.
 */
#include "common/crc16.h"

#include <array>

namespace pelko {

namespace {

// Entry i is the result of eight shift steps on i; entry 1 is 0xC0C1.
constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int k = 0; k < 8; ++k) {
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    t[i] = crc;
  }
  return t;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

// With n of 0 crc comes back unchanged, so empty blocks are harmless.
uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFF]);
  return crc;
}

uint16_t Crc16(std::string_view bytes) {
  return Crc16(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace pelko
