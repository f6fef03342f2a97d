// Host files as today's PCBoard-compatible hosts write them, built for the
// tests field by field from the hosts' own tables: the later PCBOARD.SYS
// (128 bytes, or longer with the extension) and USERS.SYS. Written apart
// from the door's decoder, so a test of one checks it against the other.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace pelko::later {

/// Little-endian numbers at an offset of a byte string.
inline void PutLe(std::string& s, size_t off, size_t len, int64_t v) {
  // Going through unsigned keeps the bits of a negative number: -12 in two bytes becomes F4 FF.
  const auto u = static_cast<uint64_t>(v);
  // The string must already reach off + len. Bytes past the eighth are set to zero without a
  // shift, because shifting a 64-bit value by 64 or more is undefined.
  for (size_t i = 0; i < len; ++i)
    s[off + i] = i < 8 ? static_cast<char>((u >> (8 * i)) & 0xFF) : 0;
}
inline uint32_t GetLe(const std::string& s, size_t off, size_t len) {
  // len may be at most 4, the size of the result. Each character passes through uint8_t first, or
  // a byte of 0x80 and above could spread its sign over the higher bytes.
  uint32_t v = 0;
  for (size_t i = 0; i < len; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(s[off + i])) << (8 * i);
  return v;
}
inline int16_t GetLe16Signed(const std::string& s, size_t off) {
  // The 16-bit step makes the top bit a sign: FE FF reads as -2 and not 65534.
  return static_cast<int16_t>(static_cast<uint16_t>(GetLe(s, off, 2)));
}
/// Text padded with pad to len characters.
inline void PutPadded(std::string& s, size_t off, size_t len, const std::string& v, char pad) {
  // Text longer than len is cut, and no end mark is added when it fills the field.
  for (size_t i = 0; i < len; ++i) s[off + i] = i < v.size() ? v[i] : pad;
}
inline std::string Flag(bool on) {
  return on ? "-1" : " 0";
}

