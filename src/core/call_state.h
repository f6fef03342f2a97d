// The door's own state of the current call: what the door decides and
// tracks, as opposed to what PCBoard's files supply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/cp437.h"

namespace pelko {

/// The character set the caller's terminal shows: the PC's own, or UTF-8,
/// into which the door's text is translated on its way out (and the
/// caller's typing back on its way in).
enum class CallerCharset { kCp437, kUtf8 };

/// The caller's transfer protocol: one choice, shown by its name and
/// written to the caller log and the transfer record by its letter.
enum class TransferProtocol { kZmodem, kYmodem, kYmodemG };
inline char ProtocolLetter(TransferProtocol p) {
  return p == TransferProtocol::kYmodem ? 'B' : p == TransferProtocol::kYmodemG ? 'G' : 'Z';
}
inline std::string ProtocolName(TransferProtocol p) {
  return p == TransferProtocol::kYmodem    ? "YModem"
         : p == TransferProtocol::kYmodemG ? "YModem-G"
                                           : "ZModem";
}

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
  TransferProtocol Protocol = TransferProtocol::kZmodem;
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
  CallerCharset Charset = CallerCharset::kCp437;
  // Set by an explicit setting (PELKO_CHARSET, a drop file): what the
  // caller's terminal type suggests then no longer changes Charset.
  bool CharsetFixed = false;
  // The caller's screen length in lines; 0 while unknown.
  int16_t ScreenRows = 0;
  // What a telnet client told of its terminal has been taken.
  bool CallerTerminalTaken = false;
  Utf8Decoder TypedUtf8;  // the caller's typing, for a UTF-8 caller
};

}  // namespace pelko
