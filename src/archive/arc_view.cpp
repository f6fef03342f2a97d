// The verbose listing: fixed columns in the style of the archivers of the
// time, sizes right-aligned, the date as day, month name and two-digit year.
#include "archive/arc_view.h"

#include <cmath>

#include "common/text.h"

namespace pelko {

namespace {

void Say(ArcIo& io, const std::string& text, Pager& pager) {
  if (io.PrintPaged) io.PrintPaged(text, pager);
}

// A size in its 8 columns. Headers may hold anything; a value too wide is
// shown in kilobytes or megabytes rather than pushing the row out.
std::string SizeField(int32_t v) {
  std::string s = IntToStr(v, 8);
  if (s.size() > 8) s = IntToStr(v / 1024, 7) + "K";
  if (s.size() > 8) s = IntToStr(v / (1024 * 1024), 7) + "M";
  return s;
}

}  // namespace

const char* const kArcViewHeading =
    "Name          Length    Stowage    SF   Size Now  Date       Time    CRC ";
const char* const kArcViewRule =
    "============  ========  ========  ====  ========  =========  ======  ====";

int ArcSavingsFactor(int32_t length, int32_t size) {
  // Savings in whole percent, cut toward zero; nothing for a member that
  // did not shrink. Only a corrupt header (no length, or a negative size)
  // could claim more than all of its bytes: 0% and 100% then.
  const int32_t saved =
      static_cast<int32_t>(static_cast<uint32_t>(length) - static_cast<uint32_t>(size));
  if (saved <= 0 || length <= 0) return 0;
  if (saved >= length) return 100;
  return static_cast<int>(100 * static_cast<int64_t>(saved) / length);
}

namespace {

std::string Row(const std::string& name, int32_t length, int32_t size, const std::string& method,
                uint16_t date, uint16_t time, uint16_t crc) {
  const int factor = ArcSavingsFactor(length, size);
  return PadRight(name, 12) + "  " + SizeField(length) + "  " + method + "  " +
         IntToStr(factor, 3) + "%" + "  " + SizeField(size) + "  " + DosDateText(date) + "  " +
         DosTimeText(time) + "   " + HexWord(crc);
}

}  // namespace

std::string ArcViewRow(const ArcHeader& h, uint8_t method) {
  return Row(ArcMemberName(h), h.Length, h.Size, ArcMethodName(method), h.Date, h.Time, h.Crc);
}

std::string ArcViewRow(const ArchiveMember& m) {
  return Row(m.Name, static_cast<int32_t>(m.Length), static_cast<int32_t>(m.Size), m.Method, m.Date,
             m.Time, static_cast<uint16_t>(m.Crc));
}

std::string ArcViewTotals(int count, int64_t totalLength, int64_t totalSize) {
  // No unpacked bytes at all (no members, or only empty ones): 0%.
  int64_t factor = 0;
  if (totalLength != 0) {
    factor = static_cast<int64_t>(std::trunc(100.0 * static_cast<double>(totalLength - totalSize) /
                                             static_cast<double>(totalLength)));
  }
  // The factor can run far past 32 bits when the packed bytes dwarf the
  // unpacked ones; only its first four characters are shown.
  std::string f = std::to_string(factor);
  if (f.size() < 3) f.insert(0, 3 - f.size(), ' ');
  f = (f + "%").substr(0, 4);
  return "        " + IntToStr(count, 4) + "  " +
         RealToStr(static_cast<double>(totalLength), 8, 0) + "            " + f + "  " +
         RealToStr(static_cast<double>(totalSize), 8, 0);
}

int ArcViewList(ArcState& st, ArcIo& io, Pager& pager) {
  Say(io, io.ColorWhite, pager);
  Say(io, "Archive: " + io.SelectedArc, pager);
  Say(io, "", pager);
  Say(io, kArcViewHeading, pager);
  Say(io, kArcViewRule, pager);
  int count = 0;
  int64_t totalSize = 0, totalLength = 0;
  while (pager.GoOn && !io.Rdr->ReaderAtEnd && !(io.WatchdogTripped && io.WatchdogTripped())) {
    ArcHeader h;
    if (!ArcReadHeader(st, io, h, pager)) continue;
    Say(io, io.ColorCyan + ArcViewRow(h, st.ArcMethod), pager);
    ++count;
    totalSize += h.Size;
    totalLength += h.Length;
    ArcSkipMember(io, h);
  }
  if (io.Print) io.Print(io.ColorGreen);
  // Only an archive read to its end without error gets its totals.
  if (io.Rdr->ReaderAtEnd && !st.ArcFailed) {
    Say(io, io.ColorWhite + "        ====  ========            ====  ========", pager);
    Say(io, io.ColorCyan + ArcViewTotals(count, totalLength, totalSize) + io.ColorGreen, pager);
  }
  return count;
}

}  // namespace pelko
