// Code page 437, the PC's character set, and Unicode.
#pragma once

#include <string>
#include <string_view>

namespace pelko {

/// The Unicode character a code page 437 byte shows as (control codes as
/// their PC glyphs, 0 as a blank).
char32_t Cp437ToUnicode(unsigned char c);
/// The code page 437 byte of a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t u);
/// Appends u as UTF-8.
void AppendUtf8(std::string& out, char32_t u);
/// The UTF-8 form of the character a code page 437 byte of 0x80 or above
/// shows as (two or three bytes).
std::string_view Cp437HighUtf8(unsigned char c);
/// The code page 437 byte of a Unicode character for text a caller typed:
/// '?' for one with no code page 437 form, and for one whose byte would be
/// a control code.
unsigned char TypedCp437(char32_t u);

/// UTF-8 decoded a byte at a time, as typed bytes arrive.
class Utf8Decoder {
 public:
  /// Takes one byte: the character it completes, or -1 while a sequence
  /// is still open or was broken (a malformed or overlong sequence is
  /// dropped whole; a byte that breaks one starts afresh).
  long Feed(unsigned char b);
  bool Open() const { return need_ > 0; }

 private:
  char32_t code_ = 0;
  char32_t least_ = 0;
  int need_ = 0;
};

}  // namespace pelko
