// The host part of the sample board: PCBoard's own files about the board,
// the call and the callers, and the door's configuration and display files.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board_parts.h"
#include "common/mbf.h"
#include "common/text.h"

namespace boardmaker {

namespace fs = std::filesystem;

namespace {

// Where each file lives, below the board's root. Directories are lower-case
// on disk; the door names them in upper case and finds them all the same.
constexpr const char* kMainDir = "pcb/main";      // PCBOARD.DAT, .SYS, USERS, logs
constexpr const char* kGenDir = "pcb/gen";        // PCBoard's display files
constexpr const char* kUploadDir = "pcb/upload";  // new uploads
constexpr const char* kDirFilesDir = "pcb/dir";   // DIR files (file-areas part)
constexpr const char* kFilesDir = "pcb/files";    // download directory
constexpr const char* kDoorDir = "pelko";         // the door's configuration and texts
constexpr const char* kWorkDir = "pelko/work";    // the temporary ARC

bool IsDrive(const std::string& door_root) {
  return door_root.size() == 2 && door_root[1] == ':';
}

// A directory as PCBOARD.DAT names it, with its trailing separator.
std::string DoorDir(const BoardRoot& root, const std::string& sub) {
  std::string s = root.Door + "/" + pelko::UpperCase(sub) + "/";
  if (IsDrive(root.Door)) {
    for (char& c : s) {
      if (c == '/') c = '\\';
    }
  }
  return s;
}

std::string DoorFile(const BoardRoot& root, const std::string& sub, const std::string& name) {
  return DoorDir(root, sub) + name;
}

// A file as the door's configuration file names it: its Linux path as it is
// on disk.
std::string ConfigFile(const BoardRoot& root, const std::string& sub, const std::string& name) {
  return root.Config + "/" + sub + "/" + name;
}

bool WriteBytes(const fs::path& p, const std::string& bytes, pelko::Error* err) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    *err = pelko::TextError("cannot write " + p.string());
    return false;
  }
  return true;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Blank-padded fixed-width texts and little-endian integers in a record.
void PutText(std::string& rec, size_t off, size_t len, const std::string& s) {
  for (size_t i = 0; i < len; ++i) rec[off + i] = i < s.size() ? s[i] : ' ';
}
void PutInt16(std::string& rec, size_t off, int v) {
  auto u = static_cast<uint16_t>(v);
  rec[off] = static_cast<char>(u & 0xFF);
  rec[off + 1] = static_cast<char>(u >> 8);
}
void PutMbfSingle(std::string& rec, size_t off, double v) {
  uint8_t b[4];
  pelko::RealToMbfSingle(v, b);
  std::memcpy(&rec[off], b, 4);
}
void PutMbfDouble(std::string& rec, size_t off, double v) {
  uint8_t b[8];
  pelko::RealToMbfDouble(v, b);
  std::memcpy(&rec[off], b, 8);
}

std::string TwoDigits(int v) {
  return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10);
}

struct Clock {
  int Year, Month, Day, Hour, Minute, Second;
};

Clock Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The callers of the sample board; the door's caller is record 3, so the
// door must position to it rather than take the first record.
constexpr int kCallerRecord = 3;

struct SampleUser {
  const char* Name;
  const char* City;
  const char* Password;
  int Security;
  const char* Registered;
};

const SampleUser kUsers[] = {
    {"SYSOP", "BOARD ROOM", "SYSOPPW", 110, "123456789"},
    {"JANE DOE", "SPRINGFIELD, IL", "JANEPW", 10, "1"},
    {"FIRST CALLER", "ANYTOWN, USA", "SECRET", 20, "12"},
    {"LOCKED OUT", "NOWHERE", "LOCKEDPW", 0, ""},
    {"OTHER CALLER", "SHELBYVILLE, IL", "OTHERPW", 20, "2"},
};

