// The call a BBS package's drop file (DOOR32.SYS or DOOR.SYS) hands the
// door, and what the command line says about it: carried in the Door.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelko {

enum class DropKind { kNone, kDoor32, kDoorSys };

/// How the caller's line reaches the door.
enum class DropLine {
  kLocal,   // no line: the sysop's console is the caller's
  kSerial,  // a serial port: DOOR.SYS's COM port, or DOOR32.SYS's descriptor or device
  kTelnet,  // an inherited socket on which the BBS has already negotiated telnet
};

/// The call a drop file describes, every number range-checked and every
/// text freed of control bytes.
struct DropCall {
  DropKind Kind = DropKind::kNone;
  std::vector<std::string> Lines;  // as read, without their ends
  std::vector<std::string> Ends;   // each line's own end: "\r\n", "\n" or "" for the last
  DropLine Line = DropLine::kLocal;
  int ComPort = 0;           // DOOR.SYS: the n of COMn:, 0 local
  int Handle = -1;           // DOOR32.SYS: the inherited descriptor, -1 none
  std::string Device;        // DOOR32.SYS: a device path given instead of a descriptor
  uint32_t Speed = 0;        // the caller's speed
  uint32_t PortSpeed = 0;    // DOOR.SYS: the DTE speed (0: not given)
  int32_t RecordNumber = 0;  // in the BBS's own user base
  std::string RealName;
  std::string Alias;  // empty when the file gives none
  std::string City;
  std::string HomePhone;
  std::string DataPhone;
  int32_t Security = 0;
  int32_t SecondsLeft = 0;
  bool GraphicsOn = false;
  bool EightBit = true;  // false for DOOR.SYS's "7E"
  bool DisplayOn = true;
  bool PrinterOn = false;
  bool PageBellOn = false;
  bool CallerAlarmOn = false;
  int PageLength = 23;
  bool Expert = false;
  bool ErrorCorrected = false;
  std::string Registered;  // DOOR.SYS: conferences 1 to 9 as digits
  int32_t Conference = 0;
  char ProtocolLetter = 0;  // DOOR.SYS: the caller's default protocol, 0 when none
  int32_t Uploads = 0;
  int32_t Downloads = 0;
  int64_t KilobytesToday = 0;
  int64_t KilobyteLimit = -1;  // -1: the file sets no daily limit
  int Node = 0;
};

/// What the command line says about the call's host files, and the drop
/// file's call once read.
struct DropSetup {
  DropKind Kind = DropKind::kNone;
  std::string Path;        // the drop file, %N not yet replaced
  int Node = 0;            // --node or PELKO_NODE; 0 when neither says
  std::string DszLog;      // --dszlog, else DSZLOG
  std::string TempName;    // --temp, else the configuration's
  std::string CallerFile;  // --callers, else PELKO.USR in the board's main directory
  bool ByAlias = false;    // --find-by alias
  bool LogoffStatus = false;
  DropCall Call;
};

}  // namespace pelko
