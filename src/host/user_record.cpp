// Reading, updating and writing back the caller's USERS record.
#include "host/user_record.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/mbf.h"
#include "common/text.h"
#include "console/date_time.h"
#include "core/door.h"
#include "core/fatal.h"
#include "host/host_io.h"
#include "host/record_fields.h"
#include "services/open_retry.h"

namespace pelko {

namespace {

// Byte offsets into UserRecord::Raw, counted from 0. DecodeUserRecord reads through them and
// UpdateUserRecord puts changed fields back through the same ones.
constexpr size_t kCity = 25, kDataPhone = 61, kVoicePhone = 74, kLastDate = 87, kLastTime = 95;
constexpr size_t kExpert = 100, kRegistered = 102, kLastConference = 111, kConferenceFlag = 112;
constexpr size_t kLastScanDate = 113, kSecurity = 119, kTimesOn = 121, kUploads = 145;
constexpr size_t kDownloads = 147, kMinutesUsed = 149, kExpiryDate = 152, kDownloadedToday = 169;

// The fields the door changes in the caller's record. At the write-back the
// record is read again under its lock and only these go in, so what the
// host wrote meanwhile stays: a counter by the door's own step, the rest
// only where the door changed it.
struct DoorField {
  size_t Offset;
  size_t Length;
  bool Counter;
};
constexpr DoorField kDoorFields[] = {
    {kLastDate, 8, false},       {kLastTime, 5, false},        {kLastConference, 1, false},
    {kConferenceFlag, 1, false}, {kLastScanDate, 6, false},    {kSecurity, 2, false},
    {kTimesOn, 2, true},         {kUploads, 2, true},          {kDownloads, 2, true},
    {kMinutesUsed, 2, true},     {kDownloadedToday, 8, false},
};

// USERS.SYS, offsets from the start of the file (the fixed record follows
// the 36-byte header).
constexpr size_t kSysRecordNumber = 2, kSysChanged = 35, kSysCity = 62, kSysDataPhone = 100,
                 kSysVoicePhone = 114;
constexpr size_t kSysLastDate = 128, kSysExpert = 130, kSysProtocol = 131, kSysLastScan = 133,
                 kSysSecurity = 135;
constexpr size_t kSysTimesOn = 139, kSysUploads = 142, kSysDownloads = 144;
constexpr size_t kSysBytesToday = 146, kSysBytesTodayCopy = 212, kSysMinutesUsed = 216;
// The last total starts at 232 and ends at 236, which is kUsersSysMinSize. ReadUsersSys refuses a
// shorter image, so the fixed offsets need no further bounds checks.
constexpr size_t kSysExpiry = 220, kSysTotalDown = 228, kSysTotalUp = 232;

// Days from 1 March of year 0 (proleptic Gregorian), and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years run from March here, so a leap day falls at the end of its year. 1 January 1900 counts
  // as year 1899: era 4, year 299 of the era, day 306, giving 693901.
  y -= m <= 2;
  // Integer division truncates toward zero, so a negative year is shifted first to get the floor;
  // yoe then stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * month + 2) / 5 is the number of days before a month counted from March: 0 for March, 31
  // for April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term keeps day 146096, the final one
  // of an era, in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

const int64_t kDayOne = DaysFromCivil(1900, 1, 1);

// A NUL-padded text of USERS.SYS in the design's width, blank-padded.
std::string SysText(const uint8_t* r, size_t off, size_t len, size_t width) {
  // Stops at the first NUL or after len bytes, so an unterminated field does not run into the next
  // one.
  std::string s;
  for (size_t i = 0; i < len && r[off + i] != 0; ++i) s += static_cast<char>(r[off + i]);
  s = Cut(s, width);
  s.resize(width, ' ');
  return s;
}

// How the USERS record writes a date.
enum class DateForm { kYymmdd, kMmddyy, kMmDashDdDashYy };

// A day number as the USERS record's text; 0 (never) gives zeros.
std::string DayText(uint16_t day, DateForm form) {
  int y = 0, m = 0, dd = 0;
  // Day 0 is the one number DayNumberToDate refuses; its date parts are set to zero here.
  if (!DayNumberToDate(day, &y, &m, &dd)) y = m = dd = 0;
  const std::string yy = TwoDigits(y % 100), mm = TwoDigits(m), ds = TwoDigits(dd);
  switch (form) {
    case DateForm::kYymmdd:
      return yy + mm + ds;
    case DateForm::kMmddyy:
      return mm + ds + yy;
    case DateForm::kMmDashDdDashYy:
      break;
  }
  return mm + "-" + ds + "-" + yy;
}

std::string SysPathFor(Door& d) {
  return DirectoryPart(d.Config.ExchangeFilePath) + "USERS.SYS";
}

// Reads USERS.SYS; false, with d.User untouched, when it describes another
// caller than PCBOARD.SYS names (a file left from an earlier call).
bool ReadUsersSys(Door& d, const std::string& path) {
  Error err;
  auto f = OpenRetry(d, path, FileKind::kBytes, FileShare::kRead, FileOp::kRead, &err);
  if (!f) HostAccessStop(d, path, err.Dos);
  if (!LockWait(d, *f, path, 0, 0, false, &err)) HostAccessStop(d, path, err.Dos);
  std::vector<uint8_t> image(kUsersSysMaxSize);
  size_t got = 0;
  while (got < image.size()) {
    long k = f->Read(image.data() + got, image.size() - got, &err);
    if (k < 0) HostIoStop(d, "read", path, err.Dos);
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  if (got < static_cast<size_t>(kUsersSysMinSize)) {
    HostIoStop(d, "read", path, kShortReadError);
  }
  image.resize(got);
  if (GetUint32(image.data(), kSysRecordNumber) !=
      static_cast<uint32_t>(d.Exchange.UserRecordNumber)) {
    return false;
  }
  UserRecord& u = d.User;
  u = UserRecord{};
  u.Source = UserSource::kUsersSys;
  u.SysPath = path;
  DecodeUsersSys(u, image, d.Exchange);
  u.SysImage = std::move(image);
  return true;
}

void UpdateUsersSys(Door& d) {
  UserRecord& u = d.User;
  std::vector<uint8_t> image = u.SysImage;
  uint8_t* r = image.data();
  const uint32_t start_today = GetUint32(r, kSysBytesToday);
  const uint32_t today = ClampUint32(d.Call.BytesToday);
  u.DownloadedToday = d.Call.BytesToday;
  if (today != start_today) {
    PutUint32(r, kSysBytesToday, today);
    PutUint32(r, kSysBytesTodayCopy, today);
  }
  const double downloaded = d.Call.BytesToday - start_today;
  if (downloaded > 0) {
    PutUint32(r, kSysTotalDown, ClampUint32(GetUint32(r, kSysTotalDown) + downloaded));
  }
  if (u.UploadedBytes > 0) {
    PutUint32(r, kSysTotalUp, ClampUint32(GetUint32(r, kSysTotalUp) + u.UploadedBytes));
  }
  PutUint16(r, kSysUploads, static_cast<uint16_t>(u.Uploads));
  PutUint16(r, kSysDownloads, static_cast<uint16_t>(u.Downloads));
  if (!d.Call.NewScanDate.empty()) {
    const uint16_t scan = YymmddToDayNumber(d.Call.NewScanDate);
    if (scan != 0) {
      PutUint16(r, kSysLastScan, scan);
      u.LastScanDate = d.Call.NewScanDate;
    }
  }
  if (u.ProtocolLetter != 0) r[kSysProtocol] = static_cast<uint8_t>(u.ProtocolLetter);
  // Security changes only when the sysop locked the caller out.
  const uint32_t security = GetUint32(r, kSysSecurity);
  if (u.Security != security) {
    PutUint32(r, kSysSecurity,
              static_cast<uint32_t>(std::clamp<int64_t>(u.Security, 0, UINT32_MAX)));
  }
  if (image != u.SysImage) {
    // The host takes the door's changes over only when this byte is set.
    r[kSysChanged] = 1;
    u.SysImage = std::move(image);
    u.SysChanged = true;
  }
}

void WriteUsersSys(Door& d) {
  UserRecord& u = d.User;
  if (!u.SysChanged) return;
  Error err;
  auto f = OpenRetry(d, u.SysPath, FileKind::kBytes, FileShare::kWrite, FileOp::kRead, &err);
  if (!f) HostAccessStop(d, u.SysPath, err.Dos);
  if (!LockWait(d, *f, u.SysPath, 0, 0, true, &err)) HostAccessStop(d, u.SysPath, err.Dos);
  if (!f->Seek(0, &err)) HostIoStop(d, "seek in", u.SysPath, err.Dos);
  WriteWhole(d, *f, u.SysPath, u.SysImage.data(), u.SysImage.size());
  u.SysChanged = false;
}

// The two parts are simply joined, so MainDir must carry its own trailing separator.
std::string UsersPath(Door& d) {
  return d.Board.MainDir + d.Board.UsersName;
}

// Byte offset of the caller's record; false for a number below 1, which
// no seek can reach.
bool RecordOffset(Door& d, int64_t* off) {
  // Records count from 1: record 3 starts at byte 512. The number is widened to 64 bits before
  // multiplying, so a large one does not overflow int.
  if (d.Exchange.UserRecordNumber < 1) return false;
  *off = (static_cast<int64_t>(d.Exchange.UserRecordNumber) - 1) * kUserRecordSize;
  return true;
}

// Keeps the low 16 bits, so 32768 becomes -32768.
int16_t Wrap16(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

// Puts into now (the record on the disk) what the door changed from read
// to mine.
void MergeDoorChanges(const uint8_t* read, const uint8_t* mine, uint8_t* now) {
  for (const DoorField& f : kDoorFields) {
    if (std::memcmp(read + f.Offset, mine + f.Offset, f.Length) == 0) continue;
    if (f.Counter) {
      const int64_t step = int64_t{GetInt16(mine, f.Offset)} - GetInt16(read, f.Offset);
      PutInt16(now, f.Offset, Wrap16(GetInt16(now, f.Offset) + step));
    } else {
      std::memcpy(now + f.Offset, mine + f.Offset, f.Length);
    }
  }
}

}  // namespace

// Raw remains what is written back. A change to a named field reaches the file only if
// UpdateUserRecord puts it into Raw, which it does not do for City or the phones, for example.
void DecodeUserRecord(UserRecord& u) {
  const uint8_t* r = u.Raw;
  u.City = GetText(r, kCity, 24);
  u.DataPhone = GetText(r, kDataPhone, 13);
  u.VoicePhone = GetText(r, kVoicePhone, 13);
  u.LastDate = GetText(r, kLastDate, 8);
  u.LastTime = GetText(r, kLastTime, 5);
  u.ExpertFlag = static_cast<char>(r[kExpert]);
  u.Registered = GetText(r, kRegistered, 9);
  u.LastConference = static_cast<char>(r[kLastConference]);
  u.ConferenceFlag = static_cast<char>(r[kConferenceFlag]);
  u.LastScanDate = GetText(r, kLastScanDate, 6);
  u.Security = GetInt16(r, kSecurity);
  u.TimesOn = GetInt16(r, kTimesOn);
  u.Uploads = GetInt16(r, kUploads);
  u.Downloads = GetInt16(r, kDownloads);
  u.MinutesUsed = GetInt16(r, kMinutesUsed);
  u.ExpiryDate = GetText(r, kExpiryDate, 6);
  u.DownloadedToday = MbfDoubleToReal(r + kDownloadedToday);
}

// Numbers below 28855, which is 1 January 1979, move up a century, so 1 gives 1 January 2000.
bool DayNumberToDate(uint16_t day, int* year, int* month, int* mday) {
  if (day == 0) return false;
  CivilFromDays(kDayOne + day - 1, year, month, mday);
  if (*year < 1979) *year += 100;
  return true;
}

uint16_t YymmddToDayNumber(const std::string& yymmdd) {
  if (yymmdd.size() != 6) return 0;
  for (char c : yymmdd) {
    if (c < '0' || c > '9') return 0;
  }
  const int yy = std::stoi(yymmdd.substr(0, 2)), m = std::stoi(yymmdd.substr(2, 2)),
            dd = std::stoi(yymmdd.substr(4, 2));
  if (m < 1 || m > 12 || dd < 1 || dd > 31) return 0;
  // Two digits of the year are all there is: 2000 to 2078 are written as
  // 1900 to 1978, 1979 to 1999 as themselves. 1900 was no leap year, so
  // 29 February 2000 has no number of its own; it is written as the 28th,
  // which reads back a day early: a scan from it shows that day again
  // rather than skip the 29th.
  const int year = 1900 + yy;
  const int64_t month_days =
      DaysFromCivil(m == 12 ? year + 1 : year, m == 12 ? 1 : m + 1, 1) - DaysFromCivil(year, m, 1);
  const int64_t n =
      DaysFromCivil(year, m, static_cast<int>(std::min<int64_t>(dd, month_days))) - kDayOne + 1;
  return static_cast<uint16_t>(std::clamp<int64_t>(n, 1, 65535));
}

void DecodeUsersSys(UserRecord& u, const std::vector<uint8_t>& image, const ExchangeRecord& x) {
  const uint8_t* r = image.data();
  u.City = SysText(r, kSysCity, 25, 24);
  u.DataPhone = SysText(r, kSysDataPhone, 14, 13);
  u.VoicePhone = SysText(r, kSysVoicePhone, 14, 13);
  u.LastDate = DayText(GetUint16(r, kSysLastDate), DateForm::kMmDashDdDashYy);
  u.LastTime = "     ";
  u.ExpertFlag = r[kSysExpert] != 0 ? 'Y' : 'N';
  u.ProtocolLetter = static_cast<char>(r[kSysProtocol]);
  // The conferences the host let the caller into this call.
  std::string registered;
  for (int n = 1; n <= 9; ++n) {
    if (x.Joined[n] == -1 || x.CurrentConference == n) registered += static_cast<char>('0' + n);
  }
  registered.resize(9, ' ');
  u.Registered = registered;
  u.LastConference = '0';
  u.ConferenceFlag = 'N';
  u.LastScanDate = DayText(GetUint16(r, kSysLastScan), DateForm::kYymmdd);
  u.Security = GetUint32(r, kSysSecurity);
  u.TimesOn = static_cast<int16_t>(GetUint16(r, kSysTimesOn));
  u.Uploads = static_cast<int16_t>(GetUint16(r, kSysUploads));
  u.Downloads = static_cast<int16_t>(GetUint16(r, kSysDownloads));
  u.MinutesUsed = static_cast<int16_t>(std::min<uint32_t>(GetUint32(r, kSysMinutesUsed), 32767));
  u.ExpiryDate = DayText(GetUint16(r, kSysExpiry), DateForm::kMmddyy);
  u.DownloadedToday = GetUint32(r, kSysBytesToday);
}

// The count goes into the record at once, but the bytes wait in d.Call until UpdateUserRecord
// takes them over.
void CountDownload(Door& d, double bytes) {
  ++d.User.Downloads;
  d.Call.BytesToday += bytes;
}

void CountUpload(Door& d, double bytes) {
  ++d.User.Uploads;
  // A size of zero or less still counts as an upload but adds no bytes. UpdateUsersSys uses this
  // sum; the USERS path does not store it.
  if (bytes > 0) d.User.UploadedBytes += bytes;
}

void ReadUserRecord(Door& d) {
  const std::string sys = SysPathFor(d);
  if (d.Sys.Files->FileExists(sys) && ReadUsersSys(d, sys)) return;
  const std::string path = UsersPath(d);
  Error err;
  auto f = OpenRetry(d, path, FileKind::kRecords256, FileShare::kRead, FileOp::kRead, &err);
  if (!f) HostAccessStop(d, path, err.Dos);
  int64_t off = 0;
  if (!RecordOffset(d, &off) || !f->Seek(off, &err)) {
    FatalStop(d, "Could not locate caller's record in USERS file");
  }
  // Read under the record's lock, so a host half-way through writing it
  // is waited for.
  if (!LockWait(d, *f, path, off, kUserRecordSize, false, &err)) HostAccessStop(d, path, err.Dos);
  ReadWhole(d, *f, path, d.User.Raw, kUserRecordSize);
  f.reset();
  std::memcpy(d.User.ReadRaw, d.User.Raw, kUserRecordSize);
  DecodeUserRecord(d.User);
}

// Changes memory only, so WriteUserRecord must follow. With logged_off set, a USERS record gains
// one call per run, so run it once per logoff.
void UpdateUserRecord(Door& d, bool logged_off) {
  // The host keeps its own logon date, time, minutes and count of calls
  // for a caller it described in USERS.SYS.
  if (d.User.Source == UserSource::kUsersSys) {
    UpdateUsersSys(d);
    return;
  }
  UserRecord& u = d.User;
  uint8_t* r = u.Raw;
  u.DownloadedToday = d.Call.BytesToday;
  RealToMbfDouble(u.DownloadedToday, r + kDownloadedToday);
  if (!d.Call.NewScanDate.empty()) {
    u.LastScanDate = d.Call.NewScanDate;
    PutText(r, kLastScanDate, 6, u.LastScanDate);
  }
  // Changed during the call by transfers, joins and the sysop's lock-out.
  PutInt16(r, kSecurity, static_cast<int16_t>(u.Security));
  PutInt16(r, kUploads, u.Uploads);
  PutInt16(r, kDownloads, u.Downloads);
  r[kLastConference] = static_cast<uint8_t>(u.LastConference);
  r[kConferenceFlag] = static_cast<uint8_t>(u.ConferenceFlag);
  if (!logged_off) return;  // PCBoard keeps the logon date, time and minutes itself

  u.LastDate = d.Call.Today;
  u.LastTime = d.Exchange.LogonTimeText;
  // Time used is rounded, while credit loses its part minutes. 600 seconds used and 120 of credit
  // charge 10 - 2 = 8; with 5 minutes from earlier the field becomes 13.
  double used = std::round(SecondsSince(d, d.Exchange.LogonSeconds) / 60);
  double charged = used - std::trunc(d.Call.CreditSeconds / 60);
  if (charged < 0) charged = 1;  // credit beyond the time used still costs a minute
  // A logon time from a damaged PCBOARD.SYS must not overflow the sum; the
  // 16-bit field wraps like the counters PCBoard keeps.
  if (!(charged < 1e6)) charged = 1e6;
  u.MinutesUsed = Wrap16(d.Call.MinutesEarlier + static_cast<int64_t>(charged));
  u.TimesOn = Wrap16(int64_t{u.TimesOn} + 1);
  PutText(r, kLastDate, 8, u.LastDate);
  PutText(r, kLastTime, 5, u.LastTime);
  PutInt16(r, kMinutesUsed, u.MinutesUsed);
  PutInt16(r, kTimesOn, u.TimesOn);
}

void WriteUserRecord(Door& d) {
  if (d.User.Source == UserSource::kUsersSys) {
    WriteUsersSys(d);
    return;
  }
  const std::string path = UsersPath(d);
  Error err;
  auto f = OpenRetry(d, path, FileKind::kRecords256, FileShare::kWrite, FileOp::kRead, &err);
  if (!f) HostAccessStop(d, path, err.Dos);
  int64_t off = 0;
  if (!RecordOffset(d, &off)) FatalStop(d, "Could not locate caller's record in USERS file");
  // Read, change and write under one lock on the record.
  if (!LockWait(d, *f, path, off, kUserRecordSize, true, &err)) HostAccessStop(d, path, err.Dos);
  if (!f->Seek(off, &err)) HostIoStop(d, "seek in", path, err.Dos);
  UserRecord& u = d.User;
  uint8_t now[kUserRecordSize];
  ReadWhole(d, *f, path, now, kUserRecordSize);
  MergeDoorChanges(u.ReadRaw, u.Raw, now);
  if (!f->Seek(off, &err)) HostIoStop(d, "seek in", path, err.Dos);
  WriteWhole(d, *f, path, now, kUserRecordSize);
  std::memcpy(u.Raw, now, kUserRecordSize);
  std::memcpy(u.ReadRaw, now, kUserRecordSize);
}

}  // namespace pelko
