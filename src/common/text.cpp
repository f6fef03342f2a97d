// Small text tools shared by every part of the door. Results are cut at 255
// characters, the longest text the door holds.
#include "common/text.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace pelko {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDelimiter(char c) {
  return IsBlank(c) || c == ',' || c == ';';
}

// ASCII letters only and independent of the locale; other bytes pass unchanged.
static char UpChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Cut(const std::string& s, size_t n) {
  return s.size() > n ? s.substr(0, n) : s;
}

// Leading blanks are skipped but a leading comma or semicolon is not, so ",B" gives an empty token
// and leaves "B". A non-empty s gets shorter with every call, which is what ends a loop that runs
// until s is empty.
std::string NextToken(std::string& s, bool upcase) {
  std::string token;
  if (s.empty()) return token;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  while (i < s.size() && !IsDelimiter(s[i])) {
    token += upcase ? UpChar(s[i]) : s[i];
    ++i;
  }
  // The token goes, and exactly one character after it (its delimiter).
  s = (i + 1 < s.size()) ? s.substr(i + 1) : std::string();
  return token;
}

void StripNonStop(std::string& s, Pager& pager) {
  // Set before the early return, so an empty line also turns the prompts back on.
  pager.Pause = true;
  s = Trim(s);
  if (s.empty()) return;
  std::string rest;
  while (!s.empty()) {
    // Upper-casing lets "ns" match as well, and the remaining tokens come back in upper case too.
    std::string token = NextToken(s, true);
    if (token == "NS") {
      pager.Pause = false;
    } else {
      rest += ' ';
      rest += token;
    }
  }
  s = Cut(Trim(rest), kMaxText);
}

std::string RepeatChar(char c, int n) {
  if (n <= 0) return std::string();
  // The test for n <= 0 has to come first: a negative n cast to size_t would become huge and give
  // 255 characters.
  return std::string(static_cast<size_t>(n) > kMaxText ? kMaxText : static_cast<size_t>(n), c);
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Text wider than the column is kept whole; a width of zero or less adds nothing.
static std::string RightAlign(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  return Cut(text, kMaxText);
}

std::string IntToStr(int32_t v, int width) {
  return RightAlign(std::to_string(v), width);
}

std::string RealToStr(double v, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 11) decimals = 11;
  if (!std::isfinite(v)) return RightAlign("0", width);
  // Rounded half away from zero, as a sysop reading money-like figures
  // expects; printf alone would round exact halves to even.
  long double scale = std::pow(10.0L, decimals);
  // 0.125 with two decimals is scaled to 12.5, rounded to 13 and printed as 0.13.
  long double scaled = std::round(std::fabs(static_cast<long double>(v)) * scale);
  // Decided after rounding, so -0.004 with two decimals shows as 0.00 without a sign.
  bool negative = v < 0 && scaled != 0;
  // Room for the largest double: 309 digits, a sign, the point and 11 decimals.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%s%.*Lf", negative ? "-" : "", decimals, scaled / scale);
  return RightAlign(buf, width);
}

std::string PadRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string TwoDigits(int v) {
  std::string s = IntToStr(v, 2);
  if (s[0] == ' ') s[0] = '0';
  return s;
}

std::string HexWord(uint16_t w) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kDigits[w & 0xF];
    w = static_cast<uint16_t>(w >> 4);
  }
  return out;
}

std::string UpperCase(const std::string& s) {
  std::string out = Cut(s, kMaxText);
  for (char& c : out) c = UpChar(c);
  return out;
}

std::string PadFileName(const std::string& name) {
  size_t dot = name.find('.');
  // Without a dot, p is one past the name, as if the dot followed it. "FILE.ZIP" has p = 5 and
  // gets four blanks in front; "README" has p = 7, gets two, and is then filled up to 12.
  size_t p = (dot == std::string::npos) ? name.size() + 1 : dot + 1;  // 1-based
  std::string out = name;
  if (p <= 9) out.insert(0, 9 - p, ' ');
  if (out.size() <= 12) out.append(12 - out.size(), ' ');
  return Cut(out, kMaxText);
}

std::string FileNamePart(const std::string& path) {
  size_t k = path.find_last_of(":\\/");
  return k == std::string::npos ? path : path.substr(k + 1);
}

