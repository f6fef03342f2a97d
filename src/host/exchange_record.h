// PCBOARD.SYS in memory, in PCBoard 14's layout or the later one: the raw
// 128-byte image and any bytes after it, rewritten in place at exit, and the
// fields the door decodes from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelko {

struct Door;

constexpr int kExchangeRecordSize = 128;
/// The most of a longer file the door reads and writes back; bytes beyond
/// it are never touched.
constexpr int kExchangeFileMax = 4096;

/// PCBoard 14's own 128-byte layout, or the later one today's hosts write
/// (five-character speeds, times in minutes, conferences as bits, and an
/// extension after the 128 bytes).
enum class ExchangeLayout { kDesign, kLater };

struct ExchangeRecord {
  uint8_t Raw[kExchangeRecordSize] = {};
  std::vector<uint8_t> Extension;  // the bytes after the 128, carried as read
  ExchangeLayout Layout = ExchangeLayout::kDesign;
  bool DisplayOn = true;
  bool PrinterOn = false;
  bool PageBellOn = false;
  bool CallerAlarmOn = false;
  std::string SysopFlag = "  ";  // "N ", "X " or "  "
  uint16_t ConnectSpeed = 0;     // 0 for a local call
  bool LocalMode = true;         // the speed text is not a number
  std::string FullName;          // trimmed
  std::string FirstName;         // trimmed
  bool GraphicsOn = false;
  bool EightBit = true;         // the graphics field is not "7E" (later layout: '7')
  bool UploadsStopped = false;  // the later layout's "stop uploads" flag
  std::string Password;         // 12 characters as they stand
  int32_t UserRecordNumber = 0;
  double LogonSeconds = 0;  // seconds after midnight
  double SecondsAllowed = 0;
  std::string LogonTimeText;      // HH:MM
  int32_t CurrentConference = 0;  // 0..65535 in the later layout
  int16_t Joined[10] = {};        // 1..9 used; -1 = joined
  double AllowanceBytes = 0;
  bool ErrorCorrected = false;
  double StartSecondsAllowed = 0;  // SecondsAllowed at start, so the door's change shows
  // The later layout only.
  int32_t NodeNumber = 0;        // the host's node; 0 when the file names none
  int16_t MinutesEarlier = 0;    // minutes the caller used today before this call
  int16_t MinutesRemaining = 0;  // as the host computed them when it started the door
};

/// Reads the record from Config.ExchangeFilePath and decodes it; every
/// failure ends the door.
void ReadExchangeFile(Door& d);
/// Which layout Raw and Extension hold: the later one when a "-1"/" 0" flag
/// stands at 9 and a number or "Local" in the five characters at 18; PCBoard's
/// own when a number or "Loca" stands in the four at 10; otherwise the later
/// one for a file longer than 128 bytes.
ExchangeLayout DetectExchangeLayout(const ExchangeRecord& x);
/// Sets Layout and fills the decoded fields from Raw (and Extension). False
/// when the speed field is blank (the host left the file empty); the other
/// fields are filled all the same. In the later layout SecondsAllowed is the
/// host's minutes remaining; ReadExchangeFile adds the time already gone.
bool DecodeExchangeRecord(ExchangeRecord& x);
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
