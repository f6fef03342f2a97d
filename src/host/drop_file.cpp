// Parsing DOOR32.SYS and DOOR.SYS, and DOOR.SYS's write-back.
#include "host/drop_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pelko {

namespace {

// The longest name a USERS record holds.
constexpr size_t kNameWidth = 25;
// Minutes beyond a day and a half are a BBS's way of writing "unlimited";
// the door's clock and displays count in 16 bits.
constexpr int64_t kMostSeconds = 32767LL * 60;

// Keeps each line's text in Lines and its line end in Ends, so that joining the two gives back the
// file byte for byte: "A", CR LF, "B" becomes the texts A and B with the ends CR LF and empty. A
// file that ends in LF gets no extra empty line.
void SplitLines(const std::string& text, DropCall* call) {
  call->Lines.clear();
  call->Ends.clear();
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      call->Lines.push_back(text.substr(at));
      // An unfinished last line still gets an entry, as the two lists must stay equally long for
      // the write-back.
      call->Ends.emplace_back();
      break;
    }
    size_t end = lf;
    // An empty first line has nothing before its LF, so the position is checked before looking
    // back for a CR.
    if (end > at && text[end - 1] == '\r') --end;
    call->Lines.push_back(text.substr(at, end - at));
    call->Ends.push_back(text.substr(end, lf + 1 - end));
    at = lf + 1;
  }
}

