// A door for the transfer tests: a remote caller on a captured line whose
// answers arrive one prompt at a time, a small board on the real disk under
// a fresh temporary directory, a driver double that plays DSZ, a clock that
// moves only while the door waits, and marker colour strings so that every
// colour position shows in the bytes the caller receives.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sstream>
#include <string>

#include "call/door.h"
#include "comm/com_port.h"
#include "console/clock.h"
#include "platform/line.h"
#include "platform/test_line.h"
#include "platform/test_platform.h"

namespace pelko {
namespace transfer_testing {

using CallerSide = ScriptedCaller;
using CallerLine = ScriptedCallerLine;
using pelko::OutOfScript;

class IdleClock : public TestClock {
 public:
  void SleepMs(int ms) override { Advance(ms > 0 ? ms : 1); }
};

inline std::string FileBytes(const std::filesystem::path& p) {
  if (!std::filesystem::exists(p)) return "(missing)";
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// One caller-log line as written: 62 characters and CR LF.
inline std::string LogLine(const std::string& text) {
  std::string s = text.substr(0, 62);
  s.resize(62, ' ');
  return s + "\r\n";
}

/// A remote call on a board with a download directory DL, an upload
/// directory UP, DIR files in DIRS, FSEC and UPSEC in MAIN, and DSZLOG.
class TransferDoor {
 public:
  TransferDoor() {
    // Short, so that several files fit DSZ's 127-character command line.
    char name[] = "/tmp/pt-XXXXXX";
    Root = mkdtemp(name);
    for (const char* sub : {"dl", "up", "dirs", "main", "work"}) {
      std::filesystem::create_directories(Root / sub);
    }
    Write("main/fsec", "");
    Disk = MakePosixFileSystem();
    Files = std::make_unique<FaultyFileSystem>(Disk.get());
    Platform sys;
    sys.Files = Files.get();
    sys.Time = &Clock;
    sys.Progs = &Progs;
    InitDoor(D, sys);
    auto line = std::make_unique<CallerLine>(Caller);
    ComSetupBuffers(D.Com, 1024, 1024, 0, 0, 0);
    ComOpen(D.Com, std::move(line), 1, 2400, 'N', 8, 1);
    D.Exchange.LocalMode = false;
    D.Exchange.DisplayOn = false;
    D.Exchange.ConnectSpeed = 2400;
    D.Exchange.LogonSeconds = SecondsSinceMidnight(D);
    D.Exchange.SecondsAllowed = 3600;
    D.Exchange.AllowanceBytes = 1000000;
    D.Exchange.FullName = "JOHN DOE";
    D.Exchange.FirstName = "JOHN";
    D.Call.PortRate = 2400;
    D.Call.Today = DateText(D);
    D.Colors = {"<Y>", "<G>", "<R>", "<C>", "<W>", "", "", ""};
    D.Board.SysopName = "THE SYSOP";
    D.Board.CallerLogDir = DoorPath("");
    D.Board.CallerLogName = "CALLER";
    D.Board.MainDir = DoorPath("main/");
    D.Board.FsecName = "FSEC";
    D.Board.TransferLogPath = DoorPath("main/DOWNLOAD.TXT");
    D.Board.DownloadPaths = DoorPath("dl/");
    D.Board.UploadDir = DoorPath("up/");
    D.Board.PublicUploadDirDir = DoorPath("dirs/");
    D.Board.DirCount = 2;
    D.User.Security = 20;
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
    D.Call.ProtocolLetter = 'Z';
    D.Call.ProtocolName = "ZModem";
    Write("main/DOWNLOAD.TXT", "");
  }
  ~TransferDoor() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }

  /// Turns DSZLOG on (and batch transfers with it).
  void UseDszLog() {
    D.Config.DszLog = DoorPath("main/DSZLOG");
    D.Call.BatchDownloadAllowed = D.Call.BatchUploadAllowed = true;
  }
  std::string DoorPath(const std::string& relative) const {
    std::string s = Root.string() + "/" + relative;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  void Write(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path p = Root / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read(const std::string& relative) const { return FileBytes(Root / relative); }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Root / relative); }
  /// Answers the caller types, one per prompt.
  void Types(std::initializer_list<std::string> batches) {
    for (const std::string& b : batches) Caller->Batches.push_back(b);
  }
  /// Everything the caller received so far.
  /// A batch typed as soon as the caller has received text.
  void TypesAfter(const std::string& text, const std::string& batch) {
    Caller->Trigger = text;
    Caller->Triggered = batch;
  }
  std::string Sent() {
    ComService(D.Com);
    return Caller->Sent;
  }
  std::string CallerLog() const { return FileBytes(Root / "CALLER"); }
  /// Runs f; true when it ended the door with a fatal stop.
  template <typename F>
  bool Fatal(F f) {
    try {
      f();
    } catch (const TestExit&) {
      return true;
    }
    return false;
  }
  /// What DSZ writes into DSZLOG on its next run.
  void DszWrites(const std::string& lines) {
    Progs.OnRun = [this, lines](const ProgramCall&) { Write("main/DSZLOG", lines); };
  }

  std::filesystem::path Root;
  IdleClock Clock;
  TestPrograms Progs;
  std::unique_ptr<FileSystem> Disk;
  std::unique_ptr<FaultyFileSystem> Files;
  std::shared_ptr<CallerSide> Caller = std::make_shared<CallerSide>();
  Door D;
};

}  // namespace transfer_testing
}  // namespace pelko
