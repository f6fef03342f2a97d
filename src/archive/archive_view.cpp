// Rows in the ARC listing's columns: name 12, length 8, method 8, savings
// factor 4, size 8, date 9, time 5 and the CRC, with the same two-digit year
// and month names as the ARC rows.
#include "archive/archive_view.h"

#include <cmath>

#include "common/text.h"

namespace pelko {

namespace {

// A negative value means unknown and gives a field of blanks. A number wider than the field is
// kept whole, so it pushes the rest of the row right rather than lose digits.
std::string Number(int64_t v, int width) {
  std::string s = v < 0 ? "" : std::to_string(v);
  if (s.size() < static_cast<size_t>(width))
    s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

// Fills from the rightmost digit, four bits at a time, so leading zeros stay and higher bits drop
// out: 0x1A2B gives 1A2B with 4 digits and 00001A2B with 8.
std::string Hex(uint32_t v, int digits) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = kHex[v & 0xF];
  return s;
}

}  // namespace

// crcDigits must be at least 4, since a smaller value would wrap when the difference becomes an
// unsigned count.
std::string ArchiveViewHeading(int crcDigits) {
  return std::string("Name          Length    Stowage    SF   Size Now  Date       Time    CRC ") +
         std::string(static_cast<size_t>(crcDigits - 4), ' ');
}

std::string ArchiveViewRule(int crcDigits) {
  return "============  ========  ========  ====  ========  =========  ======  " +
         std::string(static_cast<size_t>(crcDigits), '=');
}

std::string CentredMethod(const std::string& method) {
  const std::string m = method.substr(0, 8);
  // The cut to 8 keeps this subtraction from wrapping. An odd blank goes to the right: a 5-letter
  // name gets 1 before it and 2 after.
  const size_t left = (8 - m.size()) / 2;
  return std::string(left, ' ') + m + std::string(8 - m.size() - left, ' ');
}

std::string ArchiveViewRow(const ArchiveMember& m, int crcDigits) {
  std::string factor = "    ";
  if (m.Length >= 0 && m.Size >= 0) {
    // Savings in whole percent, cut toward zero; nothing for a member that
    // did not shrink.
    int f = 0;
    // Size is not negative here, so a larger Length cannot be zero as the divisor. 1000 bytes
    // packed to 333 save 66.7, shown as 66%.
    if (m.Length > m.Size) {
      f = static_cast<int>(std::trunc(100.0 * static_cast<double>(m.Length - m.Size) /
                                      static_cast<double>(m.Length)));
    }
    factor = IntToStr(f, 3) + "%";
  }
  std::string date(9, ' '), time(5, ' ');
  if (m.HasDosTime) {
    date = DosDateText(m.Date);
    time = DosTimeText(m.Time);
  }
  const std::string name = ShownMemberName(m.Name);
  return PadRight(name.size() > 12 ? "" : name, 12) + "  " + Number(m.Length, 8) + "  " +
         CentredMethod(m.Method) + "  " + factor + "  " + Number(m.Size, 8) + "  " + date + "  " +
         time + "   " + (m.HasCrc ? Hex(m.Crc, crcDigits) : std::string(crcDigits, ' '));
}

std::string ArchiveViewTotals(int count, int64_t totalLength, int64_t totalSize) {
  std::string factor = "    ";
  if (totalSize >= 0) {
    int64_t f = 0;
    if (totalLength != 0) {
      // Unlike a row's factor this may go negative: 100 bytes held in 150 give -50%, which just
      // fills the four columns.
      f = static_cast<int64_t>(std::trunc(100.0 * static_cast<double>(totalLength - totalSize) /
                                          static_cast<double>(totalLength)));
    }
    std::string s = std::to_string(f);
    if (s.size() < 3) s.insert(0, 3 - s.size(), ' ');
    factor = (s + "%").substr(0, 4);
  }
  return "        " + IntToStr(count, 4) + "  " + Number(totalLength, 8) + "            " + factor +
         "  " + Number(totalSize, 8);
}

}  // namespace pelko
