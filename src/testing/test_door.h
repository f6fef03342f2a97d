// A door on a remote call for the tests of single commands: a scripted
// caller on a scripted line whose answers arrive one prompt at a time, the
// real disk under a fresh temporary directory, a clock that moves only when
// the door waits, and marker colour strings so every colour position shows
// in the bytes the caller receives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "comm/com_port.h"
#include "console/date_time.h"
#include "testing/door_builder.h"
#include "testing/test_support.h"

namespace pelko {

/// One caller-log line as written: 62 characters and CR LF.
inline std::string LogLine(const std::string& text) {
  std::string s = text.substr(0, 62);
  s.resize(62, ' ');
  return s + "\r\n";
}

class RemoteTestDoor : public DoorBuilder {
 public:
  /// root_template: a mkdtemp template for the board's directory.
  explicit RemoteTestDoor(std::string root_template = "/tmp/pelko-door-XXXXXX") {
    Root = mkdtemp(root_template.data());
    Clock.MinSleepMs = 1;
    Side.MaxIdleWaits = 100000;
    Side.Handle = 7;
    // No console and no printer: the call is the caller's alone.
    Build([](Platform& sys) {
      sys.Term = nullptr;
      sys.Prn = nullptr;
    });
    OpenCallerLine();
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
  ~RemoteTestDoor() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
  RemoteTestDoor(const RemoteTestDoor&) = delete;
  RemoteTestDoor& operator=(const RemoteTestDoor&) = delete;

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
    for (const std::string& b : batches) Caller->Typing.Add(b);
  }
  /// A batch the caller sends once the output holds text (a Ctrl-K mid-scan).
  void TypesAfter(const std::string& text, const std::string& batch) {
    Caller->Trigger = text;
    Caller->Triggered = batch;
  }
  /// Everything the caller received so far.
  std::string Sent() {
    if (D.Com.IsOpen) ComService(D.Com);
    return Caller->Sent;
  }
  /// What the caller received since the last call.
  std::string Take() {
    std::string s = Sent().substr(taken_);
    taken_ = Caller->Sent.size();
    return s;
  }
  std::string CallerLog() const { return ReadFileBytes(Root / "CALLER"); }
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
  ScriptedCaller* const Caller = &Side;

 private:
  size_t taken_ = 0;
};

/// A remote call whose caller never runs out of answers: a wait past the
/// script ends the way the door's own watchdogs end it.
class TestDoor : public RemoteTestDoor {
 public:
  TestDoor() { Caller->MaxIdleWaits = 0; }
};

}  // namespace pelko
