// Small text tools: tokens, formatting, wildcard matching. Every result is
// cut at 255 characters, the longest text the door holds.
#pragma once

#include <cstdint>
#include <string>

#include "common/pager.h"

namespace pelko {

constexpr size_t kMaxText = 255;

bool IsBlank(char c);
bool IsDelimiter(char c);
/// Takes the next token off s (and the one delimiter after it).
std::string NextToken(std::string& s, bool upcase);
/// Drops the token NS from s (pager.Pause = false when it was there, else
/// true); the rest is rejoined with single blanks and trimmed.
void StripNonStop(std::string& s, Pager& pager);
std::string RepeatChar(char c, int n);
/// Without leading and trailing blanks (tabs are kept).
std::string Trim(const std::string& s);
std::string IntToStr(int32_t v, int width);
std::string RealToStr(double v, int width, int decimals);
/// s with blanks added on the right up to width; never cut.
std::string PadRight(const std::string& s, size_t width);
/// IntToStr(v, 2) with a leading blank turned into '0': 05, 12.
std::string TwoDigits(int v);
std::string HexWord(uint16_t w);
std::string UpperCase(const std::string& s);
/// A file name laid out for a 12-column file column, its '.' in column 9.
std::string PadFileName(const std::string& name);
/// After the last ':', '\' or '/'.
std::string FileNamePart(const std::string& path);
/// Up to and including the last ':', '\' or '/'.
std::string DirectoryPart(const std::string& path);
/// DOS wildcard match of a file name against a pattern ('*', '?').
bool MatchFileName(const std::string& name, const std::string& pattern);
bool MatchPart(const std::string& a, const std::string& b);
/// Signed decimal of the whole text; 0 when it is not a number (the item
/// and configuration readers' rule).
int16_t TextToInt16(const std::string& s);
/// A DOS date as the archive listings show it: day, month name and the
/// year's last two digits ("05 Mar 92"); a DOS time as HH:MM.
std::string DosDateText(uint16_t date);
std::string DosTimeText(uint16_t time);
/// The temporary ZIP's path: the temporary ARC's, with the extension .ZIP.
std::string TempZipName(const std::string& tempArcName);
/// Cut to at most n characters.
std::string Cut(const std::string& s, size_t n);

}  // namespace pelko