// The separator stays here and FileNamePart starts after it, so the two parts joined give the path
// back.
std::string DirectoryPart(const std::string& path) {
  size_t k = path.find_last_of(":\\/");
  return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

namespace {

// MatchPart over suffixes a[i..] and b[j..]. Every recursive step only ever
// looks at such suffixes, so the answers are remembered per (i, j): a
// pattern full of stars then costs at most |a| * |b| steps instead of
// exploding.
struct Matcher {
  // References, not copies: both texts must outlive the Matcher.
  const std::string& a;
  const std::string& b;
  std::vector<signed char> memo;  // -1 unknown, 0 false, 1 true

  Matcher(const std::string& x, const std::string& y)
      : a(x), b(y), memo((x.size() + 1) * (y.size() + 1), -1) {}

  bool From(size_t i0, size_t j0) {
    // This reference is held across the recursion, which is valid because memo is never resized. A
    // recursive call starts past the star just read, so it cannot come back to a cell still being
    // worked out.
    signed char& m = memo[i0 * (b.size() + 1) + j0];
    if (m >= 0) return m == 1;
    bool ok = Compute(i0, j0);
    m = ok ? 1 : 0;
    return ok;
  }

  // Both texts are treated alike, so wildcards count on either side. With one side used up, the
  // other can only match if what is left is all stars.
  bool Compute(size_t i, size_t j) {
    const size_t la = a.size(), lb = b.size();
    bool ok = true;
    if (i == la && j < lb) ok = b[j] == '*';
    if (j == lb && i < la) ok = a[i] == '*';
    while (ok && i < la && j < lb) {
      // Tested before the star, so a '?' facing a '*' steps over both.
      if (a[i] == '?' || b[j] == '?') {
        ++i;
        ++j;
      } else if (a[i] == '*') {
        ++i;
        if (i == la) {
          j = lb;
        } else {
          // Lets the star stand for 0, 1, 2 and more characters until the rest matches: "*C"
          // against "ABC" succeeds at k = 2. From has then compared both texts to their ends, so
          // the indices jump there.
          size_t k = j;
          while (k < lb && !From(i, k)) ++k;
          if (k < lb) {
            i = la;
            j = lb;
          } else {
            ok = false;
          }
        }
      } else if (b[j] == '*') {
        ++j;
        if (j == lb) {
          i = la;
        } else {
          size_t k = i;
          while (k < la && !From(k, j)) ++k;
          if (k < la) {
            i = la;
            j = lb;
          } else {
            ok = false;
          }
        }
      } else if (UpChar(a[i]) == UpChar(b[j])) {
        ++i;
        ++j;
      } else {
        ok = false;
      }
    }
    // Stars left over match nothing, so "AB" fits "AB*".
    if (i >= la) {
      while (j < lb && b[j] == '*') ++j;
      if (j < lb) ok = false;
    }
    if (j >= lb) {
      while (i < la && a[i] == '*') ++i;
      if (i < la) ok = false;
    }
    return ok;
  }
};

void SplitName(const std::string& text, std::string& base, std::string& ext) {
  // Keeps the memo table to at most 65 by 65 cells; characters past the 64th play no part in the
  // match.
  std::string t = Cut(text, 64);
  size_t dot = t.find('.');
  if (dot == std::string::npos) {
    base = t;
    ext.clear();
  } else {
    base = t.substr(0, dot);
    ext = t.substr(dot + 1);
  }
}

}  // namespace

bool MatchPart(const std::string& a, const std::string& b) {
  Matcher m(a, b);
  return m.From(0, 0);
}

// Base and extension are split at the first dot and matched apart. "README" fits "*.*" because a
// star accepts the empty extension, but "FILE.ZIP" does not fit "*", whose extension is empty.
bool MatchFileName(const std::string& name, const std::string& pattern) {
  std::string nb, ne, pb, pe;
  SplitName(name, nb, ne);
  SplitName(pattern, pb, pe);
  return MatchPart(nb, pb) && MatchPart(ne, pe);
}

int16_t TextToInt16(const std::string& s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return 0;
  int32_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    // Checked after each digit, so v cannot overflow. 32768 itself passes here because "-32768" is
    // valid; without the minus it is turned down below.
    if (v > 32768) return 0;
  }
  if (negative) v = -v;
  if (v < -32768 || v > 32767) return 0;
  return static_cast<int16_t>(v);
}

std::string DosDateText(uint16_t date) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = (date >> 5) & 0x0F;
  // The year as its last two digits: 1980 + field, so 2000 shows as 00.
  const int year = ((date >> 9) + 80) % 100;
  const std::string text = TwoDigits(date & 0x1F) + " " +
                           (month >= 1 && month <= 12 ? kMonths[month - 1] : "???") + " " +
                           TwoDigits(year);
  return text.substr(0, 9);
}

std::string DosTimeText(uint16_t time) {
  // The low five bits, the seconds, are left out.
  return TwoDigits(time >> 11) + ":" + TwoDigits((time >> 5) & 0x3F);
}

std::string TempZipName(const std::string& tempArcName) {
  std::string name = FileNamePart(tempArcName);
  // Searched in the name part only, so a dot in a directory name stays where it is.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return DirectoryPart(tempArcName) + name + ".ZIP";
}

}  // namespace pelko
