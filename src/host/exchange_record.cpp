// Reading, decoding and writing back PCBOARD.SYS.
#include "host/exchange_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/mbf.h"
#include "common/text.h"
#include "core/door.h"
#include "core/fatal.h"
#include "core/time_of_day.h"
#include "host/host_io.h"
#include "host/record_fields.h"
#include "services/open_retry.h"

namespace pelko {

namespace {

// Offsets within the record.
constexpr size_t kDisplay = 0, kPrinter = 2, kPageBell = 4, kCallerAlarm = 6, kSysopFlag = 8;
constexpr size_t kSpeed = 10, kFullName = 14, kFirstName = 41, kGraphics = 56, kPassword = 58;
constexpr size_t kUserRecord = 70, kLogonSeconds = 72, kSecondsAllowed = 76, kLogonText = 84;
constexpr size_t kConference = 89, kJoined = 91, kAllowance = 111, kCreditMinutes = 119;
constexpr size_t kErrorCorrected = 125;

// Offsets within the later layout; kLater... at 128 and beyond lie in the
// extension.
constexpr size_t kLaterSysopFlag = 8, kLaterErrorCorrected = 9, kLaterGraphics = 11;
constexpr size_t kLaterSpeed = 18, kLaterUserRecord = 23, kLaterFirstName = 25;
constexpr size_t kLaterPassword = 40, kLaterLogonMinutes = 52, kLaterMinutesEarlier = 54;
constexpr size_t kLaterLogonText = 56, kLaterMinutesAllowed = 61, kLaterAllowance = 63;
constexpr size_t kLaterConference = 65, kLaterJoined = 66, kLaterCreditMinutes = 78;
constexpr size_t kLaterFullName = 84, kLaterMinutesRemaining = 109, kLaterNode = 111;
constexpr size_t kLaterAnsiInUse = 128, kLaterConference16 = 142, kLaterNode16 = 146;
constexpr size_t kLaterStopUploads = 141;

// The later layout counts its download allowance in kilobytes.
constexpr double kKilobyte = 1024;

// A whole signed decimal number, as the run time's Val reads it.
bool ParseDecimal(const std::string& s, long* v) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, *v);
  return ec == std::errc() && p == e;
}

// The speed text: a number for a remote call, anything else (the host
// writes "Local", or its start) for a local one.
void DecodeSpeed(ExchangeRecord& x, const std::string& speed, bool four_characters) {
  long n = 0;
  if (!speed.empty() && ParseDecimal(speed, &n) && (four_characters || n >= 0)) {
    x.LocalMode = false;
    if (four_characters) {
      // Four characters hold 19200 only as 1920.
      x.ConnectSpeed = static_cast<uint16_t>(n == 1920 ? 19200 : n);
    } else {
      x.ConnectSpeed = static_cast<uint16_t>(std::min(n, 65535L));
    }
  } else {
    x.LocalMode = true;
    x.ConnectSpeed = 0;
  }
}

// A 16-bit field of the extension at its file offset, when the file is long
// enough to hold it.
bool ExtensionHas(const ExchangeRecord& x, size_t off) {
  return x.Extension.size() >= off + 2 - kExchangeRecordSize;
}

int32_t LaterConference(const ExchangeRecord& x) {
  if (ExtensionHas(x, kLaterConference16)) {
    return GetUint16(x.Extension.data(), kLaterConference16 - kExchangeRecordSize);
  }
  return x.Raw[kLaterConference];
}

bool JoinedBit(const uint8_t* r, int n) {
  return (r[kLaterJoined + n / 8] >> (n % 8)) & 1;
}

int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// A flag rewritten only when its value changed, so a host's own spelling of
// false (say "0 ") survives a call that never touched it.
void KeepOrPutFlag(uint8_t* r, size_t off, bool on) {
  if (GetFlag(r, off) != on) PutFlag(r, off, on);
}

// Adds the whole minutes of credit_seconds to the 16-bit minutes at off.
void AddCreditMinutes(uint8_t* r, size_t off, double credit_seconds) {
  double credit_minutes = std::trunc(credit_seconds / 60);
  int32_t minutes = GetInt16(r, off);
  if (std::isfinite(credit_minutes) && std::fabs(credit_minutes) < 65536) {
    minutes += static_cast<int32_t>(credit_minutes);
  }
  PutInt16(r, off, static_cast<int16_t>(static_cast<uint16_t>(minutes)));
}

