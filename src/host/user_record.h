// The caller's 256-byte USERS record, carried whole: the door names the
// fields it uses and writes every other byte back as it was read.
#pragma once

#include <cstdint>
#include <string>

namespace pelko {

struct Door;

constexpr int kUserRecordSize = 256;

struct UserRecord {
  uint8_t Raw[kUserRecordSize] = {};
  int16_t Security = 0;        // offset 119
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
};

/// Reads record UserRecordNumber of Board.MainDir + Board.UsersName and
/// decodes it; every failure ends the door.
void ReadUserRecord(Door& d);
/// Fills the named fields from Raw; texts keep their full width.
void DecodeUserRecord(UserRecord& u);
/// Puts the call's changes into Raw: bytes downloaded today always, the new
/// scan date when a scan chose one, the counters the call changed, and,
/// when the caller logged off in the door, the last date and time on, the
/// minutes used today and one more call.
void UpdateUserRecord(Door& d, bool logged_off);
/// Writes Raw in place at the caller's record; never truncates the file.
void WriteUserRecord(Door& d);

}  // namespace pelko
