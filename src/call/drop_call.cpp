// Calls from DOOR32.SYS and DOOR.SYS: the options, the drop file read into
// the records a PCBOARD.SYS call fills, the door's own caller file, and
// DOOR.SYS written back.
#include "call/drop_call.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "console/date_time.h"
#include "core/door.h"
#include "core/fatal.h"
#include "core/time_of_day.h"
#include "host/caller_base.h"
#include "host/host_io.h"
#include "host/record_fields.h"
#include "host/user_record.h"
#include "platform/line.h"
#include "services/open_retry.h"

namespace pelko {

namespace {

// The most of a drop file the door reads: a 52-line DOOR.SYS is under 1 KB.
constexpr size_t kDropFileMax = 65536;
constexpr double kKilobyte = 1024;

constexpr size_t kCity = 25, kDataPhone = 61, kVoicePhone = 74, kLastDate = 87;
constexpr size_t kExpert = 100, kRegistered = 102;

bool ParseNode(const std::string& s, int* node) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *node);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size() && *node >= 1 && *node <= 9999;
}

// A drop-file fault stops the door before the caller's line is open, and a
// door on the caller's stdio has no screen: the message goes to standard
// error too, where the BBS logs what its doors say.
[[noreturn]] void DropStop(Door& d, const std::string& message) {
  std::fprintf(stderr, "pelko: %s\n", message.c_str());
  std::fflush(stderr);
  FatalStop(d, message);
}

bool HasNodeMark(const std::string& s) {
  return s.find("%N") != std::string::npos || s.find("%n") != std::string::npos;
}

const char* KindName(DropKind k) {
  return k == DropKind::kDoor32 ? "DOOR32.SYS" : "DOOR.SYS";
}

std::string ReadDropText(Door& d, const std::string& path) {
  const std::string what = std::string(KindName(d.Drop.Kind)) + " (" + path + ")";
  Error err;
  std::unique_ptr<File> f = d.Sys.Files->Open(path, OpenOp::kRead, &err);
  if (!f) DropStop(d, "Could not open " + what + ", error " + IntToStr(err.Dos, 0));
  std::string text;
  char buf[4096];
  for (;;) {
    const long n = f->Read(buf, sizeof buf, &err);
    if (n < 0) DropStop(d, "Could not read " + what + ", error " + IntToStr(err.Dos, 0));
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kDropFileMax) DropStop(d, what + " is too long to be a drop file");
  }
  return text;
}

std::string FirstWord(const std::string& name) {
  const size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank);
}

void FillExchange(Door& d) {
  const DropCall& c = d.Drop.Call;
  ExchangeRecord& x = d.Exchange;
  x = ExchangeRecord{};
  // The door keeps this call's time itself, as a later host's does.
  x.Layout = ExchangeLayout::kLater;
  x.DisplayOn = c.DisplayOn;
  x.PrinterOn = c.PrinterOn;
  x.PageBellOn = c.PageBellOn;
  x.CallerAlarmOn = c.CallerAlarmOn;
  x.SysopFlag = "  ";
  x.LocalMode = c.Line == DropLine::kLocal;
  x.ConnectSpeed = x.LocalMode ? 0 : static_cast<uint16_t>(std::min<uint32_t>(c.Speed, 65535));
  const std::string& name = d.Drop.ByAlias && !c.Alias.empty() ? c.Alias : c.RealName;
  x.FullName = UpperCase(name);
  x.FirstName = FirstWord(x.FullName);
  x.GraphicsOn = c.GraphicsOn;
  x.EightBit = c.EightBit;
  x.Password.assign(12, ' ');
  x.LogonSeconds = SecondsSinceMidnight(d);
  x.SecondsAllowed = c.SecondsLeft;
  x.StartSecondsAllowed = x.SecondsAllowed;
  x.LogonTimeText = TimeText(d).substr(0, 5);
  x.CurrentConference = c.Conference;
  for (char digit : c.Registered) x.Joined[digit - '0'] = -1;
  // Without a daily limit in the file, the day's downloads are not capped.
  x.AllowanceBytes = c.KilobyteLimit < 0 ? 1e15 : static_cast<double>(c.KilobyteLimit) * kKilobyte;
  x.ErrorCorrected = c.ErrorCorrected;
  x.NodeNumber = c.Node;
  x.MinutesRemaining = static_cast<int16_t>(std::min(c.SecondsLeft / 60, 32767));
  // DOOR.SYS's page length is the caller's screen; a window size the
  // caller's telnet client sends later still wins.
  if (c.Kind == DropKind::kDoorSys && c.PageLength > 0) {
    d.Call.ScreenRows = static_cast<int16_t>(c.PageLength);
  }
}

