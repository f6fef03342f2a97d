// Microsoft binary format reals. The door computes with doubles but keeps
// only the fraction bits the host's fields can hold: 23 for a single, 39 for
// a double (PCBoard's real type has 40 significant bits, so the two lowest
// mantissa bytes of an MBF double are always written as zero).
#include "common/mbf.h"

#include <cmath>

namespace pelko {

namespace {

// Splits a finite, non-zero magnitude into the MBF exponent byte and the
// fraction bits below the hidden one, truncated to `bits` bits. Returns false
// for values too small to show (they become zero).
bool Split(double mag, int bits, int* exponent, uint64_t* fraction) {
  int k = 0;
  double m = std::frexp(mag, &k);  // mag = m * 2^k, 0.5 <= m < 1
  int e = k + 128;                 // value = 1.f * 2^(e - 129)
  if (e < 1) return false;
  if (e > 255) {
    // Beyond the format's range: the largest value it can hold.
    *exponent = 255;
    *fraction = (uint64_t{1} << bits) - 1;
    return true;
  }
  double f = (2.0 * m - 1.0) * std::ldexp(1.0, bits);
  *exponent = e;
  *fraction = static_cast<uint64_t>(f);  // truncation, never rounding
  return true;
}

}  // namespace

double MbfSingleToReal(const uint8_t b[4]) {
  if (b[3] == 0) return 0.0;
  uint32_t fraction = (uint32_t{b[2]} & 0x7F) << 16 | uint32_t{b[1]} << 8 | b[0];
  double v = (1.0 + fraction / 8388608.0) * std::ldexp(1.0, b[3] - 129);
  return (b[2] & 0x80) ? -v : v;
}

void RealToMbfSingle(double v, uint8_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (v == 0 || !std::isfinite(v)) return;
  int e = 0;
  uint64_t f = 0;
  if (!Split(std::fabs(v), 23, &e, &f)) return;
  out[0] = static_cast<uint8_t>(f);
  out[1] = static_cast<uint8_t>(f >> 8);
  out[2] = static_cast<uint8_t>((f >> 16) & 0x7F) | (v < 0 ? 0x80 : 0);
  out[3] = static_cast<uint8_t>(e);
}

double MbfDoubleToReal(const uint8_t b[8]) {
  if (b[7] == 0) return 0.0;
  uint64_t fraction = 0;
  for (int i = 6; i >= 2; --i) fraction = fraction << 8 | b[i];
  fraction &= (uint64_t{1} << 39) - 1;  // the sign bit is not part of it
  double v = (1.0 + std::ldexp(static_cast<double>(fraction), -39)) * std::ldexp(1.0, b[7] - 129);
  return (b[6] & 0x80) ? -v : v;
}

void RealToMbfDouble(double v, uint8_t out[8]) {
  for (int i = 0; i < 8; ++i) out[i] = 0;
  if (v == 0 || !std::isfinite(v)) return;
  int e = 0;
  uint64_t f = 0;
  if (!Split(std::fabs(v), 39, &e, &f)) return;
  for (int i = 2; i <= 6; ++i) {
    out[i] = static_cast<uint8_t>(f);
    f >>= 8;
  }
  if (v < 0) out[6] |= 0x80;
  out[7] = static_cast<uint8_t>(e);
}

}  // namespace pelko