bool DecodeLater(ExchangeRecord& x) {
  const uint8_t* r = x.Raw;
  x.DisplayOn = GetFlag(r, kDisplay);
  x.PrinterOn = GetFlag(r, kPrinter);
  x.PageBellOn = GetFlag(r, kPageBell);
  x.CallerAlarmOn = GetFlag(r, kCallerAlarm);
  x.SysopFlag = std::string(1, static_cast<char>(r[kLaterSysopFlag])) + " ";
  x.ErrorCorrected = GetFlag(r, kLaterErrorCorrected);
  x.GraphicsOn = r[kLaterGraphics] == 'Y';
  x.EightBit = r[kLaterGraphics] != '7';
  const std::string speed = Trim(GetText(r, kLaterSpeed, 5));
  DecodeSpeed(x, speed, false);
  x.UserRecordNumber = GetUint16(r, kLaterUserRecord);
  x.FirstName = Trim(GetText(r, kLaterFirstName, 15));
  x.Password = GetText(r, kLaterPassword, 12);
  x.LogonSeconds = GetInt16(r, kLaterLogonMinutes) * 60.0;
  const int32_t earlier = -int32_t{GetInt16(r, kLaterMinutesEarlier)};
  x.MinutesEarlier = Clamp16(std::max(earlier, 0));
  x.LogonTimeText = GetText(r, kLaterLogonText, 5);
  x.AllowanceBytes = GetUint16(r, kLaterAllowance) * kKilobyte;
  x.CurrentConference = LaterConference(x);
  for (int i = 1; i <= 9; ++i) x.Joined[i] = JoinedBit(r, i) ? -1 : 0;
  x.FullName = Trim(GetText(r, kLaterFullName, 25));
  x.MinutesRemaining = GetInt16(r, kLaterMinutesRemaining);
  x.SecondsAllowed = x.MinutesRemaining * 60.0;
  x.NodeNumber = r[kLaterNode];
  if (x.NodeNumber == 255 && ExtensionHas(x, kLaterNode16)) {
    x.NodeNumber = GetUint16(x.Extension.data(), kLaterNode16 - kExchangeRecordSize);
  }
  x.UploadsStopped = x.Extension.size() > kLaterStopUploads - kExchangeRecordSize &&
                     x.Extension[kLaterStopUploads - kExchangeRecordSize] != 0;
  return !speed.empty();
}

void UpdateLater(ExchangeRecord& x, bool logged_off, double credit_seconds) {
  uint8_t* r = x.Raw;
  KeepOrPutFlag(r, kDisplay, x.DisplayOn);
  KeepOrPutFlag(r, kPrinter, x.PrinterOn);
  KeepOrPutFlag(r, kPageBell, x.PageBellOn);
  KeepOrPutFlag(r, kCallerAlarm, x.CallerAlarmOn);
  r[kLaterSysopFlag] = x.SysopFlag.empty() ? ' ' : static_cast<uint8_t>(x.SysopFlag[0]);
  if (logged_off) {
    // As in PCBoard's own layout: everything after the sysop flag blank,
    // up to the end of the 128 bytes; the extension stays.
    PutText(r, kLaterErrorCorrected, kExchangeRecordSize - kLaterErrorCorrected, "");
    return;
  }
  if (x.CurrentConference != LaterConference(x)) {
    r[kLaterConference] = static_cast<uint8_t>(std::clamp(x.CurrentConference, 0, 255));
    if (ExtensionHas(x, kLaterConference16)) {
      PutUint16(x.Extension.data(), kLaterConference16 - kExchangeRecordSize,
                static_cast<uint16_t>(std::clamp(x.CurrentConference, 0, 65535)));
    }
  }
  for (int i = 1; i <= 9; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1 << (i % 8));
    if (x.Joined[i] == -1) {
      r[kLaterJoined + i / 8] |= bit;
    } else {
      r[kLaterJoined + i / 8] &= static_cast<uint8_t>(~bit);
    }
  }
  AddCreditMinutes(r, kLaterCreditMinutes, credit_seconds);
  // Credit goes back as credit minutes; what the sysop gave or took with
  // the arrow keys changes the minutes allowed.
  const double sysop_minutes =
      std::trunc((x.SecondsAllowed - x.StartSecondsAllowed - credit_seconds) / 60);
  if (std::isfinite(sysop_minutes) && sysop_minutes != 0 && std::fabs(sysop_minutes) < 65536) {
    PutInt16(r, kLaterMinutesAllowed,
             Clamp16(GetInt16(r, kLaterMinutesAllowed) + static_cast<int32_t>(sysop_minutes)));
  }
  if (x.AllowanceBytes != GetUint16(r, kLaterAllowance) * kKilobyte) {
    const double kb = std::round(x.AllowanceBytes / kKilobyte);
    PutUint16(r, kLaterAllowance, static_cast<uint16_t>(std::clamp(kb, 0.0, 65535.0)));
  }
  // A seven-bit caller's '7' stays for the host to see.
  if (x.EightBit && (r[kLaterGraphics] == 'Y') != x.GraphicsOn) {
    r[kLaterGraphics] = x.GraphicsOn ? 'Y' : 'N';
    // The extension says again whether ANSI is in use, and a host that
    // reads it there must read what the caller chose.
    if (!x.Extension.empty()) x.Extension[kLaterAnsiInUse - kExchangeRecordSize] = x.GraphicsOn;
  }
}

}  // namespace

