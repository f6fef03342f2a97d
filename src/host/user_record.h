// The caller's record: PCBoard's 256-byte USERS record, carried whole, or
// the USERS.SYS a later host writes beside PCBOARD.SYS. The door names the
// fields it uses and writes every other byte back as it was read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"

namespace pelko {

struct Door;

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
/// the same year a century back); 0 when it is not a date. A day its
/// month lacks in that year (29 February 2000, as 1900) is written as the
/// month's last, so the date reads back the same or one day early.
uint16_t YymmddToDayNumber(const std::string& yymmdd);

}  // namespace pelko
