// PCBOARD.SYS in memory: the raw 128-byte image, rewritten in place at exit,
// and the fields the door decodes from it.
#pragma once

#include <cstdint>
#include <string>

namespace pelko {

struct Door;

constexpr int kExchangeRecordSize = 128;

struct ExchangeRecord {
  uint8_t Raw[kExchangeRecordSize] = {};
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
  bool EightBit = true;  // the graphics field is not "7E"
  std::string Password;  // 12 characters as they stand
  int16_t UserRecordNumber = 0;
  double LogonSeconds = 0;  // seconds after midnight
  double SecondsAllowed = 0;
  std::string LogonTimeText;  // HH:MM
  int16_t CurrentConference = 0;
  int16_t Joined[10] = {};  // 1..9 used; -1 = joined
  double AllowanceBytes = 0;
  bool ErrorCorrected = false;
};

/// Reads the record from Config.ExchangeFilePath and decodes it; every
/// failure ends the door.
void ReadExchangeFile(Door& d);
/// Fills the decoded fields from Raw. False when the speed field is blank
/// (PCBoard left the file empty); the other fields are filled all the same.
bool DecodeExchangeRecord(ExchangeRecord& x);
/// Puts the decoded fields back into Raw. A caller logged off in the door
/// leaves only the flags and the sysop flag, everything after them blank.
/// credit_seconds is the time given back in the door, added to the
/// record's credit minutes.
void UpdateExchangeRecord(ExchangeRecord& x, bool logged_off, double credit_seconds);
void UpdateExchangeRecord(Door& d, bool logged_off);
/// Writes Raw over the start of the existing file; never creates or
/// truncates it.
void WriteExchangeFile(Door& d);

}  // namespace pelko