ExchangeLayout DetectExchangeLayout(const ExchangeRecord& x) {
  const uint8_t* r = x.Raw;
  long n = 0;
  // The later layout: a flag at 9 and a number or "Local" in the five
  // characters at 18.
  const bool flag = (r[9] == '-' && r[10] == '1') || (r[9] == ' ' && r[10] == '0');
  const std::string later_speed = Trim(GetText(r, kLaterSpeed, 5));
  if (flag && (UpperCase(later_speed) == "LOCAL" ||
               (!later_speed.empty() && ParseDecimal(later_speed, &n) && n >= 0))) {
    return ExchangeLayout::kLater;
  }
  // PCBoard's own: a number or the start of "Local" in the four characters
  // at 10. Such a record keeps its layout even with bytes after it.
  const std::string speed = Trim(GetText(r, kSpeed, 4));
  if (!speed.empty() && (ParseDecimal(speed, &n) || UpperCase(speed) == "LOCA")) {
    return ExchangeLayout::kDesign;
  }
  // Neither reads clearly (a record left empty, say): a longer file is the
  // later layout.
  return x.Extension.empty() ? ExchangeLayout::kDesign : ExchangeLayout::kLater;
}

ExchangeContent ClassifyExchangeRecord(const ExchangeRecord& x) {
  const uint8_t* r = x.Raw;
  auto flag = [r](size_t off) {
    return (r[off] == '-' && r[off + 1] == '1') || (r[off] == ' ' && r[off + 1] == '0');
  };
  const bool flags = flag(kDisplay) && flag(kPrinter) && flag(kPageBell) && flag(kCallerAlarm);
  bool blank = true;
  for (size_t i = kSpeed; i < kExchangeRecordSize; ++i) blank = blank && r[i] == ' ';
  if (flags && blank) return ExchangeContent::kLoggedOff;
  long n = 0;
  const bool later_flag = (r[9] == '-' && r[10] == '1') || (r[9] == ' ' && r[10] == '0');
  const std::string later_speed = Trim(GetText(r, kLaterSpeed, 5));
  if (later_flag && (UpperCase(later_speed) == "LOCAL" ||
                     (!later_speed.empty() && ParseDecimal(later_speed, &n) && n >= 0))) {
    return ExchangeContent::kCall;
  }
  // PCBoard's own: the four flags, then a speed (a number or the start of
  // "Local"), or a blank one the host left (the design's empty record).
  const std::string speed = Trim(GetText(r, kSpeed, 4));
  if (flags && (speed.empty() || ParseDecimal(speed, &n) || UpperCase(speed) == "LOCA")) {
    return ExchangeContent::kCall;
  }
  return ExchangeContent::kUnknown;
}

bool HostAdmitsConference(const ExchangeRecord& x, int32_t n) {
  if (x.Layout != ExchangeLayout::kLater || n < 0) return false;
  return (n < kHostJoinedConferences && JoinedBit(x.Raw, n)) || n == LaterConference(x);
}

bool DecodeExchangeRecord(ExchangeRecord& x) {
  x.Layout = DetectExchangeLayout(x);
  if (x.Layout == ExchangeLayout::kLater) return DecodeLater(x);
  const uint8_t* r = x.Raw;
  x.DisplayOn = GetFlag(r, kDisplay);
  x.PrinterOn = GetFlag(r, kPrinter);
  x.PageBellOn = GetFlag(r, kPageBell);
  x.CallerAlarmOn = GetFlag(r, kCallerAlarm);
  x.SysopFlag = GetText(r, kSysopFlag, 2);

  std::string speed = Trim(GetText(r, kSpeed, 4));
  DecodeSpeed(x, speed, true);

  x.FullName = Trim(GetText(r, kFullName, 27));
  x.FirstName = Trim(GetText(r, kFirstName, 15));
  x.GraphicsOn = GetFlag(r, kGraphics);
  x.EightBit = !(r[kGraphics] == '7' && r[kGraphics + 1] == 'E');
  x.Password = GetText(r, kPassword, 12);
  x.UserRecordNumber = GetInt16(r, kUserRecord);
  x.LogonSeconds = MbfSingleToReal(r + kLogonSeconds);
  x.SecondsAllowed = MbfSingleToReal(r + kSecondsAllowed);
  x.LogonTimeText = GetText(r, kLogonText, 5);
  x.CurrentConference = GetInt16(r, kConference);
  for (int i = 1; i <= 9; ++i) x.Joined[i] = GetInt16(r, kJoined + 2 * (i - 1));
  x.AllowanceBytes = MbfDoubleToReal(r + kAllowance) * 1000;
  x.ErrorCorrected = GetFlag(r, kErrorCorrected);
  return !speed.empty();
}