// DOOR32.SYS names the caller's line itself: the descriptor or device it
// hands over, through telnet when it is a socket.
void UseDropLine(Door& d) {
  const DropCall& c = d.Drop.Call;
  if (d.Drop.Kind == DropKind::kDoorSys) {
    if (c.Line != DropLine::kLocal) {
      d.Board.ComPortNumber = static_cast<int16_t>(std::clamp(c.ComPort, 1, 4));
    }
    return;
  }
  if (c.Line == DropLine::kLocal) return;
  std::string endpoint = c.Device.empty() ? "fd:" + std::to_string(c.Handle) : c.Device;
  if (c.Line == DropLine::kTelnet) endpoint = "telnet:" + endpoint;
  d.Sys.OpenLine = [endpoint](int port, const LineSettings& s, Error* err) {
    return OpenLine(port, endpoint, s, err);
  };
}

}  // namespace

std::string NodeFileName(const std::string& name, int node) {
  if (name.empty() || node <= 0) return name;
  const std::string n = std::to_string(node);
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 1 < name.size() && (name[i + 1] == 'N' || name[i + 1] == 'n')) {
      out += n;
      replaced = true;
      ++i;
    } else {
      out += name[i];
    }
  }
  if (replaced) return out;
  const size_t base =
      name.find_last_of("/\\:") == std::string::npos ? 0 : name.find_last_of("/\\:") + 1;
  const size_t dot = name.find('.', base);
  const size_t at = dot == std::string::npos ? name.size() : dot;
  return name.substr(0, at) + "-" + n + name.substr(at);
}

void TakeDoorOptions(Door& d) {
  DropSetup& s = d.Drop;
  std::vector<std::string> rest;
  const std::vector<std::string>& a = d.Args;
  bool bad = false;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& o = a[i];
    const bool has_value = i + 1 < a.size();
    if (o == "--door32" || o == "--doorsys") {
      if (!has_value || s.Kind != DropKind::kNone) {
        bad = true;
        break;
      }
      s.Kind = o == "--door32" ? DropKind::kDoor32 : DropKind::kDoorSys;
      s.Path = a[++i];
    } else if (o == "--node") {
      if (!has_value || !ParseNode(a[i + 1], &s.Node)) {
        bad = true;
        break;
      }
      ++i;
    } else if (o == "--dszlog" || o == "--temp" || o == "--callers") {
      if (!has_value) {
        bad = true;
        break;
      }
      (o == "--dszlog" ? s.DszLog : o == "--temp" ? s.TempName : s.CallerFile) = a[++i];
    } else if (o == "--find-by") {
      if (!has_value || (a[i + 1] != "name" && a[i + 1] != "alias")) {
        bad = true;
        break;
      }
      s.ByAlias = a[++i] == "alias";
    } else if (o == "--logoff-status") {
      s.LogoffStatus = true;
    } else {
      rest.push_back(o);
    }
  }
  // Left as given, the arguments no longer count one, and the usage shows.
  if (!bad) d.Args = rest;
}

bool TakeCallFromDropFile(Door& d) {
  DropSetup& s = d.Drop;
  if (s.Node == 0) {
    const std::string env = d.Sys.Progs->GetEnv("PELKO_NODE");
    if (!env.empty() && !ParseNode(env, &s.Node)) {
      DropStop(d, "PELKO_NODE is not a node number (1 to 9999): " + Cut(env, 40));
    }
  }
  int node = s.Node;
  if (s.Kind != DropKind::kNone) {
    if (node == 0 && HasNodeMark(s.Path)) {
      DropStop(d, "The drop file's name holds %N, and no --node or PELKO_NODE says the node");
    }
    const std::string path =
        node > 0 && s.Path.find("%N") != std::string::npos ? NodeFileName(s.Path, node) : s.Path;
    s.Path = path;
    const std::string text = ReadDropText(d, path);
    Error err;
    const bool ok = s.Kind == DropKind::kDoor32 ? ParseDoor32Sys(text, &s.Call, &err)
                                                : ParseDoorSys(text, &s.Call, &err);
    if (!ok) DropStop(d, std::string(KindName(s.Kind)) + " (" + path + "), " + err.Text);
    if (node == 0) node = s.Call.Node;
  }
  // Per-node names: replaced or numbered whenever the node is known.
  DoorConfig& c = d.Config;
  if (!s.TempName.empty()) c.TempArcName = s.TempName;
  c.TempArcName = NodeFileName(c.TempArcName, node);
  const std::string log = NodeFileName(s.DszLog.empty() ? c.DszLog : s.DszLog, node);
  if (log != c.DszLog) {
    c.DszLog = log;
    // The protocol driver finds its log by the same name.
    d.Sys.Progs->SetEnv("DSZLOG", log);
  }
  if (s.Kind == DropKind::kNone) return false;
  FillExchange(d);
  UseDropLine(d);
  return true;
}

