// Reading, decoding and writing back PCBOARD.SYS.
#include "host/exchange_record.h"

#include <charconv>
#include <cmath>

#include "common/mbf.h"
#include "common/open_retry.h"
#include "common/text.h"
#include "core/door.h"
#include "core/fatal.h"
#include "host/host_io.h"
#include "host/record_fields.h"

namespace pelko {

namespace {

// Offsets within the record.
constexpr size_t kDisplay = 0, kPrinter = 2, kPageBell = 4, kCallerAlarm = 6, kSysopFlag = 8;
constexpr size_t kSpeed = 10, kFullName = 14, kFirstName = 41, kGraphics = 56, kPassword = 58;
constexpr size_t kUserRecord = 70, kLogonSeconds = 72, kSecondsAllowed = 76, kLogonText = 84;
constexpr size_t kConference = 89, kJoined = 91, kAllowance = 111, kCreditMinutes = 119;
constexpr size_t kErrorCorrected = 125;

const char kFileName[] = "pcboard.sys";

// A whole signed decimal number, as the run time's Val reads it.
bool ParseDecimal(const std::string& s, long* v) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, *v);
  return ec == std::errc() && p == e;
}

}  // namespace

bool DecodeExchangeRecord(ExchangeRecord& x) {
  const uint8_t* r = x.Raw;
  x.DisplayOn = GetFlag(r, kDisplay);
  x.PrinterOn = GetFlag(r, kPrinter);
  x.PageBellOn = GetFlag(r, kPageBell);
  x.CallerAlarmOn = GetFlag(r, kCallerAlarm);
  x.SysopFlag = GetText(r, kSysopFlag, 2);

  std::string speed = Trim(GetText(r, kSpeed, 4));
  long n = 0;
  if (!speed.empty() && ParseDecimal(speed, &n)) {
    x.LocalMode = false;
    // The field holds four characters, so PCBoard writes 19200 as 1920.
    x.ConnectSpeed = static_cast<uint16_t>(n == 1920 ? 19200 : n);
  } else {
    // PCBoard writes the start of "Local" here.
    x.LocalMode = true;
    x.ConnectSpeed = 0;
  }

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
  PutInt16(r, kConference, x.CurrentConference);
  for (int i = 1; i <= 9; ++i) PutInt16(r, kJoined + 2 * (i - 1), x.Joined[i]);
  RealToMbfSingle(x.SecondsAllowed, r + kSecondsAllowed);
  double credit_minutes = std::trunc(credit_seconds / 60);
  int32_t minutes = GetInt16(r, kCreditMinutes);
  if (std::isfinite(credit_minutes) && std::fabs(credit_minutes) < 65536) {
    minutes += static_cast<int32_t>(credit_minutes);
  }
  PutInt16(r, kCreditMinutes, static_cast<int16_t>(static_cast<uint16_t>(minutes)));
  RealToMbfDouble(x.AllowanceBytes / 1000, r + kAllowance);
  // A 7-E-1 caller's "7E" stays for PCBoard to see.
  if (x.EightBit) PutFlag(r, kGraphics, x.GraphicsOn);
}

void UpdateExchangeRecord(Door& d, bool logged_off) {
  UpdateExchangeRecord(d.Exchange, logged_off, d.Call.CreditSeconds);
}

void ReadExchangeFile(Door& d) {
  auto f = OpenRetry(d, d.Config.ExchangeFilePath, FileKind::kRecords128, FileShare::kRead,
                     FileOp::kRead);
  if (!f) FatalStop(d, std::string("Could not access file ") + "(" + kFileName + ")");
  ReadWhole(d, *f, kFileName, d.Exchange.Raw, kExchangeRecordSize);
  f.reset();
  if (!DecodeExchangeRecord(d.Exchange)) FatalStop(d, "PCBoard.Sys file is empty!");
}

void WriteExchangeFile(Door& d) {
  auto f = OpenRetry(d, d.Config.ExchangeFilePath, FileKind::kRecords128, FileShare::kWrite,
                     FileOp::kRead);
  if (!f) FatalStop(d, std::string("Could not access file ") + "(" + kFileName + ")");
  int err = 0;
  if (!f->Seek(0, &err)) HostIoStop(d, "seek in", kFileName, err);
  WriteWhole(d, *f, kFileName, d.Exchange.Raw, kExchangeRecordSize);
}

}  // namespace pelko
