// The check of a resume's sender fed whatever a caller's program and lrz
// might send: the first byte of each piece says whose it is and how long.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "resume_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace std::chrono_literals;
  const auto t0 = pelko_dsz::Clock::now();
  pelko_dsz::ResumeCheck check(
      1000,
      [](uint32_t, uint32_t* crc) {
        *crc = 0xddc1f32f;
        return true;
      },
      10s);
  // lrz's "go on from 1000" first, so that the sender's bytes are read as
  // an answer.
  check.FromReceiver(pelko_dsz::HexHeader(9, 1000), t0);
  size_t at = 0;
  int step = 0;
  while (at < size) {
    const uint8_t lead = data[at++];
    const size_t n = std::min<size_t>(size - at, lead & 0x7f);
    const std::string_view piece(reinterpret_cast<const char*>(data + at), n);
    at += n;
    if (lead & 0x80) {
      check.FromReceiver(piece, t0 + std::chrono::seconds(step));
    } else {
      check.FromSender(piece);
    }
    check.Tick(t0 + std::chrono::seconds(step++));
    size_t keep = 0;
    pelko_dsz::FindHeader(piece, 0, &keep);
  }
  return 0;
}
