// The PCBoard records a door run carries: the PCBOARD.DAT items, the
// current conference's CNAMES entry, PCBOARD.SYS and the caller's USERS
// record. The reading and writing of each lives with the host files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelko {

/// The PCBOARD.DAT items the door uses, read once at start-up.
struct BoardConfig {
  std::string SysopName;                 // item 2
  std::string CallerLogName = "CALLER";  // item 18
  std::string CallerLogDir;              // item 19, MainDir when empty
  std::string UsersName;                 // item 22
  std::string CnamesName;                // item 23
  std::string FsecName;                  // item 24
  std::string TransferLogPath;           // item 33, empty means none
  std::string UploadDir;                 // item 34
  std::string DirFilesDir;               // item 35
  std::string MainDir;                   // item 36
  std::string PublicUploadDirDir;        // item 38
  std::string DownloadPaths;             // item 40
  int16_t ComPortNumber = 0;             // item 44, 1..4, else 0
  uint16_t LockedSpeed = 0;              // item 45
  int16_t DownloadSecurity = 0;          // item 52
  int16_t UploadSecurity = 0;            // item 69
  int16_t ConferenceCount = 0;           // item 80
  int16_t DirCount = 0;                  // item 81
  bool UploadsPrivate = false;           // item 83
  bool NoGraphics = false;               // item 86
  bool Network = false;                  // item 94
  std::string NodeNumber;                // item 95
  int16_t PrinterPort = 1;               // item 109, 1..3, else 1
};

/// The current conference's CNAMES entry ("Main Board" values for
/// conference 0).
struct ConferenceEntry {
  char ConfLetter = 'X';                // prefixes the conference's DIR file names
  std::string ConfName = "Main Board";  // item 1 + " Conference", 19 characters
  std::string ConfDownloadPaths;        // searched after the board's own
  int16_t ConfDirCount = 0;
  bool ConfUploadsPrivate = false;
  bool ConfRegisteredFlag = false;  // copied to the caller's ConferenceFlag on join
  std::string ConfUploadDir;        // with its trailing separator
  std::string ConfDirFilesDir;      // with its trailing separator
  bool ConfKeepUploads = false;
};

// PCBOARD.SYS in memory, in PCBoard 14's layout or the later one: the raw
// 128-byte image and any bytes after it, rewritten in place at exit, and
// the fields the door decodes from it.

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
  bool EightBit = true;  // the graphics field is not "7E" (later layout: '7')
  std::string Password;  // 12 characters as they stand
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
  bool UploadsStopped = false;   // the later layout's "stop uploads" flag
};

// The caller's record: PCBoard's 256-byte USERS record, carried whole, or
// the USERS.SYS a later host writes beside PCBOARD.SYS. The door names the
// fields it uses and writes every other byte back as it was read.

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
  int64_t Security = 0;        // offset 119; USERS.SYS holds 32 unsigned bits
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
  // USERS.SYS only: the host's letter for the caller's protocol, 0 when the
  // record keeps none; the protocol command sets it to the caller's choice.
  char ProtocolLetter = 0;
  double UploadedBytes = 0;  // bytes uploaded during this call
  UserSource Source = UserSource::kUsers;
  std::string SysPath;            // USERS.SYS, when it is the source
  std::vector<uint8_t> SysImage;  // USERS.SYS as read; the exit's changes go in here
  bool SysChanged = false;        // SysImage differs from the file
};

}  // namespace pelko
