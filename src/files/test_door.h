// A door for the file-directory tests: a remote caller on a captured line
// whose answers arrive one prompt at a time, the real disk under a fresh
// temporary directory, a clock that moves only when the door waits, and
// marker colour strings so every colour position shows in the bytes sent.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "call/door.h"
#include "comm/com_port.h"
#include "console/clock.h"
#include "platform/line.h"
#include "platform/test_line.h"
#include "platform/test_platform.h"

namespace pelko {

using CallerSide = ScriptedCaller;
using CallerScript = ScriptedCallerLine;

class IdleClock : public TestClock {
 public:
  void SleepMs(int ms) override { Advance(ms > 0 ? ms : 1); }
};

inline std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TestDoor {
 public:
  TestDoor() {
    std::random_device rd;
    Root = std::filesystem::temp_directory_path() /
           ("pelko-files-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(Root);
    Disk = MakePosixFileSystem();
    Files = std::make_unique<FaultyFileSystem>(Disk.get());
    Platform sys;
    sys.Files = Files.get();
    sys.Time = &Clock;
    sys.Progs = &Progs;
    InitDoor(D, sys);
    Caller->MaxIdleWaits = 0;
    auto line = std::make_unique<CallerScript>(Caller);
    ComSetupBuffers(D.Com, 1024, 1024, 0, 0, 0);
    ComOpen(D.Com, std::move(line), 1, 2400, 'N', 8, 1);
    D.Exchange.LocalMode = false;
    D.Exchange.DisplayOn = false;
    D.Exchange.LogonSeconds = SecondsSinceMidnight(D);
    D.Exchange.SecondsAllowed = 8 * 3600;
    D.Colors = {"<Y>", "<G>", "<R>", "<C>", "<W>", "", "", ""};
    D.Board.CallerLogDir = DoorPath("");
    D.Board.CallerLogName = "CALLER";
    D.Board.MainDir = DoorPath("main/");
    D.User.Security = 20;
  }
  ~TestDoor() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }

  /// The door's name for a path under the root: upper-cased, so every
  /// lookup goes through the case-insensitive match.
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
  /// Answers the caller types, one per prompt.
  void Types(std::initializer_list<std::string> batches) {
    for (const std::string& b : batches) Caller->Batches.push_back(b);
  }
  /// A batch the caller sends once the output holds text (a Ctrl-K mid-scan).
  void TypesAfter(const std::string& text, const std::string& batch) {
    Caller->Trigger = text;
    Caller->Triggered = batch;
  }
  /// What the caller received since the last call.
  std::string Take() {
    if (D.Com.IsOpen) ComService(D.Com);
    std::string s = Caller->Sent.substr(taken_);
    taken_ = Caller->Sent.size();
    return s;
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

  std::filesystem::path Root;
  IdleClock Clock;
  TestPrograms Progs;
  std::unique_ptr<FileSystem> Disk;
  std::unique_ptr<FaultyFileSystem> Files;
  std::shared_ptr<CallerSide> Caller = std::make_shared<CallerSide>();
  Door D;

 private:
  size_t taken_ = 0;
};

/// One caller-log line as written: 62 characters and CR LF.
inline std::string LogLine(const std::string& text) {
  std::string s = text.substr(0, 62);
  s.resize(62, ' ');
  return s + "\r\n";
}

}  // namespace pelko
