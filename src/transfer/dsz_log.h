// DSZ's result file: emptied before a transfer and read back afterwards, one
// line per file sent or received.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pelko {

struct Door;

/// One result line of the driver.
struct DszResult {
  char Letter = 0;  // R, S or Z: transferred; anything else (or 0): failed
  double Bytes = 0;
  int16_t Cps = 0;
  int16_t Errors = 0;
  std::string FileName;  // the bare name, upper-cased
  std::string Remark;
};

/// Reads one result line: letter, bytes, two skipped, cps, one skipped,
/// errors, three skipped, the file's path (reduced to its bare name), and
/// a remark.
DszResult ParseDszLogLine(const std::string& line);
/// A reported name the flows may act on: not empty, ".", or "..".
bool UsableResultName(const std::string& name);
/// True for the letters that mean the file was transferred.
bool TransferredLetter(char letter);
/// Empties DSZLOG before a real call's transfer; failures are ignored.
void ClearDszLog(Door& d);
/// Hands every line of DSZLOG to handler (an empty file as one empty
/// line). False when the file does not open.
bool ReadDszLog(Door& d, const std::function<void(const DszResult&)>& handler);

}  // namespace pelko
