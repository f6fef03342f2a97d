// The door's own state of the current call: what the door decides and
// tracks, as opposed to what PCBoard's files supply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

struct CallState {
  uint16_t PortRate = 0;
  bool ExpertMode = false;
  bool WatchdogTripped = false;
  bool LoggedOff = false;
  bool HangUpRequested = false;
  bool LockOutRequested = false;
  bool ChatRequested = false;
  bool ShellRequested = false;
  bool PageActive = false;
  // Seconds since midnight when the door began waiting; empty while it is
  // not waiting (a wait may well begin in the first second of the day).
  std::optional<double> WaitStart;
  int16_t LineCount = 0;
  int16_t StatusPage = 1;
  std::string StatusText[4];
  char ProtocolLetter = 'Z';
  std::string ProtocolName = "ZModem";
  bool BatchDownloadAllowed = false;
  bool BatchUploadAllowed = false;
  int16_t DszCommandLength = 0;
  std::string Today;  // MM-DD-YY
  int16_t MinutesEarlier = 0;
  double CreditSeconds = 0;
  double BytesToday = 0;
  std::string NewScanDate;
  bool TempArcReady = false;
  bool TempArcZip = false;  // the temporary archive made last is the ZIP
};

}  // namespace pelko