std::string UserRecordBytes(const SampleUser& u, bool caller, const CallOptions& call,
                            const Clock& now) {
  std::string rec(256, ' ');
  PutText(rec, 0, 25, u.Name);
  PutText(rec, 25, 24, u.City);
  PutText(rec, 49, 12, u.Password);
  PutText(rec, 61, 13, "555-555-0100");  // data phone
  PutText(rec, 74, 13, "555-555-0199");  // voice phone
  bool on_today = caller && call.MinutesEarlier > 0;
  std::string today = TwoDigits(now.Month) + "-" + TwoDigits(now.Day) + "-" + TwoDigits(now.Year);
  PutText(rec, 87, 8, on_today ? today : "03-19-88");  // last date on
  PutText(rec, 95, 5, "21:30");                        // last time on
  rec[100] = caller && call.Expert ? 'Y' : 'N';        // expert mode
  rec[101] = 'Z';                                      // protocol
  PutText(rec, 102, 9, u.Registered);
  rec[111] = '0';                  // last conference: the main board
  rec[112] = 'N';                  // conference flag
  PutText(rec, 113, 6, "880319");  // last new-files scan, yymmdd
  PutInt16(rec, 119, caller ? call.Security : u.Security);
  PutInt16(rec, 121, 41);                                   // times on
  PutInt16(rec, 145, 3);                                    // uploads
  PutInt16(rec, 147, 17);                                   // downloads
  PutInt16(rec, 149, on_today ? call.MinutesEarlier : 25);  // minutes used on the last date
  PutText(rec, 152, 6, "123199");                           // registration expiry
  PutMbfDouble(rec, 169, on_today ? 51200 : 0);             // bytes downloaded on the last date
  // Not read by the door; carried through unchanged.
  PutText(rec, 185, 30, "Sample board caller");
  return rec;
}

std::string ExchangeBytes(const CallOptions& call, const Clock& now) {
  std::string rec(128, ' ');
  PutText(rec, 0, 2, "-1");  // local display on
  PutText(rec, 2, 2, " 0");  // printer off
  PutText(rec, 4, 2, " 0");  // page bell off
  PutText(rec, 6, 2, "-1");  // caller alarm on
  PutText(rec, 8, 2, "  ");  // no sysop next-call action
  if (call.Remote) {
    // Four characters: 19200 becomes 1920.
    std::string speed = std::to_string(call.Speed);
    PutText(rec, 10, 4, speed.substr(0, 4));
  } else {
    PutText(rec, 10, 4, "Loca");
  }
  PutText(rec, 14, 27, "FIRST CALLER");
  PutText(rec, 41, 15, "FIRST");
  PutText(rec, 56, 2, call.Graphics == "on" ? "-1" : call.Graphics == "7e" ? "7E" : " 0");
  PutText(rec, 58, 12, kUsers[kCallerRecord - 1].Password);
  PutInt16(rec, 70, kCallerRecord);
  int h = call.LogonHour >= 0 ? call.LogonHour : now.Hour;
  int m = call.LogonHour >= 0 ? call.LogonMinute : now.Minute;
  int s = call.LogonHour >= 0 ? call.LogonSecond : now.Second;
  PutMbfSingle(rec, 72, h * 3600.0 + m * 60 + s);
  PutMbfSingle(rec, 76, call.MinutesAllowed * 60.0);
  PutMbfSingle(rec, 80, call.MinutesAllowed * 60.0);  // PCBoard's own; not read by the door
  PutText(rec, 84, 5, TwoDigits(h) + ":" + TwoDigits(m));
  PutInt16(rec, 89, 0);                                      // the main board
  for (int i = 0; i < 9; ++i) PutInt16(rec, 91 + 2 * i, 0);  // no conference joined
  PutInt16(rec, 109, 0);
  PutMbfDouble(rec, 111, call.AllowanceKb);
  PutInt16(rec, 119, 0);  // credit minutes
  PutText(rec, 121, 4, "    ");
  PutText(rec, 125, 2, call.Remote && call.Reliable ? "-1" : " 0");
  return rec;
}

// Little-endian unsigned numbers of the later layout and USERS.SYS.
void PutUint(std::string& rec, size_t off, size_t len, uint64_t v) {
  for (size_t i = 0; i < len; ++i)
    rec[off + i] = i < 8 ? static_cast<char>((v >> (8 * i)) & 0xFF) : 0;
}

