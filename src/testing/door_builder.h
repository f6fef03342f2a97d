// The one builder of a door under test: the test side of every seam (the
// clock, the programs, the printer, the console, the real disk behind a
// fault injector, a caller on a scripted line) and the door built on them.
// The fixtures of each folder are thin conveniences over it.
#pragma once

#include <functional>
#include <memory>

#include "comm/com_port.h"
#include "console/door_setup.h"
#include "core/door.h"
#include "platform/file_system.h"
#include "testing/test_clock.h"
#include "testing/test_line.h"
#include "testing/test_platform.h"
#include "testing/test_terminal.h"

namespace pelko {

class DoorBuilder {
 public:
  DoorBuilder() { UseDisk(MakePosixFileSystem()); }
  DoorBuilder(const DoorBuilder&) = delete;
  DoorBuilder& operator=(const DoorBuilder&) = delete;

  /// Puts disk behind the fault injector in place of the real disk (one
  /// that maps drive letters through Progs, say).
  void UseDisk(std::unique_ptr<FileSystem> disk) {
    Files.reset();
    Disk = std::move(disk);
    Files = std::make_unique<FaultyFileSystem>(Disk.get());
  }
  /// Builds the door on every test seam; edit may first leave a seam out
  /// (a door with no console or printer) or set the line opener.
  void Build(const std::function<void(Platform&)>& edit = nullptr) {
    Platform sys;
    sys.Files = Files.get();
    sys.Time = &Clock;
    sys.Progs = &Progs;
    sys.Term = &Term;
    sys.Prn = &Printer;
    if (edit) edit(sys);
    InitDoor(D, sys);
  }
  /// A new scripted line to the caller's side.
  std::unique_ptr<Line> CallerLine() { return std::make_unique<ScriptedLine>(&Side); }
  /// Opens the door's port on the scripted line, as start-up would.
  void OpenCallerLine() {
    ComSetupBuffers(D.Com, 1024, 1024, 0, 0, 0);
    ComOpen(D.Com, CallerLine(), 1, 2400, 'N', 8, 1);
  }

  TestClock Clock;
  TestPrograms Progs;
  TestPrinter Printer;
  ScriptedTerminal Term;
  std::unique_ptr<FileSystem> Disk;
  std::unique_ptr<FaultyFileSystem> Files;
  ScriptedCaller Side;
  Door D;
};

}  // namespace pelko