/// A PCBoard day number: 1 is 1 January 1900; 2000 to 2078 are written as
/// 1900 to 1978.
inline uint16_t DayNumber(int year, int month, int day) {
  // The shift makes 1 January 2000 day 1, the same as 1 January 1900. By the same rule 22 December
  // 2026 is counted as 1926 and gives 9852.
  if (year >= 2000) year -= 100;
  std::tm tm{}, base{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // Both times are noon and timegm works in UTC, so the difference is an exact number of days with
  // no daylight-saving hour in it.
  tm.tm_hour = base.tm_hour = 12;
  // The day must be set, since a zero would mean the last day of December 1899. Year and month are
  // left at zero, which is January 1900.
  base.tm_mday = 1;
  return static_cast<uint16_t>((timegm(&tm) - timegm(&base)) / 86400 + 1);
}

struct ExchangeFile {
  // The defaults describe a complete local call that began at ten. Related fields are independent:
  // a test that changes the logon time sets both LogonMinutes and LogonText, and one with a
  // conference sets the byte and the 16-bit number.
  bool Display = true, Printer = false, PageBell = false, Alarm = true;
  char SysopNext = ' ';
  bool ErrorCorrected = false;
  char Graphics = 'Y';  // 'Y', 'N' or '7'
  std::string DteSpeed = "38400";
  std::string Speed = "Local";
  uint16_t Record = 3;
  std::string FirstName = "FIRST", Password = "SECRET";
  int16_t LogonMinutes = 10 * 60;
  int16_t MinutesEarlier = 0;  // written negative
  std::string LogonText = "10:00";
  int16_t MinutesAllowed = 60;
  uint16_t AllowanceKb = 1000;
  uint8_t Conference = 0;
  uint64_t Joined = 1, Scanned = 1;  // bit n = conference n
  int16_t AddTime = 0, CreditMinutes = 0;
  std::string Language = "";
  std::string FullName = "FIRST CALLER";
  int16_t MinutesRemaining = 60;
  uint8_t Node = 1;
  std::string EventText = "04:00";
  bool EventActive = false;
  uint32_t Memorized = 0;
  uint8_t ComPort = 1;
  bool Extended = true;  // 128 bytes and the extension, or 128 alone
  uint16_t Conference16 = 0;
  uint16_t Node16 = 0;

  std::string Encode() const {
    // Bytes that no line below sets, such as 119 and 120, stay zero.
    std::string s(Extended ? 148 : 128, '\0');
    PutPadded(s, 0, 2, Flag(Display), ' ');
    PutPadded(s, 2, 2, Flag(Printer), ' ');
    PutPadded(s, 4, 2, Flag(PageBell), ' ');
    PutPadded(s, 6, 2, Flag(Alarm), ' ');
    s[8] = SysopNext;
    PutPadded(s, 9, 2, Flag(ErrorCorrected), ' ');
    s[11] = Graphics;
    s[12] = 'A';
    PutPadded(s, 13, 5, DteSpeed, ' ');
    PutPadded(s, 18, 5, Speed, ' ');
    PutLe(s, 23, 2, Record);
    PutPadded(s, 25, 15, FirstName, ' ');
    PutPadded(s, 40, 12, Password, ' ');
    PutLe(s, 52, 2, LogonMinutes);
    PutLe(s, 54, 2, -MinutesEarlier);
    PutPadded(s, 56, 5, LogonText, ' ');
    PutLe(s, 61, 2, MinutesAllowed);
    PutLe(s, 63, 2, AllowanceKb);
    s[65] = static_cast<char>(Conference);
    // Five bytes carry conferences 0 to 39; higher bits of the 64-bit value are dropped.
    PutLe(s, 66, 5, static_cast<int64_t>(Joined));
    PutLe(s, 71, 5, static_cast<int64_t>(Scanned));
    PutLe(s, 76, 2, AddTime);
    PutLe(s, 78, 2, CreditMinutes);
    PutPadded(s, 80, 4, Language, ' ');
    PutPadded(s, 84, 25, FullName, ' ');
    PutLe(s, 109, 2, MinutesRemaining);
    s[111] = static_cast<char>(Node);
    PutPadded(s, 112, 5, EventText, ' ');
    PutPadded(s, 117, 2, Flag(EventActive), ' ');
    PutLe(s, 121, 4, Memorized);
    s[125] = static_cast<char>(ComPort);
    // These offsets exist only in the 148-byte form, so writing them to the short one would run
    // past its end.
    if (Extended) {
      s[128] = Graphics == 'Y' ? 1 : 0;
      PutLe(s, 129, 2, 1);    // country
      PutLe(s, 131, 2, 437);  // code page
      s[133] = 'Y';
      s[134] = 'N';
      PutLe(s, 142, 2, Conference16);
      s[144] = 0;
      s[145] = 0;
      PutLe(s, 146, 2, Node16);
    }
    return s;
  }
};

/// USERS.SYS: the 36-byte header, the fixed record, and any bytes after.
struct UsersFile {
  uint16_t Version = 1530;
  uint32_t Record = 3;
  std::string Name = "FIRST CALLER", City = "ANYTOWN, USA", Password = "SECRET";
  std::string DataPhone = "555-555-0100", VoicePhone = "555-555-0199";
  // Dates are kept as day numbers, ready for Encode, so a test that changes one must also go
  // through DayNumber.
  uint16_t LastOn = DayNumber(1988, 3, 19);
  uint8_t Expert = 0;
  char Protocol = 'Z';
  uint8_t Options = 0;
  uint16_t LastScan = DayNumber(1988, 3, 19);
  uint32_t Security = 20;
  uint16_t TimesOn = 41;
  uint8_t PageLength = 23;
  uint16_t Uploads = 3, Downloads = 17;
  uint32_t BytesToday = 0;
  std::string Comment1 = "Sample board caller", Comment2;
  uint32_t MinutesUsed = 25;
  uint16_t Expiry = DayNumber(1999, 12, 31);
  uint32_t ExpirySecurity = 10;
  uint16_t LastConference = 0;
  uint32_t TotalDown = 1500000, TotalUp = 250000;
  std::string After;  // bit fields, a third party's record

  std::string Encode() const {
    // The 36-byte header and 200 bytes of fixed record; the 200 is also stored in the header
    // below.
    std::string s(236, '\0');
    PutLe(s, 0, 2, Version);
    PutLe(s, 2, 4, Record);
    PutLe(s, 6, 2, 200);
    PutLe(s, 8, 2, static_cast<int64_t>(After.size()));
    PutPadded(s, 10, 15, "", ' ');
    // Texts here are filled with zeros, unlike the blanks of the exchange file, so a reader has to
    // handle both kinds of padding.
    PutPadded(s, 36, 26, Name, '\0');
    PutPadded(s, 62, 25, City, '\0');
    PutPadded(s, 87, 13, Password, '\0');
    PutPadded(s, 100, 14, DataPhone, '\0');
    PutPadded(s, 114, 14, VoicePhone, '\0');
    PutLe(s, 128, 2, LastOn);
    s[130] = static_cast<char>(Expert);
    s[131] = Protocol;
    s[132] = static_cast<char>(Options);
    PutLe(s, 133, 2, LastScan);
    PutLe(s, 135, 4, Security);
    PutLe(s, 139, 2, TimesOn);
    s[141] = static_cast<char>(PageLength);
    PutLe(s, 142, 2, Uploads);
    PutLe(s, 144, 2, Downloads);
    PutLe(s, 146, 4, BytesToday);
    PutPadded(s, 150, 31, Comment1, '\0');
    PutPadded(s, 181, 31, Comment2, '\0');
    // The same count as at 146, written again so that a file starts with both copies equal.
    PutLe(s, 212, 4, BytesToday);
    PutLe(s, 216, 4, MinutesUsed);
    PutLe(s, 220, 2, Expiry);
    PutLe(s, 222, 4, ExpirySecurity);
    PutLe(s, 226, 2, LastConference);
    PutLe(s, 228, 4, TotalDown);
    PutLe(s, 232, 4, TotalUp);
    return s + After;
  }
};

}  // namespace pelko::later