void FindDropCaller(Door& d) {
  const DropCall& c = d.Drop.Call;
  std::string path = d.Drop.CallerFile;
  if (path.empty()) path = d.Board.MainDir + "PELKO.USR";
  const std::string& name = d.Drop.ByAlias && !c.Alias.empty() ? c.Alias : c.RealName;
  bool added = false;
  Error err;
  const int32_t number = FindOrAddCaller(*d.Sys.Files, path, name, &added, &err,
                                         [&d, &path](File& users, Error* lock_err) {
                                           return LockWait(d, users, path, 0, 0, true, lock_err);
                                         });
  if (number == 0) DropStop(d, err.Text);
  d.Drop.CallerFile = path;
  d.Exchange.UserRecordNumber = number;

  UserRecord& u = d.User;
  u = UserRecord{};
  auto f = OpenRetry(d, path, FileKind::kRecords256, FileShare::kRead, FileOp::kRead);
  Error e;
  if (!f || !f->Seek(int64_t{number - 1} * kUserRecordSize, &e)) {
    FatalStop(d, "Could not locate caller's record in USERS file");
  }
  ReadWhole(d, *f, "users", u.Raw, kUserRecordSize);
  f.reset();
  DecodeUserRecord(u);

  // The BBS decides this call's security and time; the door's record keeps
  // what the BBS does not.
  u.Security = c.Security;
  u.ProtocolLetter = c.ProtocolLetter;
  const std::string today = DateText(d);
  if (u.LastDate.substr(0, 8) != today) u.DownloadedToday = 0;
  if (d.Drop.Kind == DropKind::kDoorSys) {
    u.City = c.City;
    u.VoicePhone = c.HomePhone;
    u.DataPhone = c.DataPhone;
    PutText(u.Raw, kCity, 24, u.City);
    PutText(u.Raw, kVoicePhone, 13, u.VoicePhone);
    PutText(u.Raw, kDataPhone, 13, u.DataPhone);
    u.ExpertFlag = c.Expert ? 'Y' : 'N';
    u.Raw[kExpert] = static_cast<uint8_t>(u.ExpertFlag);
    u.Registered = c.Registered;
    u.Registered.resize(9, ' ');
    PutText(u.Raw, kRegistered, 9, u.Registered);
    u.Uploads = static_cast<int16_t>(std::min(c.Uploads, 32767));
    u.Downloads = static_cast<int16_t>(std::min(c.Downloads, 32767));
    u.DownloadedToday = static_cast<double>(c.KilobytesToday) * kKilobyte;
  }
}

bool WriteBackDropCall(Door& d, bool logged_off) {
  if (d.Drop.Kind == DropKind::kNone) return false;
  UpdateUserRecord(d, logged_off);
  // The day the bytes downloaded today belong to, on every call: the BBS
  // keeps the logon dates, the door's record only this.
  PutText(d.User.Raw, kLastDate, 8, d.Call.Today);
  auto users =
      OpenRetry(d, d.Drop.CallerFile, FileKind::kRecords256, FileShare::kWrite, FileOp::kRead);
  if (!users) FatalStop(d, "Could not access file (" + d.Drop.CallerFile + ")");
  Error e;
  if (!users->Seek(int64_t{d.Exchange.UserRecordNumber - 1} * kUserRecordSize, &e)) {
    HostIoStop(d, "seek in", d.Drop.CallerFile, e.Dos);
  }
  WriteWhole(d, *users, d.Drop.CallerFile, d.User.Raw, kUserRecordSize);
  users.reset();
  if (d.Drop.Kind != DropKind::kDoorSys) return true;  // DOOR32.SYS is never read back

  const DropCall& c = d.Drop.Call;
  DropResults r;
  r.Security = std::clamp<int32_t>(d.User.Security, 0, 65535);
  const double left = d.Exchange.SecondsAllowed - SecondsSince(d, d.Exchange.LogonSeconds);
  r.SecondsLeft = left > 0 ? static_cast<int32_t>(std::min(std::floor(left), 2e9)) : 0;
  // The BBS's counts, moved on by what this call added.
  r.Uploads = c.Uploads + (d.User.Uploads - std::min(c.Uploads, 32767));
  r.Downloads = c.Downloads + (d.User.Downloads - std::min(c.Downloads, 32767));
  r.Uploads = std::max(r.Uploads, 0);
  r.Downloads = std::max(r.Downloads, 0);
  const double kb = std::round(d.Call.BytesToday / kKilobyte);
  r.KilobytesToday = kb > 0 && kb < 2e9 ? static_cast<int64_t>(kb) : c.KilobytesToday;
  if (d.Call.BytesToday == static_cast<double>(c.KilobytesToday) * kKilobyte) {
    r.KilobytesToday = c.KilobytesToday;
  }
  const std::string text = DoorSysWithResults(c, r);
  Error err;
  std::unique_ptr<File> f = d.Sys.Files->Open(d.Drop.Path, OpenOp::kReadWrite, &err);
  if (!f) HostIoStop(d, "open", d.Drop.Path, err.Dos);
  WriteWhole(d, *f, d.Drop.Path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!f->Truncate(&err)) HostIoStop(d, "write", d.Drop.Path, err.Dos);
  return true;
}

int DoorExitStatus(Door& d) {
  return d.Drop.LogoffStatus && d.Call.LoggedOff ? 1 : 0;
}

}  // namespace pelko
