// A whole door run in-process: a sample board in a temporary directory, a
// scripted sysop keyboard, a scripted caller on a scripted line, a clock
// that moves only when the door waits.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "call/startup.h"
#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "testing/door_builder.h"
#include "testing/test_support.h"

namespace pelko {

/// Thrown when the door waits for input the script no longer has.
struct ScriptExhausted {};

/// A fresh sample board and a door to run on it. The caller logged on at
/// 10:00, the test clock's start.
class DoorHarness : public DoorBuilder {
 public:
  struct NoBoard {};
  /// A door with no board behind it, for tests of single routines.
  explicit DoorHarness(NoBoard) {
    char tmpl[] = "/tmp/pelko-test-XXXXXX";
    Root = mkdtemp(tmpl);
    Setup();
  }
  explicit DoorHarness(const std::string& boardmaker_args = "") {
    char tmpl[] = "/tmp/pelko-test-XXXXXX";
    Root = mkdtemp(tmpl);
    MakeBoard(boardmaker_args);
    Setup();
  }
  void MakeBoard(const std::string& boardmaker_args) {
    const std::string cmd = std::string(PELKO_BOARDMAKER) + " " + Root.string() + "/board " +
                            "--logon 10:00 " + boardmaker_args + " --print-config";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512] = {};
    if (p != nullptr) {
      if (fgets(buf, sizeof buf, p) == nullptr) buf[0] = 0;
      pclose(p);
    }
    ConfigPath = buf;
    while (!ConfigPath.empty() && (ConfigPath.back() == '\n' || ConfigPath.back() == '\r')) {
      ConfigPath.pop_back();
    }
  }
  void Setup() {
    // PCBOARD.DAT names the board as drive C:, as a DOS board would.
    Progs.Env["PELKO_DRIVE_C"] = (Root / "board").string();
    UseDisk(MakePosixFileSystem(Progs));
    Term.Console = false;  // headless unless a test says otherwise
    // In a local call every sleep lets the keyboard script go on; on a remote
    // line only waiting for the caller does (the purge of input before a
    // prompt sleeps too, and must not eat the answer).
    Clock.MinSleepMs = 1;
    Clock.OnSleep = [this](int ms) {
      if (Caller == nullptr) Idle(ms);
    };
    Build([this](Platform& sys) {
      sys.OpenLine = [this](int, const LineSettings&, Error*) -> std::unique_ptr<Line> {
        if (!LineAvailable) return nullptr;
        for (const std::string& b : pending_caller_) Side.Typing.Add(b);
        pending_caller_.clear();
        ++Side.Opens;
        Caller = &Side;
        Side.OnIdle = [this](int ms) { Idle(ms); };
        return CallerLine();
      };
    });
    D.Args = {ConfigPath};
  }
  ~DoorHarness() {
    std::error_code ec;
    if (std::getenv("PELKO_KEEP_TEST_DIRS") == nullptr) std::filesystem::remove_all(Root, ec);
  }

  /// The door is idle, waiting for input: on a remote line time passes, and
  /// the next batch of each script arrives. ScriptExhausted once the door
  /// has idled an hour with both scripts used up.
  void Idle(int ms) {
    if (Caller != nullptr) Clock.Advance(ms > 0 ? ms : 1);
    Term.Keys.Idle();
    if (Caller) Caller->Typing.Idle();
    const bool done = Term.Keys.Done() && (!Caller || Caller->Typing.Done());
    idle_ms_ = done ? idle_ms_ + (ms > 0 ? ms : 1) : 0;
    if (idle_ms_ > 3600 * 1000) throw ScriptExhausted{};
  }

  /// Puts the door on a remote call on the scripted line, as start-up would.
  void OpenRemoteLine() {
    D.Exchange.LocalMode = false;
    const LocalDateTime now = Clock.Now();
    D.Exchange.LogonSeconds = now.Hour * 3600.0 + now.Minute * 60 + now.Second;
    D.Exchange.SecondsAllowed = 3600;
    ComSetupBuffers(D.Com, 1024, 1024, 0, 0, 0);
    Error err;
    ComOpen(D.Com, D.Sys.OpenLine(1, LineSettings{}, &err), 1, 2400, 'N', 8, 1);
  }
  /// Everything the caller has been sent so far, with the line serviced.
  std::string Sent() {
    ComService(D.Com);
    return Caller ? Caller->Sent : std::string();
  }

  /// Keys the sysop types at the console, one prompt's worth at a time.
  void Keys(std::initializer_list<std::string> batches) {
    for (const std::string& b : batches) Term.Keys.Add(b);
  }
  /// What a remote caller types, one prompt's worth at a time.
  void CallerTypes(std::initializer_list<std::string> batches) {
    for (const std::string& b : batches) {
      if (Caller) {
        Caller->Typing.Add(b);
      } else {
        pending_caller_.push_back(b);
      }
    }
  }
  /// Runs the door; the exit code, -1 when the script ran out.
  int Run() {
    try {
      return RunDoor(D);
    } catch (const TestExit& e) {
      return e.Code;
    } catch (const ScriptExhausted&) {
      return -1;
    }
  }
  /// The whole local screen, rows joined with line feeds, right blanks cut.
  std::string Screen() const {
    std::string out;
    for (int row = 1; row <= kScreenRows; ++row) {
      std::string r = LocalRowText(D.Screen, row);
      while (!r.empty() && r.back() == ' ') r.pop_back();
      out += r + "\n";
    }
    return out;
  }
  std::filesystem::path BoardFile(const std::string& relative) const {
    return Root / "board" / relative;
  }

  std::filesystem::path Root;
  std::string ConfigPath;
  ScriptedCaller* Caller = nullptr;  // set once the door has opened its line
  bool LineAvailable = true;

 private:
  std::vector<std::string> pending_caller_;
  int64_t idle_ms_ = 0;
};

}  // namespace pelko
