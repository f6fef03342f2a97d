// The main menu's L, N and Z commands: one scanning loop over the selected
// DIR files, testing each line by name pattern, date or text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pelko {

struct Door;

void LocateCommand(Door& d, std::string& rest);
void NewFilesCommand(Door& d, std::string& rest);
void ZippyCommand(Door& d, std::string& rest);

/// What a directory scan tests each DIR line by.
enum class ScanBy {
  kName,  // a file-name pattern (L)
  kDate,  // yymmdd, this date or later (N)
  kText,  // text anywhere in the line, any case (Z)
};
void DirectoryScan(Door& d, ScanBy kind, const std::string& search, std::string& selection);

struct SkipTable {
  std::array<int, 256> Entry;  // shift for each character of the folded text
  // Entry of each byte once folded, 0 where it folds to the pattern's last
  // character: the search loop then needs one look-up per step.
  std::array<uint16_t, 256> Raw;
};
void BuildSkipTable(const std::string& pattern, SkipTable& table);
/// 1-based position of pattern in text, 0 when absent. Only the text is
/// folded to upper case.
int FindText(const char* text, size_t length, const SkipTable& table, const std::string& pattern);

/// yymmdd with its century in front: years 80..99 are 19xx, 00..79 20xx.
std::string DateKey(const std::string& yymmdd);

}  // namespace pelko