// A PCBoard day number: 1 is 1 January 1900; the years 2000 to 2078 are
// written as 1900 to 1978.
int DayNumber(int year, int month, int day) {
  if (year >= 2000) year -= 100;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  std::tm base{};
  base.tm_mday = 1;
  base.tm_hour = 12;
  const std::time_t t = timegm(&tm), t0 = timegm(&base);
  return static_cast<int>((t - t0) / 86400) + 1;
}

// PCBOARD.SYS as today's hosts write it: the 128 bytes and the extension.
std::string LaterExchangeBytes(const CallOptions& call, const Clock& now) {
  std::string rec(148, ' ');
  PutText(rec, 0, 2, "-1");  // local display on
  PutText(rec, 2, 2, " 0");  // printer off
  PutText(rec, 4, 2, " 0");  // page bell off
  PutText(rec, 6, 2, "-1");  // caller alarm on
  rec[8] = ' ';              // no sysop next-call action
  PutText(rec, 9, 2, call.Remote && call.Reliable ? "-1" : " 0");
  rec[11] = call.Graphics == "on" ? 'Y' : call.Graphics == "7e" ? '7' : 'N';
  rec[12] = 'A';  // available for node chat
  const std::string speed = call.Remote ? std::to_string(call.Speed) : "Local";
  PutText(rec, 13, 5, call.Remote ? speed : "38400");  // the port's speed
  PutText(rec, 18, 5, speed);
  PutUint(rec, 23, 2, kCallerRecord);
  PutText(rec, 25, 15, "FIRST");
  PutText(rec, 40, 12, kUsers[kCallerRecord - 1].Password);
  const int h = call.LogonHour >= 0 ? call.LogonHour : now.Hour;
  const int m = call.LogonHour >= 0 ? call.LogonMinute : now.Minute;
  PutInt16(rec, 52, h * 60 + m);
  PutInt16(rec, 54, -call.MinutesEarlier);
  PutText(rec, 56, 5, TwoDigits(h) + ":" + TwoDigits(m));
  PutInt16(rec, 61, call.MinutesAllowed + call.MinutesEarlier);  // minutes allowed today
  PutUint(rec, 63, 2, static_cast<uint64_t>(call.AllowanceKb));
  rec[65] = 0;                               // the main board
  PutUint(rec, 66, 5, 1);                    // joined: the main board
  PutUint(rec, 71, 5, 1);                    // scanned: the main board
  PutInt16(rec, 76, 0);                      // conference add-time
  PutInt16(rec, 78, 0);                      // credit minutes
  PutText(rec, 80, 4, "");                   // no language extension
  PutText(rec, 84, 25, "FIRST CALLER");      // full name
  PutInt16(rec, 109, call.MinutesAllowed);   // minutes remaining
  rec[111] = 1;                              // node 1
  PutText(rec, 112, 5, "04:00");             // the event
  PutText(rec, 117, 2, " 0");                // not active
  PutUint(rec, 119, 2, 0);                   // reserved
  PutUint(rec, 121, 4, 0);                   // memorized message
  rec[125] = call.Remote ? 1 : 0;            // COM1
  PutUint(rec, 126, 2, 0);                   // reserved
  rec[128] = call.Graphics == "on" ? 1 : 0;  // ANSI in use
  PutUint(rec, 129, 2, 1);                   // country code
  PutUint(rec, 131, 2, 437);                 // code page
  rec[133] = 'Y';
  rec[134] = 'N';
  PutUint(rec, 135, 13, 0);  // language, reserved, exit, stop uploads, conference 0 and so on
  PutUint(rec, 146, 2, 1);   // node 1
  return rec;
}

