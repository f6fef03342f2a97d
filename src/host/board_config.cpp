// Reading PCBOARD.DAT and appending to the transfer record file.
#include "host/board_config.h"

#include "common/reader.h"
#include "common/text.h"
#include "core/door.h"
#include "core/fatal.h"
#include "services/open_retry.h"
#include "services/shared_text.h"

namespace pelko {

namespace {

// The lines of PCBOARD.DAT the door reads, by their 1-based number.
constexpr int kSysopNameItem = 2;
constexpr int kCallerLogNameItem = 18;
constexpr int kCallerLogDirItem = 19;
constexpr int kUsersNameItem = 22;
constexpr int kCnamesNameItem = 23;
constexpr int kFsecNameItem = 24;
constexpr int kTransferLogItem = 33;
constexpr int kUploadDirItem = 34;
constexpr int kDirFilesDirItem = 35;
constexpr int kMainDirItem = 36;
constexpr int kPublicUploadDirDirItem = 38;
constexpr int kDownloadPathsItem = 40;
constexpr int kComPortItem = 44;
constexpr int kLockedSpeedItem = 45;
constexpr int kDownloadSecurityItem = 52;
constexpr int kUploadSecurityItem = 69;
constexpr int kConferenceCountItem = 80;
constexpr int kDirCountItem = 81;
constexpr int kUploadsPrivateItem = 83;
constexpr int kNoGraphicsItem = 86;
constexpr int kNetworkItem = 94;
constexpr int kNodeNumberItem = 95;
constexpr int kPrinterPortItem = 109;

}  // namespace

std::string TextItem(const std::string& item, size_t n) {
  return Cut(item, n);
}

std::string DirectoryItem(const std::string& item, size_t n) {
  std::string s = Cut(item, n);
  // An empty item names the current directory; a lone backslash would
  // name the root instead.
  if (s.empty()) return s;
  // Linux paths end in '/', DOS paths in '\': either counts.
  if (s.back() != '\\' && s.back() != '/') s.push_back('\\');
  // The length limit outranks the separator: with n = 25, a 25-character item without one gains a
  // backslash as its 26th character and loses it again here, while a 24-character item keeps it.
  return Cut(s, n);
}

// Only the exact text -1 sets a flag; an empty item, 0, or -1 with a blank beside it reads as
// false.
bool FlagItem(const std::string& item) {
  return item == "-1";
}

// Only the first character is looked at: 1 to 4 gives that port, and 0 stands for an empty item or
// any other start, so COM2 gives 0.
int16_t ComPortItem(const std::string& item) {
  if (item.empty() || item[0] < '1' || item[0] > '4') return 0;
  return static_cast<int16_t>(item[0] - '0');
}

uint16_t SpeedItem(const std::string& item) {
  // 38400 does not fit a signed 16-bit number; speeds are unsigned.
  if (item.empty() || item.size() > 5) return 0;
  // At most five digits get here, so the sum stays at or below 99999 and cannot overflow 32 bits;
  // the range is tested once, after the loop. 38400 passes, 65536 becomes 0, and 115200 was
  // already turned away for its six characters.
  uint32_t v = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v <= 0xFFFF ? static_cast<uint16_t>(v) : 0;
}

// A number outside 1 to 3 falls back to port 1, not to 0 as in ComPortItem, so the result is 1, 2
// or 3.
int16_t PrinterPortItem(const std::string& item) {
  int16_t n = TextToInt16(item);
  return n >= 1 && n <= 3 ? n : 1;
}

void ReadBoardConfig(Door& d) {
  auto f = OpenRetry(d, d.Config.BoardFilePath, FileKind::kBytes, FileShare::kRead, FileOp::kRead);
  if (!f) FatalStop(d, std::string("Could not access file ") + "(pcboard.dat)");
  // Lends the door's own reader this file until the function ends. Declared after f, the loan is
  // destroyed before it, while the file object still exists.
  const ReaderLoan loan(d.Rdr, f.get(), "pcboard.dat");
  Reader& r = d.Rdr;
  auto item = [&](int n) { return ReadItem(r, "PCBOARD.DAT", static_cast<int16_t>(n)); };
  BoardConfig& b = d.Board;

  b.SysopName = TextItem(item(kSysopNameItem), 12);
  b.CallerLogName = TextItem(item(kCallerLogNameItem), 8);
  if (b.CallerLogName.empty()) b.CallerLogName = "CALLER";
  b.CallerLogDir = TextItem(item(kCallerLogDirItem), 30);
  b.UsersName = TextItem(item(kUsersNameItem), 8);
  b.CnamesName = TextItem(item(kCnamesNameItem), 8);
  b.FsecName = TextItem(item(kFsecNameItem), 8);
  b.TransferLogPath = TextItem(item(kTransferLogItem), 25);
  b.UploadDir = DirectoryItem(item(kUploadDirItem), 25);
  b.DirFilesDir = DirectoryItem(item(kDirFilesDirItem), 25);
  b.MainDir = DirectoryItem(item(kMainDirItem), 25);
  // MainDir has to be read by now, as it stands in for an empty log directory. At no more than 25
  // characters it fits the limit of 30 applied next, which adds a separator only where one is
  // lacking.
  if (b.CallerLogDir.empty()) b.CallerLogDir = b.MainDir;
  b.CallerLogDir = DirectoryItem(b.CallerLogDir, 30);
  b.PublicUploadDirDir = DirectoryItem(item(kPublicUploadDirDirItem), 25);
  b.DownloadPaths = TextItem(item(kDownloadPathsItem), 255);
  b.ComPortNumber = ComPortItem(item(kComPortItem));
  b.LockedSpeed = SpeedItem(item(kLockedSpeedItem));
  b.DownloadSecurity = TextToInt16(item(kDownloadSecurityItem));
  b.UploadSecurity = TextToInt16(item(kUploadSecurityItem));
  b.ConferenceCount = TextToInt16(item(kConferenceCountItem));
  b.DirCount = TextToInt16(item(kDirCountItem));
  b.UploadsPrivate = FlagItem(item(kUploadsPrivateItem));
  b.NoGraphics = FlagItem(item(kNoGraphicsItem));
  b.Network = FlagItem(item(kNetworkItem));
  b.NodeNumber = TextItem(item(kNodeNumberItem), 2);
  b.PrinterPort = PrinterPortItem(item(kPrinterPortItem));
}

void AppendTransferRecord(Door& d, const std::string& line) {
  if (d.Board.TransferLogPath.empty()) return;
  // The shared device holds the file's lock from the open to the close, so
  // lines from other nodes never interleave with this one.
  SharedTextFile f;
  AssignShared(f, d.Board.TransferLogPath);
  Error err;
  if (!OpenShared(d, f, FileShare::kWrite, FileOp::kAppend, &err)) return;
  // A failed write is not acted on, so CloseShared still runs and gives up the lock held since the
  // open.
  SharedWriteLine(f, line, &err);
  CloseShared(f, &err);
}

}  // namespace pelko