void UpdateExchangeRecord(ExchangeRecord& x, bool logged_off, double credit_seconds) {
  if (x.Layout == ExchangeLayout::kLater) {
    UpdateLater(x, logged_off, credit_seconds);
    return;
  }
  uint8_t* r = x.Raw;
  PutFlag(r, kDisplay, x.DisplayOn);
  PutFlag(r, kPrinter, x.PrinterOn);
  PutFlag(r, kPageBell, x.PageBellOn);
  PutFlag(r, kCallerAlarm, x.CallerAlarmOn);
  PutText(r, kSysopFlag, 2, x.SysopFlag);
  if (logged_off) {
    // A blank record after the flags tells PCBoard the caller is gone.
    PutText(r, kSpeed, kExchangeRecordSize - kSpeed, "");
    return;
  }
  PutInt16(r, kConference, static_cast<int16_t>(x.CurrentConference));
  for (int i = 1; i <= 9; ++i) PutInt16(r, kJoined + 2 * (i - 1), x.Joined[i]);
  RealToMbfSingle(x.SecondsAllowed, r + kSecondsAllowed);
  AddCreditMinutes(r, kCreditMinutes, credit_seconds);
  RealToMbfDouble(x.AllowanceBytes / 1000, r + kAllowance);
  // A 7-E-1 caller's "7E" stays for PCBoard to see.
  if (x.EightBit) PutFlag(r, kGraphics, x.GraphicsOn);
}

void UpdateExchangeRecord(Door& d, bool logged_off) {
  UpdateExchangeRecord(d.Exchange, logged_off, d.Call.CreditSeconds);
}

void ReadExchangeFile(Door& d) {
  const std::string& path = d.Config.ExchangeFilePath;
  Error open_err;
  auto f = OpenRetry(d, path, FileKind::kRecords128, FileShare::kRead, FileOp::kRead, &open_err);
  if (!f) HostAccessStop(d, path, open_err.Dos);
  ExchangeRecord& x = d.Exchange;
  ReadWhole(d, *f, path, x.Raw, kExchangeRecordSize);
  // Bytes after the 128 (the later layout's extension) are kept as read.
  x.Extension.assign(kExchangeFileMax - kExchangeRecordSize, 0);
  size_t got = 0;
  while (got < x.Extension.size()) {
    Error err;
    long k = f->Read(x.Extension.data() + got, x.Extension.size() - got, &err);
    if (k < 0) HostIoStop(d, "read", path, err.Dos);
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  x.Extension.resize(got);
  f.reset();
  switch (ClassifyExchangeRecord(x)) {
    case ExchangeContent::kLoggedOff:
      FatalStop(d, "PCBoard.Sys file is empty!\r\nThe caller has already logged off.",
                FileFault(d, d.Config.ExchangeFilePath,
                          "blank after the flags, as a logoff leaves it; the door runs "
                          "only while the host has a caller on line"));
    case ExchangeContent::kUnknown:
      FatalStop(d, "PCBoard.Sys file is in neither PCBoard layout!",
                FileFault(d, d.Config.ExchangeFilePath,
                          "holds no PCBoard.Sys record (check line 5 of the configuration "
                          "file, and the host's door setup)"));
    case ExchangeContent::kCall:
      break;
  }
  if (!DecodeExchangeRecord(x)) FatalStop(d, "PCBoard.Sys file is empty!");
  if (x.Layout == ExchangeLayout::kLater) {
    // The host counted the minutes left when it started the door; the time
    // allowed runs from the logon like PCBoard's own.
    x.SecondsAllowed += SecondsSince(d, x.LogonSeconds);
    // Each node's host file names its node; one PCBOARD.DAT serves them all.
    if (x.NodeNumber > 0) d.Board.NodeNumber = IntToStr(x.NodeNumber, 0);
  }
  x.StartSecondsAllowed = x.SecondsAllowed;
}

void WriteExchangeFile(Door& d) {
  const std::string& path = d.Config.ExchangeFilePath;
  Error open_err;
  auto f = OpenRetry(d, path, FileKind::kRecords128, FileShare::kWrite, FileOp::kRead, &open_err);
  if (!f) HostAccessStop(d, path, open_err.Dos);
  Error err;
  if (!f->Seek(0, &err)) HostIoStop(d, "seek in", path, err.Dos);
  WriteWhole(d, *f, path, d.Exchange.Raw, kExchangeRecordSize);
  const std::vector<uint8_t>& tail = d.Exchange.Extension;
  if (!tail.empty()) WriteWhole(d, *f, path, tail.data(), tail.size());
}

}  // namespace pelko