// USERS.SYS: the 36-byte header and the caller's fixed record.
std::string UsersSysBytes(const CallOptions& call, const Clock& now) {
  std::string rec(236, '\0');
  auto text = [&rec](size_t off, size_t len, const std::string& v) {
    for (size_t i = 0; i < len; ++i) rec[off + i] = i < v.size() ? v[i] : '\0';
  };
  const SampleUser& u = kUsers[kCallerRecord - 1];
  PutUint(rec, 0, 2, 1530);  // host version
  PutUint(rec, 2, 4, kCallerRecord);
  PutUint(rec, 6, 2, 200);   // the fixed record
  PutUint(rec, 8, 2, 0);     // no bit fields
  PutText(rec, 10, 15, "");  // no third-party record
  text(36, 26, u.Name);
  text(62, 25, u.City);
  text(87, 13, u.Password);
  text(100, 14, "555-555-0100");
  text(114, 14, "555-555-0199");
  const bool on_today = call.MinutesEarlier > 0;
  PutUint(rec, 128, 2,
          static_cast<uint64_t>(on_today ? DayNumber(now.Year, now.Month, now.Day)
                                         : DayNumber(1988, 3, 19)));
  rec[130] = call.Expert ? 1 : 0;
  rec[131] = 'Z';
  rec[132] = 0;
  PutUint(rec, 133, 2, static_cast<uint64_t>(DayNumber(1988, 3, 19)));  // last file scan
  PutUint(rec, 135, 4, static_cast<uint64_t>(call.Security));
  PutUint(rec, 139, 2, 41);  // times on
  rec[141] = 23;             // page length
  PutUint(rec, 142, 2, 3);   // uploads
  PutUint(rec, 144, 2, 17);  // downloads
  PutUint(rec, 146, 4, on_today ? 51200 : 0);
  text(150, 31, "Sample board caller");
  text(181, 31, "");
  PutUint(rec, 212, 4, on_today ? 51200 : 0);
  PutUint(rec, 216, 4, on_today ? static_cast<uint64_t>(call.MinutesEarlier) : 25);  // minutes used
  PutUint(rec, 220, 2, static_cast<uint64_t>(DayNumber(1999, 12, 31)));
  PutUint(rec, 222, 4, 10);       // security after expiry
  PutUint(rec, 226, 2, 0);        // last conference
  PutUint(rec, 228, 4, 1500000);  // bytes downloaded in all
  PutUint(rec, 232, 4, 250000);   // bytes uploaded in all
  return rec;
}

// PCBOARD.DAT: one item per line. The door reads the items marked with its
// field name; the rest hold plausible values of a PCBoard 14 board so that
// the numbering is that of a real file. The file goes on past item 109,
// because an item is only complete once the byte after its line end exists.
std::vector<std::string> BoardItems(const BoardRoot& root, const ItemOverrides& overrides) {
  std::vector<std::string> items(131);  // 1-based, items 1..130
  items[1] = "*** PCBoard Version 14.0 data file ***";
  items[2] = "SYSOP";  // SysopName
  items[3] = "";       // sysop password for local logins: none on the sample board
  items[4] = "-1";     // use real name
  items[5] = "-1";     // graphics at local logon
  for (int i = 6; i <= 17; ++i) items[i] = "110";  // sysop function security levels
  items[18] = "CALLER";                            // CallerLogName
  items[19] = DoorDir(root, kMainDir);             // CallerLogDir
  items[20] = DoorFile(root, kGenDir, "NEWS");
  items[21] = DoorFile(root, kGenDir, "WELCOME");
  items[22] = "USERS";   // UsersName
  items[23] = "CNAMES";  // CnamesName
  items[24] = "FSEC";    // FsecName
  items[25] = "UPSEC";
  items[26] = DoorFile(root, kGenDir, "NEWUSER");
  items[27] = DoorFile(root, kGenDir, "CLOSED");
  items[28] = DoorFile(root, kGenDir, "WARNING");
  items[29] = DoorFile(root, kGenDir, "EXPIRED");
  items[30] = DoorFile(root, kGenDir, "BLT");
  items[31] = DoorFile(root, kGenDir, "BRDM");
  items[32] = DoorFile(root, kGenDir, "INTRO");
  items[33] = DoorFile(root, kMainDir, "DOWNLOAD.TXT");  // TransferLogPath
  items[34] = DoorDir(root, kUploadDir);                 // UploadDir
  items[35] = DoorDir(root, kDirFilesDir);               // DirFilesDir
  items[36] = DoorDir(root, kMainDir);                   // MainDir
  items[37] = DoorDir(root, kGenDir);
  items[38] = DoorDir(root, kDirFilesDir);  // PublicUploadDirDir
  items[39] = DoorDir(root, kGenDir);
  items[40] = DoorDir(root, kFilesDir);  // DownloadPaths
  items[41] = "";
  items[42] = "";
  items[43] = "-1";
  items[44] = "1";     // ComPortNumber
  items[45] = "2400";  // LockedSpeed
  items[46] = "ATZ";   // modem initialisation
  items[47] = "ATH1";  // off hook
  items[48] = "ATH0";
  items[49] = "ATA";
  items[50] = "-1";
  items[51] = " 0";
  items[52] = "10";                                                    // DownloadSecurity
  for (int i = 53; i <= 68; ++i) items[i] = i % 3 == 0 ? "20" : "10";  // command levels
  items[69] = "10";                                                    // UploadSecurity
  for (int i = 70; i <= 79; ++i) items[i] = "10";
  items[80] = "0";   // ConferenceCount
  items[81] = "0";   // DirCount
  items[82] = "0";   // bulletins
  items[83] = " 0";  // UploadsPrivate
  items[84] = "-1";
  items[85] = " 0";
  items[86] = " 0";  // NoGraphics
  items[87] = "60";  // minutes for a new caller
  items[88] = "10";  // security of a new caller
  items[89] = "-1";
  items[90] = " 0";
  items[91] = "3";
  items[92] = "180";
  items[93] = " 0";
  items[94] = " 0";  // Network
  items[95] = "1";   // NodeNumber
  for (int i = 96; i <= 108; ++i) items[i] = i % 2 == 0 ? " 0" : "-1";
  items[109] = "1";  // PrinterPort
  for (int i = 110; i <= 130; ++i) items[i] = i % 2 == 0 ? " 0" : "0";
  for (const auto& [n, v] : overrides) {
    if (n >= 1) {
      if (static_cast<size_t>(n) >= items.size()) items.resize(static_cast<size_t>(n) + 1);
      items[static_cast<size_t>(n)] = v;
    }
  }
  items.erase(items.begin());
  return items;
}

