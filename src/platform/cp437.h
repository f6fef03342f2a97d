// Code page 437, the PC's character set, and Unicode.
#pragma once

#include <string>

namespace pelko {

/// The Unicode character a code page 437 byte shows as (control codes as
/// their PC glyphs, 0 as a blank).
char32_t Cp437ToUnicode(unsigned char c);
/// The code page 437 byte of a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t u);
/// Appends u as UTF-8.
void AppendUtf8(std::string& out, char32_t u);

}  // namespace pelko
