// PCBOARD.SYS in memory, in PCBoard 14's layout or the later one: the raw
// 128-byte image and any bytes after it, rewritten in place at exit, and the
// fields the door decodes from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"

namespace pelko {

struct Door;

/// Reads the record from Config.ExchangeFilePath and decodes it; every
/// failure ends the door.
void ReadExchangeFile(Door& d);
/// Which layout Raw and Extension hold: the later one when a "-1"/" 0" flag
/// stands at 9 and a number or "Local" in the five characters at 18; PCBoard's
/// own when a number or "Loca" stands in the four at 10; otherwise the later
/// one for a file longer than 128 bytes.
ExchangeLayout DetectExchangeLayout(const ExchangeRecord& x);
/// What a PCBOARD.SYS holds: a call, the blank record a logoff leaves (the
/// four flags, the sysop flag, then blanks to byte 128), or neither layout.
enum class ExchangeContent { kCall, kLoggedOff, kUnknown };
ExchangeContent ClassifyExchangeRecord(const ExchangeRecord& x);
/// Sets Layout and fills the decoded fields from Raw (and Extension). False
/// when the speed field is blank (the host left the file empty); the other
/// fields are filled all the same. In the later layout SecondsAllowed is the
/// host's minutes remaining; ReadExchangeFile adds the time already gone.
bool DecodeExchangeRecord(ExchangeRecord& x);
/// The later layout marks conferences 0 to 39 as joined, one bit each.
constexpr int kHostJoinedConferences = 40;
/// The later layout's word on conference n: true when the host marked it
/// joined for this call or started the door in it.
/// Reads the record as the host wrote it; false in PCBoard's own layout.
bool HostAdmitsConference(const ExchangeRecord& x, int32_t n);
/// Puts the decoded fields back into Raw, in the layout read. A caller
/// logged off in the door leaves only the flags and the sysop flag,
/// everything after them blank up to byte 128. In the later layout only the
/// fields the door changed are written, each in that layout's encoding.
/// credit_seconds is the time given back in the door, added to the
/// record's credit minutes.
void UpdateExchangeRecord(ExchangeRecord& x, bool logged_off, double credit_seconds);
void UpdateExchangeRecord(Door& d, bool logged_off);
/// Writes Raw (and Extension) over the start of the existing file; never
/// creates or truncates it.
void WriteExchangeFile(Door& d);

}  // namespace pelko