// The door's display files: plain and graphics ("G") variants.
const char kEsc[] = "\x1b[";

std::string Ansi(const char* code) {
  return std::string(kEsc) + code + "m";
}

struct DisplayText {
  const char* Name;
  std::vector<std::string> Lines;
};

std::vector<DisplayText> DisplayTexts() {
  return {
      {"OPEN",
       {"", "   Welcome to the Pelko sample board!", "",
        "   This board lives in a folder written by pelko-boardmaker.",
        "   Download, upload and look inside archives from here.", ""}},
      {"NEWS",
       {"", "   News for callers", "   ------------------",
        "   The file areas are being set up; more arrives with every update.",
        "   Type H at the command prompt for help.", ""}},
      {"HELP",
       {"", "   Pelko commands", "   --------------",
        "   F  file directories and archives  L  locate files by name",
        "   N  new files since a date         Z  search the descriptions",
        "   D  download a file                U  upload a file",
        "   J  join a conference              A  abandon a conference",
        "   T  change the transfer protocol   V  view your statistics",
        "   M  graphics mode on or off        X  expert mode on or off",
        "   O  page the sysop                 H  this help (or ?)",
        "   Q  quit back to the board         G  goodbye (log off)", ""}},
      // The File & ARC submenu's own help, beside the main help.
      {"HELPF",
       {"", "   File & ARC submenu commands", "   ---------------------------",
        "   #  view file directory #          L  list the file directories",
        "   D  download a file                S  select an archive to look into",
        "   V  verbose listing of an archive  R  read a file in the archive",
        "   E  extract files to a temporary archive",
        "   X  expert mode on or off          H  this help (or ?)",
        "   Enter on its own goes back to the main menu.", ""}},
      {"BYE", {"", "   Thank you for visiting the Pelko sample board.", "   Call again soon!", ""}},
  };
}

std::string Colored(const DisplayText& t) {
  std::vector<std::string> out;
  for (size_t i = 0; i < t.Lines.size(); ++i) {
    const char* color = i == 1 ? "1;33" : "0;36";  // a yellow heading, cyan text
    out.push_back(Ansi(color) + t.Lines[i]);
  }
  out.back() += Ansi("0");
  return CrLf(out);
}

}  // namespace

