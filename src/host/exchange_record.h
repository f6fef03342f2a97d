// PCBOARD.SYS in memory: the raw 128-byte image, rewritten in place at exit,
// and the fields the door decodes from it.
#pragma once

#include <cstdint>
#include <string>

namespace pelko {

struct ExchangeRecord {
  uint8_t Raw[128] = {};
  bool DisplayOn = true;
  bool PrinterOn = false;
  bool PageBellOn = false;
  bool CallerAlarmOn = false;
  std::string SysopFlag = "  ";
  uint16_t ConnectSpeed = 0;
  bool LocalMode = true;
  std::string FullName;
  std::string FirstName;
  bool GraphicsOn = false;
  bool EightBit = true;
  std::string Password;
  int16_t UserRecordNumber = 0;
  double LogonSeconds = 0;
  double SecondsAllowed = 0;
  std::string LogonTimeText;
  int16_t CurrentConference = 0;
  int16_t Joined[10] = {};  // 1..9 used
  double AllowanceBytes = 0;
  bool ErrorCorrected = false;
};

}  // namespace pelko
