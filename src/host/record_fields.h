// Field access inside PCBoard's fixed binary records (PCBOARD.SYS, USERS):
// blank-padded texts, "-1" flags and little-endian 16-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace pelko {

/// The len characters at off, as they stand.
inline std::string GetText(const uint8_t* raw, size_t off, size_t len) {
  return std::string(reinterpret_cast<const char*>(raw + off), len);
}

/// s cut or padded with blanks to len characters.
inline void PutText(uint8_t* raw, size_t off, size_t len, const std::string& s) {
  for (size_t i = 0; i < len; ++i) raw[off + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
}

/// Only the two characters "-1" are true.
inline bool GetFlag(const uint8_t* raw, size_t off) {
  return raw[off] == '-' && raw[off + 1] == '1';
}

inline void PutFlag(uint8_t* raw, size_t off, bool on) {
  raw[off] = on ? '-' : ' ';
  raw[off + 1] = on ? '1' : '0';
}

inline int16_t GetInt16(const uint8_t* raw, size_t off) {
  return static_cast<int16_t>(static_cast<uint16_t>(raw[off] | (raw[off + 1] << 8)));
}

inline void PutInt16(uint8_t* raw, size_t off, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  raw[off] = static_cast<uint8_t>(u & 0xFF);
  raw[off + 1] = static_cast<uint8_t>(u >> 8);
}

inline uint16_t GetUint16(const uint8_t* raw, size_t off) {
  return static_cast<uint16_t>(raw[off] | (raw[off + 1] << 8));
}

inline void PutUint16(uint8_t* raw, size_t off, uint16_t v) {
  raw[off] = static_cast<uint8_t>(v & 0xFF);
  raw[off + 1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t GetUint32(const uint8_t* raw, size_t off) {
  return static_cast<uint32_t>(raw[off]) | (static_cast<uint32_t>(raw[off + 1]) << 8) |
         (static_cast<uint32_t>(raw[off + 2]) << 16) | (static_cast<uint32_t>(raw[off + 3]) << 24);
}

inline void PutUint32(uint8_t* raw, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) raw[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

/// v held to 0 .. 2^32 - 1, for counters kept as reals.
inline uint32_t ClampUint32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

}  // namespace pelko