std::string WriteHostFiles(const BoardRoot& root, const CallOptions& call,
                           const ItemOverrides& overrides, pelko::Error* err) {
  const fs::path disk(root.Disk);
  const Clock now = Now();
  std::error_code ec;
  for (const char* d :
       {kMainDir, kGenDir, kUploadDir, kDirFilesDir, kFilesDir, kDoorDir, kWorkDir}) {
    fs::create_directories(disk / d, ec);
    if (ec) {
      *err = pelko::TextError("cannot create " + (disk / d).string() + ": " + ec.message());
      return "";
    }
  }

  std::vector<std::string> items = BoardItems(root, overrides);
  // The door cuts these items to their field widths; a cut path would name
  // the wrong place, so refuse a root that does not fit.
  const std::pair<int, size_t> widths[] = {{19, 30}, {33, 25}, {34, 25},
                                           {35, 25}, {36, 25}, {38, 25}};
  for (auto [n, w] : widths) {
    const std::string& v = items[static_cast<size_t>(n - 1)];
    if (v.size() > w) {
      *err = pelko::TextError("PCBOARD.DAT item " + std::to_string(n) + " (" + v +
                              ") is longer than " + std::to_string(w) + " characters");
      return "";
    }
  }
  if (!WriteBytes(disk / kMainDir / "PCBOARD.DAT", CrLf(items), err)) return "";
  const std::string exchange =
      call.LaterHost ? LaterExchangeBytes(call, now) : ExchangeBytes(call, now);
  if (!WriteBytes(disk / kMainDir / "PCBOARD.SYS", exchange, err)) return "";
  std::string users;
  for (size_t i = 0; i < std::size(kUsers); ++i) {
    const bool caller = static_cast<int>(i) + 1 == kCallerRecord;
    // A later host describes its caller in USERS.SYS; USERS ends before
    // the caller's record, so a door that read it would fail.
    if (call.LaterHost && caller) break;
    users += UserRecordBytes(kUsers[i], caller, call, now);
  }
  if (call.LaterHost && !WriteBytes(disk / kMainDir / "USERS.SYS", UsersSysBytes(call, now), err)) {
    return "";
  }
  if (!WriteBytes(disk / kMainDir / "USERS", users, err)) return "";
  if (!WriteBytes(disk / kMainDir / "CALLER", "", err)) return "";
  if (!WriteBytes(disk / kMainDir / "DOWNLOAD.TXT", "", err)) return "";

  for (const DisplayText& t : DisplayTexts()) {
    if (!WriteBytes(disk / kDoorDir / t.Name, CrLf(t.Lines), err)) return "";
    if (!WriteBytes(disk / kDoorDir / (std::string(t.Name) + "G"), Colored(t), err)) return "";
  }

  // The door's configuration: eighteen lines in their fixed order.
  std::vector<std::string> cfg = {
      ConfigFile(root, kDoorDir, "OPEN"),
      ConfigFile(root, kDoorDir, "NEWS"),
      ConfigFile(root, kDoorDir, "BYE"),
      ConfigFile(root, kDoorDir, "HELP"),
      ConfigFile(root, kMainDir, "PCBOARD.SYS"),
      ConfigFile(root, kMainDir, "PCBOARD.DAT"),
      call.DszProgram,
      "port 1 sz",
      "port 1 rz",
      "port 1 sb",
      "port 1 rb",
      "port 1 sb -g",
      "port 1 rb -g",
      "5",   // upload credit in minutes
      "10",  // batch download security
      "10",  // batch upload security
      ConfigFile(root, kWorkDir, "PELKOTMP.ARC"),
      "10",  // ARC extraction security
  };
  for (int line : {1, 2, 3, 4, 5, 6, 7, 17}) {
    if (cfg[static_cast<size_t>(line - 1)].size() > 64) {
      *err = pelko::TextError("configuration line " + std::to_string(line) + " (" + cfg[line - 1] +
                              ") is longer than 64 characters; use a shorter folder");
      return "";
    }
  }
  const fs::path cfg_path = disk / kDoorDir / "PELKO.CFG";
  if (!WriteBytes(cfg_path, CrLf(cfg), err)) return "";
  return cfg_path.string();
}

}  // namespace boardmaker