// Drops control characters and DEL wherever they stand, then trims blanks at both ends; a tab
// between two letters vanishes and the letters close up.
std::string Clean(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Where char is signed, letters above 0x7F would be negative and be dropped as control
    // characters without this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) out += c;
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// One reader per file: each look names the line it reads, and the first
// fault found is the one reported.
class Fields {
 public:
  // Keeps a reference and a pointer only, so the call and the error must outlive this reader.
  Fields(const DropCall& call, Error* err) : call_(call), err_(err) {}

  // Lines are numbered from 1, as in the error messages; Text gives an empty string for a line
  // past the end.
  bool Has(int n) const { return static_cast<size_t>(n) <= call_.Lines.size(); }
  std::string Text(int n) const { return Has(n) ? Clean(call_.Lines[n - 1]) : std::string(); }

  // The whole text has to be a number within lo to hi. *v is written only on success, so a
  // caller's default survives a fault.
  bool Number(int n, int64_t lo, int64_t hi, int64_t* v) {
    const std::string s = Text(n);
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars accepts a minus sign but no plus, so the plus is stepped over here.
    if (b != e && *b == '+') ++b;
    int64_t got = 0;
    auto [p, ec] = std::from_chars(b, e, got);
    // p short of the end means trailing characters, as in 12x; a figure too large for 64 bits also
    // fails here, as not a number.
    if (s.empty() || ec != std::errc() || p != e) {
      return Fail(n, "\"" + s + "\" is not a number");
    }
    if (got < lo || got > hi) {
      return Fail(
          n, s + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    }
    *v = got;
    return true;
  }

  // For the narrower fields. The inner call passes an int64_t, for which the plain overload above
  // is preferred, so this does not call itself. The caller's lo and hi must fit T, as the cast
  // checks nothing.
  template <typename T>
  bool Number(int n, int64_t lo, int64_t hi, T* v) {
    int64_t got = 0;
    if (!Number(n, lo, hi, &got)) return false;
    *v = static_cast<T>(got);
    return true;
  }

  // Time left: a negative figure is no time at all, a huge one the most the
  // door counts.
  bool Time(int n, int64_t unit, int32_t* seconds) {
    int64_t v = 0;
    // The figure is limited before it is multiplied, so the product cannot overflow: with unit 60,
    // 99999 minutes become 32767 and then 1966020 seconds.
    if (!Number(n, INT64_MIN / 2, INT64_MAX / 2, &v)) return false;
    *seconds = static_cast<int32_t>(std::clamp<int64_t>(v, 0, kMostSeconds / unit) * unit);
    return true;
  }

  // An empty or missing line is a fault here, not a no.
  bool YesNo(int n, bool* v) {
    const std::string s = Text(n);
    if (s == "Y" || s == "y") {
      *v = true;
    } else if (s == "N" || s == "n") {
      *v = false;
    } else {
      return Fail(n, "\"" + s + "\" is not Y or N");
    }
    return true;
  }

  bool Name(int n, std::string* v) {
    *v = Text(n).substr(0, kNameWidth);
    if (v->empty()) return Fail(n, "no caller name");
    return true;
  }

  // Returns false so that a check can report and leave in one statement. A later call would
  // replace the message, so callers must return at the first fault.
  bool Fail(int n, const std::string& why) {
    *err_ = TextError("line " + std::to_string(n) + ": " + why);
    return false;
  }

 private:
  const DropCall& call_;
  Error* err_;
};

bool NeedLines(const DropCall& call, size_t n, Error* err) {
  if (call.Lines.size() >= n) return true;
  *err = TextError("line " + std::to_string(call.Lines.size() + 1) + ": missing (the file has " +
                   std::to_string(call.Lines.size()) + " lines, " + std::to_string(n) + " needed)");
  return false;
}

// "COM1:" (the colon optional, any case); false when it is not a COM port.
bool ComPortNumber(const std::string& s, int* n) {
  if (s.size() < 4 || std::toupper(static_cast<unsigned char>(s[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(s[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(s[2])) != 'M') {
    return false;
  }
  std::string digits = s.substr(3);
  // Only one colon is taken off, so "COM:" leaves no digits and is refused below.
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *n);
  return !digits.empty() && ec == std::errc() && p == digits.data() + digits.size() && *n >= 0 &&
         *n <= 255;
}

// The digits 1 to 9 of a comma list of conference numbers.
std::string RegisteredDigits(const std::string& list) {
  std::string out;
  size_t at = 0;
  // The comparison includes the size, so the piece after the last comma is handled too; an empty
  // list gives one empty item, which is passed over.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = Clean(list.substr(at, comma - at));
    // Numbers of two digits are left out whole and repeats are dropped: "1, 12,3,3" gives "13".
    if (item.size() == 1 && item[0] >= '1' && item[0] <= '9' &&
        out.find(item[0]) == std::string::npos) {
      out += item;
    }
    at = comma + 1;
  }
  return out;
}

// Leaves a line as the BBS wrote it unless its value changed, so an unchanged 007 does not become
// 7. A line past the end is not added.
void SetLine(DropCall& call, int n, const std::string& value, int64_t old_value, int64_t v) {
  if (!(static_cast<size_t>(n) <= call.Lines.size()) || old_value == v) return;
  call.Lines[n - 1] = value;
}

}  // namespace

// The call is reset first and filled as lines are read, so after a false return it may be partly
// filled.
bool ParseDoor32Sys(const std::string& text, DropCall* call, Error* err) {
  *call = DropCall{};
  call->Kind = DropKind::kDoor32;
  SplitLines(text, call);
  if (!NeedLines(*call, 11, err)) return false;
  Fields f(*call, err);
  int type = 0;
  if (!f.Number(1, 0, 2, &type)) return false;
  call->Line = type == 0 ? DropLine::kLocal : type == 1 ? DropLine::kSerial : DropLine::kTelnet;
  const std::string handle = f.Text(2);
  // On a serial line, a second line that is a device path is kept as text instead of being read as
  // a handle number.
  if (call->Line == DropLine::kSerial && handle.rfind("/dev/", 0) == 0) {
    call->Device = handle;
  } else if (call->Line == DropLine::kLocal) {
    call->Handle = -1;
  } else if (!f.Number(2, 0, 65535, &call->Handle)) {
    return false;
  }
  if (!f.Number(3, 0, UINT32_MAX, &call->Speed)) return false;
  if (!f.Number(5, 0, INT32_MAX, &call->RecordNumber)) return false;
  if (!f.Name(6, &call->RealName)) return false;
  call->Alias = f.Text(7).substr(0, kNameWidth);
  if (!f.Number(8, 0, 65535, &call->Security)) return false;
  // This format gives the time in minutes, hence the unit of 60.
  if (!f.Time(9, 60, &call->SecondsLeft)) return false;
  int emulation = 0;
  if (!f.Number(10, 0, 255, &emulation)) return false;
  // Any emulation other than 0 counts as graphics.
  call->GraphicsOn = emulation >= 1;
  if (!f.Number(11, 0, 9999, &call->Node)) return false;
  // A socket delivers what it carries intact.
  call->ErrorCorrected = call->Line == DropLine::kTelnet;
  return true;
}

bool ParseDoorSys(const std::string& text, DropCall* call, Error* err) {
  *call = DropCall{};
  call->Kind = DropKind::kDoorSys;
  SplitLines(text, call);
  if (!NeedLines(*call, 31, err)) return false;
  Fields f(*call, err);
  if (!ComPortNumber(f.Text(1), &call->ComPort))
    return f.Fail(1, "not a COM port (COM0: to COM8:)");
  call->Line = call->ComPort == 0 ? DropLine::kLocal : DropLine::kSerial;
  // A local call may name no speed at all.
  if (call->ComPort == 0 && f.Text(2).find_first_not_of("0123456789") != std::string::npos) {
    call->Speed = 0;
  } else if (!f.Number(2, 0, UINT32_MAX, &call->Speed)) {
    return false;
  }
  int data_bits = 8;
  if (!f.Number(3, 7, 8, &data_bits)) return false;
  if (!f.Number(4, 0, 9999, &call->Node)) return false;
  const std::string dte = f.Text(5);
  // Y and N are accepted in place of a port speed, as 19200 and 0; anything else must be a number.
  if (dte == "Y" || dte == "y") {
    call->PortSpeed = 19200;
  } else if (dte == "N" || dte == "n") {
    call->PortSpeed = 0;
  } else if (!f.Number(5, 0, UINT32_MAX, &call->PortSpeed)) {
    return false;
  }
  // Evaluation stops at the first line that fails, so the error kept is that of the earliest one.
  if (!f.YesNo(6, &call->DisplayOn) || !f.YesNo(7, &call->PrinterOn) ||
      !f.YesNo(8, &call->PageBellOn) || !f.YesNo(9, &call->CallerAlarmOn)) {
    return false;
  }
  if (!f.Name(10, &call->RealName)) return false;
  call->City = f.Text(11).substr(0, 24);
  call->HomePhone = f.Text(12).substr(0, 13);
  call->DataPhone = f.Text(13).substr(0, 13);
  if (!f.Number(15, 0, 65535, &call->Security)) return false;
  int32_t from_seconds = 0, from_minutes = 0;
  // Both lines must hold numbers, though only one of them is used.
  if (!f.Time(18, 1, &from_seconds) || !f.Time(19, 60, &from_minutes)) return false;
  // The seconds are the finer figure; a BBS that leaves them 0 still
  // gives the minutes.
  call->SecondsLeft = from_seconds > 0 ? from_seconds : from_minutes;
  std::string graphics = f.Text(20);
  for (char& c : graphics) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (graphics == "GR") {
    call->GraphicsOn = true;
  } else if (graphics == "NG") {
    call->GraphicsOn = false;
  } else if (graphics == "7E") {
    call->GraphicsOn = false;
    call->EightBit = false;
  } else {
    return f.Fail(20, "\"" + f.Text(20) + "\" is not GR, NG or 7E");
  }
  if (data_bits == 7) call->EightBit = false;
  if (!f.Number(21, 0, 255, &call->PageLength)) return false;
  if (!f.YesNo(22, &call->Expert)) return false;
  call->Registered = RegisteredDigits(f.Text(23));
  if (!f.Number(24, 0, 65535, &call->Conference)) return false;
  if (!f.Number(26, 0, INT32_MAX, &call->RecordNumber)) return false;
  // The caller's default protocol, by its letter; the door takes one it offers.
  const std::string protocol = f.Text(27);
  // One printable character is taken; anything else leaves the default letter and is no fault.
  if (protocol.size() == 1 && protocol[0] > ' ' && protocol[0] < 0x7F) {
    call->ProtocolLetter = protocol[0];
  }
  if (!f.Number(28, 0, INT32_MAX, &call->Uploads) ||
      !f.Number(29, 0, INT32_MAX, &call->Downloads) ||
      !f.Number(30, 0, INT32_MAX, &call->KilobytesToday) ||
      !f.Number(31, 0, INT32_MAX, &call->KilobyteLimit)) {
    return false;
  }
  if (f.Has(36)) call->Alias = f.Text(36).substr(0, kNameWidth);
  if (f.Has(38)) {
    const std::string ec = f.Text(38);
    // Unlike the earlier yes or no lines, anything but Y simply means no.
    call->ErrorCorrected = ec == "Y" || ec == "y";
  }
  return true;
}

// Works on a copy of the lines read at the start and replaces only the results, so everything else
// goes back as it came.
std::string DoorSysWithResults(const DropCall& call, const DropResults& r) {
  DropCall out = call;
  const int32_t seconds = std::max(r.SecondsLeft, 0);
  SetLine(out, 15, std::to_string(r.Security), call.Security, r.Security);
  // The time is always written: it has passed during the call.
  SetLine(out, 18, std::to_string(seconds), -1, seconds);
  // Whole minutes, rounded down: 150 seconds give 2.
  SetLine(out, 19, std::to_string(seconds / 60), -1, seconds / 60);
  SetLine(out, 28, std::to_string(r.Uploads), call.Uploads, r.Uploads);
  SetLine(out, 29, std::to_string(r.Downloads), call.Downloads, r.Downloads);
  SetLine(out, 30, std::to_string(r.KilobytesToday), call.KilobytesToday, r.KilobytesToday);
  std::string text;
  // Each line gets its own line end back, so a file with mixed ends or an unfinished last line
  // keeps them.
  for (size_t i = 0; i < out.Lines.size(); ++i) text += out.Lines[i] + out.Ends[i];
  return text;
}

}  // namespace pelko
