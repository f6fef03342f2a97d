// Which library reads an archive: libzip first (ZIP files are most of what a
// board carries, and it reads the central directory rather than guessing
// from local headers), then liblhasa, then libarchive for the rest.
#include "archive/archive_reader.h"

#include <ctime>

#include "archive/arc_archive_reader.h"
#include "archive/archive_formats.h"
#include "archive/archive_view.h"
#include "archive/temp_zip.h"

namespace pelko {

// A library that turns the file down may have read some of it, so each try starts from offset 0
// again. The first opener to return a reader wins, and a failed seek ends the search at once.
std::unique_ptr<ArchiveReader> OpenArchiveReader(File& file) {
  for (auto open : {OpenZipReader, OpenLzhReader, OpenLibarchiveReader}) {
    Error err;
    if (!file.Seek(0, &err)) return nullptr;
    std::unique_ptr<ArchiveReader> r = open(file);
    if (r) return r;
  }
  return nullptr;
}

DetectedArchive DetectArchive(File& file, const std::string& name) {
  DetectedArchive a;
  uint8_t first = 0;
  Error err;
  // Only a readable first byte other than 0x1A is offered to the libraries. An empty file or a
  // failed read keeps Reader null and falls through to the ARC reader below.
  if (file.Seek(0, &err) && file.Read(&first, 1, &err) == 1 && first != 0x1A) {
    a.Reader = OpenArchiveReader(file);
    if (a.Reader) a.Format = a.Reader->Format();
  }
  if (!a.Reader) {
    file.Seek(0, &err);
    a.Reader = OpenArcReader(file, name);
  }
  return a;
}

std::string ArchiveReader::ListRow(const ArchiveMember& m) const {
  return ArchiveViewRow(m, CrcDigits());
}

std::string ArchiveReader::ListTotals(const ArchiveTotals& t) const {
  // An unknown sum is passed on as -1, which shows as a blank column.
  return ArchiveViewTotals(t.Count, t.LengthKnown ? t.Length : -1, t.SizeKnown ? t.Size : -1);
}

ArchiveData ArchiveReader::ReadMember(const ArchiveTextPut& put, Pager& pager, Error* why) {
  std::vector<uint8_t> buf(16384);
  // An unset hook counts as not tripped. A watchdog stop and a cleared GoOn both return kOk, just
  // like the member's end.
  while (pager.GoOn && !(Hooks.WatchdogTripped && Hooks.WatchdogTripped())) {
    size_t n = 0;
    const ArchiveData got = Read(buf.data(), buf.size(), &n, why);
    if (got != ArchiveData::kOk) return got;
    if (n == 0) break;
    put(buf.data(), n, pager);
    // A block of bytes that are never shown (end-of-file marks) still
    // lets the caller stop.
    if (pager.GoOn && Hooks.AbortKey && Hooks.AbortKey()) pager.GoOn = false;
  }
  return ArchiveData::kOk;
}

int ArchiveReader::CopyChosen(File&, const std::string&,
                              const std::function<bool(const std::string&)>&,
                              const std::function<void(const std::string&)>&, Pager& pager,
                              Error* why) {
  pager.GoOn = false;
  *why = TextError("members of this format are copied into a ZIP");
  return 0;
}

bool ArchiveReader::CopyInto(TempZip& zip, const ArchiveMember& m, Error* why) {
  return zip.AddDecoded(m, Index(), why);
}

std::string ShownMemberName(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    // The cast to unsigned keeps bytes from 0x80 up out of the first test, where a signed char
    // would be negative and turn into '?'.
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return s;
}

std::string LastPathPart(const std::string& name) {
  const size_t at = name.find_last_of("/\\");
  return at == std::string::npos ? name : name.substr(at + 1);
}

// For example, 15 March 2024 at 13:45:31 gives the date 44<<9 | 3<<5 | 15 = 22639 and the time
// 13<<11 | 45<<5 | 15 = 28079; seconds are halved, so the odd one is lost.
void DosTimeOf(int64_t t, uint16_t* date, uint16_t* time) {
  const time_t tt = static_cast<time_t>(t);
  tm local{};
  if (localtime_r(&tt, &local) == nullptr || local.tm_year < 80) {
    *date = (1 << 5) | 1;  // 1 Jan 1980, the first day a DOS date holds
    *time = 0;
    return;
  }
  *date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                local.tm_mday);
  *time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

bool GrewTooFar(const ArchiveMember& m, int64_t produced, Error* why) {
  if (m.Length >= 0 && produced > m.Length) {
    *why = TextError("it unpacks to more than its recorded length");
    return true;
  }
  // A packed size of 1000 allows 1,100,000 + 1,048,576 = 2,148,576 bytes. The slack leaves tiny
  // members room, and an unknown size (-1) skips the test.
  if (m.Size >= 0 && produced > m.Size * kBombRatio + kBombSlack) {
    *why = TextError("it unpacks to far more than its packed size (a decompression bomb)");
    return true;
  }
  return false;
}

}  // namespace pelko
