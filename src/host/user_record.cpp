// Reading, updating and writing back the caller's USERS record.
#include "host/user_record.h"

#include <cmath>

#include "common/mbf.h"
#include "common/open_retry.h"
#include "console/clock.h"
#include "core/door.h"
#include "core/fatal.h"
#include "host/host_io.h"
#include "host/record_fields.h"

namespace pelko {

namespace {

constexpr size_t kCity = 25, kDataPhone = 61, kVoicePhone = 74, kLastDate = 87, kLastTime = 95;
constexpr size_t kExpert = 100, kRegistered = 102, kLastConference = 111, kConferenceFlag = 112;
constexpr size_t kLastScanDate = 113, kSecurity = 119, kTimesOn = 121, kUploads = 145;
constexpr size_t kDownloads = 147, kMinutesUsed = 149, kExpiryDate = 152, kDownloadedToday = 169;

const char kFileName[] = "users";

std::string UsersPath(Door& d) {
  return d.Board.MainDir + d.Board.UsersName;
}

// Byte offset of the caller's record; false for a number below 1, which
// no seek can reach.
bool RecordOffset(Door& d, int64_t* off) {
  if (d.Exchange.UserRecordNumber < 1) return false;
  *off = (static_cast<int64_t>(d.Exchange.UserRecordNumber) - 1) * kUserRecordSize;
  return true;
}

int16_t Wrap16(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

}  // namespace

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

void ReadUserRecord(Door& d) {
  auto f = OpenRetry(d, UsersPath(d), FileKind::kRecords256, FileShare::kRead, FileOp::kRead);
  if (!f) FatalStop(d, std::string("Could not access file ") + "(" + kFileName + ")");
  int64_t off = 0;
  int err = 0;
  if (!RecordOffset(d, &off) || !f->Seek(off, &err)) {
    FatalStop(d, "Could not locate caller's record in USERS file");
  }
  ReadWhole(d, *f, kFileName, d.User.Raw, kUserRecordSize);
  f.reset();
  DecodeUserRecord(d.User);
}

void UpdateUserRecord(Door& d, bool logged_off) {
  UserRecord& u = d.User;
  uint8_t* r = u.Raw;
  u.DownloadedToday = d.Call.BytesToday;
  RealToMbfDouble(u.DownloadedToday, r + kDownloadedToday);
  if (!d.Call.NewScanDate.empty()) {
    u.LastScanDate = d.Call.NewScanDate;
    PutText(r, kLastScanDate, 6, u.LastScanDate);
  }
  // Changed during the call by transfers, joins and the sysop's lock-out.
  PutInt16(r, kSecurity, u.Security);
  PutInt16(r, kUploads, u.Uploads);
  PutInt16(r, kDownloads, u.Downloads);
  r[kLastConference] = static_cast<uint8_t>(u.LastConference);
  r[kConferenceFlag] = static_cast<uint8_t>(u.ConferenceFlag);
  if (!logged_off) return;  // PCBoard keeps the logon date, time and minutes itself

  u.LastDate = d.Call.Today;
  u.LastTime = d.Exchange.LogonTimeText;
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
  auto f = OpenRetry(d, UsersPath(d), FileKind::kRecords256, FileShare::kWrite, FileOp::kRead);
  if (!f) FatalStop(d, std::string("Could not access file ") + "(" + kFileName + ")");
  int64_t off = 0;
  int err = 0;
  if (!RecordOffset(d, &off)) FatalStop(d, "Could not locate caller's record in USERS file");
  if (!f->Seek(off, &err)) HostIoStop(d, "seek in", kFileName, err);
  WriteWhole(d, *f, kFileName, d.User.Raw, kUserRecordSize);
}

}  // namespace pelko
