// The caller's record: PCBoard's 256-byte USERS record, carried whole, or
// the USERS.SYS a later host writes beside PCBOARD.SYS. The door names the
// fields it uses and writes every other byte back as it was read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelko {

struct Door;
struct ExchangeRecord;

constexpr int kUserRecordSize = 256;
/// USERS.SYS: a 36-byte header and the fixed record up to the total bytes
/// uploaded; anything after (bit fields, a third party's record) is carried.
constexpr int kUsersSysMinSize = 236;
constexpr int kUsersSysMaxSize = 65536;

enum class UserSource { kUsers, kUsersSys };

struct UserRecord {
  uint8_t Raw[kUserRecordSize] = {};
  // The record as read, to merge the door's changes into the file's at the write-back.
  uint8_t ReadRaw[kUserRecordSize] = {};
  int32_t Security = 0;        // offset 119
  char ExpertFlag = 'N';       // offset 100: "N" is off, anything else on
  std::string LastDate;        // offset 87, MM-DD-YY
  std::string LastTime;        // offset 95, HH:MM
  int16_t MinutesUsed = 0;     // offset 149, on the last date on
  int16_t TimesOn = 0;         // offset 121
  std::string LastScanDate;    // offset 113, yymmdd
  double DownloadedToday = 0;  // offset 169, bytes downloaded on the last date on
  int16_t Uploads = 0;         // offset 145
  int16_t Downloads = 0;       // offset 147
  std::string City;            // offset 25, 24 characters
  std::string DataPhone;       // offset 61, 13
  std::string VoicePhone;      // offset 74, 13
  std::string Registered;      // offset 102, 9: a digit per conference registered in
  char LastConference = '0';   // offset 111, "0" for the main board
  char ConferenceFlag = 'N';   // offset 112, "Y" or "N"
  std::string ExpiryDate;      // offset 152, 6
  double UploadedBytes = 0;    // bytes uploaded during this call
  UserSource Source = UserSource::kUsers;
  std::string SysPath;            // USERS.SYS, when it is the source
  std::vector<uint8_t> SysImage;  // USERS.SYS as read; the exit's changes go in here
  bool SysChanged = false;        // SysImage differs from the file
};

/// Reads the caller's record: USERS.SYS when it lies beside PCBOARD.SYS
/// (any case) and names the caller's record number, else record
/// UserRecordNumber of Board.MainDir + Board.UsersName. Every failure ends
/// the door.
void ReadUserRecord(Door& d);
/// Fills the named fields from a USERS.SYS image (at least kUsersSysMinSize
/// bytes) in the design's widths: NUL-padded texts become blank-padded, day
/// numbers dates. Registrations come from the conferences the host let the
/// caller join this call (x), since USERS.SYS's fixed record has none.
void DecodeUsersSys(UserRecord& u, const std::vector<uint8_t>& image, const ExchangeRecord& x);
/// Fills the named fields from Raw; texts keep their full width.
void DecodeUserRecord(UserRecord& u);
/// Puts the call's changes into Raw: bytes downloaded today always, the new
/// scan date when a scan chose one, the counters the call changed, and,
/// when the caller logged off in the door, the last date and time on, the
/// minutes used today and one more call.
void UpdateUserRecord(Door& d, bool logged_off);
/// Writes Raw in place at the caller's record; never truncates the file.
/// USERS.SYS is written in place, whole, only when the call changed it.
void WriteUserRecord(Door& d);

/// A file sent to the caller: one more download, its bytes on today's.
void CountDownload(Door& d, double bytes);
/// A file received from the caller: one more upload, its bytes counted.
void CountUpload(Door& d, double bytes);

/// PCBoard day numbers: 1 is 1 January 1900, 0 never. False for 0; the
/// year of a number before 1979 is taken as the same year a century on.
bool DayNumberToDate(uint16_t day, int* year, int* month, int* mday);
/// A yymmdd date as a day number (yy before 79 is of the 2000s, written as
/// the same year a century back); 0 when it is not a date.
uint16_t YymmddToDayNumber(const std::string& yymmdd);

}  // namespace pelko
