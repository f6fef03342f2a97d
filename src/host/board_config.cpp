// Reading PCBOARD.DAT and appending to the transfer record file.
#include "host/board_config.h"

#include "common/open_retry.h"
#include "common/reader.h"
#include "common/shared_text.h"
#include "common/text.h"
#include "core/door.h"
#include "core/fatal.h"

namespace pelko {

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
  return Cut(s, n);
}

bool FlagItem(const std::string& item) {
  return item == "-1";
}

int16_t ComPortItem(const std::string& item) {
  if (item.empty() || item[0] < '1' || item[0] > '4') return 0;
  return static_cast<int16_t>(item[0] - '0');
}

int16_t PrinterPortItem(const std::string& item) {
  int16_t n = TextToInt16(item);
  return n >= 1 && n <= 3 ? n : 1;
}

void ReadBoardConfig(Door& d) {
  auto f = OpenRetry(d, d.Config.BoardFilePath, FileKind::kBytes, FileShare::kRead, FileOp::kRead);
  if (!f) FatalStop(d, std::string("Could not access file ") + "(pcboard.dat)");
  Reader& r = d.Rdr;
  ReaderStart(r, f.get(), "pcboard.dat");
  auto item = [&](int n) { return ReadItem(r, "PCBOARD.DAT", static_cast<int16_t>(n)); };
  BoardConfig& b = d.Board;

  b.SysopName = TextItem(item(2), 12);
  b.CallerLogName = TextItem(item(18), 8);
  if (b.CallerLogName.empty()) b.CallerLogName = "CALLER";
  b.CallerLogDir = TextItem(item(19), 30);
  b.UsersName = TextItem(item(22), 8);
  b.CnamesName = TextItem(item(23), 8);
  b.FsecName = TextItem(item(24), 8);
  b.TransferLogPath = TextItem(item(33), 25);
  b.UploadDir = DirectoryItem(item(34), 25);
  b.DirFilesDir = DirectoryItem(item(35), 25);
  b.MainDir = DirectoryItem(item(36), 25);
  if (b.CallerLogDir.empty()) b.CallerLogDir = b.MainDir;
  b.CallerLogDir = DirectoryItem(b.CallerLogDir, 30);
  b.PublicUploadDirDir = DirectoryItem(item(38), 25);
  b.DownloadPaths = TextItem(item(40), 255);
  b.ComPortNumber = ComPortItem(item(44));
  b.LockedSpeed = TextToInt16(item(45));
  b.DownloadSecurity = TextToInt16(item(52));
  b.UploadSecurity = TextToInt16(item(69));
  b.ConferenceCount = TextToInt16(item(80));
  b.DirCount = TextToInt16(item(81));
  b.UploadsPrivate = FlagItem(item(83));
  b.NoGraphics = FlagItem(item(86));
  b.Network = FlagItem(item(94));
  b.NodeNumber = TextItem(item(95), 2);
  b.PrinterPort = PrinterPortItem(item(109));

  r.ReaderFile = nullptr;
  r.ReaderAtEnd = true;
}

void AppendTransferRecord(Door& d, const std::string& line) {
  if (d.Board.TransferLogPath.empty()) return;
  // The shared device holds the file's lock from the open to the close, so
  // lines from other nodes never interleave with this one.
  SharedTextFile f;
  AssignShared(f, d.Board.TransferLogPath);
  if (OpenShared(d, f, FileShare::kWrite, FileOp::kAppend) != 0) return;
  SharedWriteLine(f, line);
  CloseShared(f);
}

}  // namespace pelko
