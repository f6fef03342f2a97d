// Microsoft binary format reals, as PCBoard stores them in PCBOARD.SYS and
// USERS.
#pragma once

#include <cstdint>

namespace pelko {

double MbfSingleToReal(const uint8_t b[4]);
/// Keeps the 23 highest fraction bits (truncation).
void RealToMbfSingle(double v, uint8_t out[4]);
/// Keeps the 39 highest fraction bits: bytes 0 and 1 are ignored.
double MbfDoubleToReal(const uint8_t b[8]);
/// Writes 39 fraction bits into bytes 2..6, zeros into bytes 0 and 1.
void RealToMbfDouble(double v, uint8_t out[8]);

}  // namespace pelko
