// The submenu's V, R and E for archives of today's formats. Each is tried
// first on the selected file and returns false, having shown nothing, when
// the file is an ARC (its first byte the ARC marker), cannot be opened, or
// no library reads it; the ARC commands then run as they always have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pelko {

struct Door;

/// Where R's decoded bytes go: Start before each member, Put for each block
/// (the ARC read's own output rules, byte by byte, until goOn is cleared or
/// a watchdog trips).
struct ArchiveTextSink {
  std::function<void()> Start;
  std::function<void(const uint8_t* p, size_t n, bool& pause, bool& goOn)> Put;
};

bool ArchiveView(Door& d, const std::string& dir, const std::string& name, std::string& rest);
bool ArchiveRead(Door& d, const std::string& dir, const std::string& name, std::string& rest,
                 const ArchiveTextSink& sink);
/// *made is true when the temporary ZIP was written with at least one member.
bool ArchiveCopy(Door& d, const std::string& dir, const std::string& name, std::string& rest,
                 bool* made);

}  // namespace pelko
