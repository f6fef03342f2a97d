// A door for the transfer tests: a remote caller on a scripted line whose
// answers arrive one prompt at a time, a small board on the real disk under
// a fresh temporary directory, a driver double that plays DSZ, a clock that
// moves only while the door waits, and marker colour strings so that every
// colour position shows in the bytes the caller receives.
#pragma once

#include "testing/test_door.h"

namespace pelko {
namespace transfer_testing {

using CallerSide = ScriptedCaller;
using CallerLine = ScriptedLine;
using pelko::LogLine;
using pelko::OutOfScript;

/// A file's bytes, or "(missing)" when there is none.
inline std::string FileBytes(const std::filesystem::path& p) {
  if (!std::filesystem::exists(p)) return "(missing)";
  return pelko::ReadFileBytes(p);
}

/// A remote call on a board with a download directory DL, an upload
/// directory UP, DIR files in DIRS, FSEC and UPSEC in MAIN, and DSZLOG.
class TransferDoor : public RemoteTestDoor {
 public:
  // A short root, so that several files fit DSZ's 127-character command line.
  TransferDoor() : RemoteTestDoor("/tmp/pt-XXXXXX") {
    for (const char* sub : {"dl", "up", "dirs", "main", "work"}) {
      std::filesystem::create_directories(Root / sub);
    }
    Write("main/fsec", "");
    Caller->Handle = 7;
    D.Exchange.SecondsAllowed = 3600;
    D.Exchange.ConnectSpeed = 2400;
    D.Exchange.AllowanceBytes = 1000000;
    D.Exchange.FullName = "JOHN DOE";
    D.Exchange.FirstName = "JOHN";
    D.Call.PortRate = 2400;
    D.Call.Today = DateText(D);
    D.Board.SysopName = "THE SYSOP";
    D.Board.FsecName = "FSEC";
    D.Board.TransferLogPath = DoorPath("main/DOWNLOAD.TXT");
    D.Board.DownloadPaths = DoorPath("dl/");
    D.Board.UploadDir = DoorPath("up/");
    D.Board.PublicUploadDirDir = DoorPath("dirs/");
    D.Board.DirCount = 2;
    D.Config.DszProgram = "/USR/LOCAL/BIN/DSZ";
    D.Config.ZmodemSend = "port 1 sz";
    D.Config.ZmodemReceive = "port 1 rz";
    D.Config.YmodemSend = "port 1 sb";
    D.Config.YmodemReceive = "port 1 rb";
    D.Config.YmodemGSend = "port 1 sb -g";
    D.Config.YmodemGReceive = "port 1 rb -g";
    D.Config.UploadCreditSeconds = 300;
    D.Call.DszCommandLength =
        static_cast<int16_t>(D.Config.DszProgram.size() + 1 + D.Config.YmodemGSend.size());
    D.Call.Protocol = TransferProtocol::kZmodem;
    Write("main/DOWNLOAD.TXT", "");
  }
  /// Turns DSZLOG on (and batch transfers with it).
  void UseDszLog() {
    D.Config.DszLog = DoorPath(kDszLog);
    D.Call.BatchDownloadAllowed = D.Call.BatchUploadAllowed = true;
  }
  /// Puts lines into DSZLOG, as a run of DSZ leaves them.
  void WriteDszLog(const std::string& lines) { Write(kDszLog, lines); }
  std::string Read(const std::string& relative) const { return FileBytes(Root / relative); }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(Root / relative);
  }
  std::string CallerLog() const { return FileBytes(Root / "CALLER"); }
  /// What DSZ writes into DSZLOG on its next run.
  void DszWrites(const std::string& lines) {
    Progs.OnRun = [this, lines](const ProgramCall&) { WriteDszLog(lines); };
  }

 private:
  static constexpr const char* kDszLog = "main/DSZLOG";
};

}  // namespace transfer_testing
}  // namespace pelko
