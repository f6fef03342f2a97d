// Appends to the files the board shares meet a disk that fills part-way
// through, and other programs' locks: the file is either one whole line
// longer or exactly as it was, never torn.
#include <gtest/gtest.h>

#include <functional>

#include "comm/local_screen.h"
#include "core/fatal.h"
#include "host/board_config.h"
#include "host/host_testing.h"
#include "services/caller_log.h"
#include "services/open_retry.h"
#include "services/shared_text.h"

namespace pelko {
namespace {

struct AppendFixture : HostFixture {
  AppendFixture() {
    d.Board.CallerLogDir = dir.Path + "/MAIN/";
    d.Board.CallerLogName = "CALLER";
    d.Board.TransferLogPath = dir.Path + "/MAIN/DOWNLOAD.TXT";
    d.Exchange.LocalMode = true;
  }
};

// One append path: its file, what it appends, and the stop its failure
// gives ("(no stop)" where the line is lost instead).
struct AppendPath {
  const char* Name;
  const char* File;  // under dir
  std::function<void(Door&)> Append;
  std::string Line;  // as it lands in the file
  bool Fatal;
};

std::vector<AppendPath> Paths() {
  const std::string caller = "      Downloaded FILE.ZIP";
  const std::string record = "(D),FIRST CALLER,01-01-2027,10:00,NEWFILE.TXT,Z, 0 , 0";
  // Longer than the device's buffer, so it goes out in several writes.
  const std::string dir_line = "NEWFILE.TXT      120  01-01-27  " + std::string(200, 'd');
  return {
      {"CallerLog", "main/CALLER", [caller](Door& d) { LogCaller(d, caller); },
       caller + std::string(62 - caller.size(), ' ') + "\r\n", true},
      {"TransferRecord", "main/DOWNLOAD.TXT",
       [record](Door& d) { AppendTransferRecord(d, record); }, record + "\r\n", false},
      {"DirFile", "main/DIR1",
       [dir_line](Door& d) {
         SharedTextFile f;
         AssignShared(f, d.Board.CallerLogDir + "DIR1");
         Error err;
         if (!OpenShared(d, f, FileShare::kWrite, FileOp::kAppend, &err)) FatalStop(d, "open");
         const bool written = SharedWriteLine(f, dir_line, &err);
         const bool closed = CloseShared(f, &err);
         if (!written || !closed) FatalStop(d, "write");
       },
       dir_line + "\r\n", true},
  };
}

TEST_F(AppendFixture, AShortWriteLeavesTheFileAsItWasAndTheNextLineWhole) {
  const std::string before = "HOST LINE\r\n\x1A";  // off any grid, a stale end mark
  for (const AppendPath& p : Paths()) {
    SCOPED_TRACE(p.Name);
    for (int64_t room : {int64_t{0}, int64_t{5}, static_cast<int64_t>(p.Line.size()) - 1}) {
      dir.Put(p.File, before);
      faulty.Clear();
      faulty.ShortWrite(dir.At(p.File), room);
      const std::string stop = StopOf([&] { p.Append(d); });
      if (p.Fatal) {
        EXPECT_NE(stop, "(no stop)") << room;
      } else {
        EXPECT_EQ(stop, "(no stop)") << room;
      }
      // The stale mark was cut before the append began; nothing else changed.
      EXPECT_EQ(dir.Get(p.File), "HOST LINE\r\n") << room;
      faulty.Clear();
      EXPECT_EQ(StopOf([&] { p.Append(d); }), "(no stop)");
      EXPECT_EQ(dir.Get(p.File), "HOST LINE\r\n" + p.Line) << room;
    }
  }
}

TEST_F(AppendFixture, TheCallerLogsFullDiskMessageNamesThePathAndReason) {
  dir.Put("main/CALLER", "");
  faulty.ShortWrite(dir.At("main/CALLER"), 10);
  EXPECT_EQ(StopOf([&] { LogCaller(d, "x"); }), "Error closing " + CallerLogPath(d) + "\n" +
                                                    dir.At("main/CALLER") +
                                                    ": No space left on device");
}

// Another program's lock: waited for while it lasts; one that outlasts the
// deadline gives each path's own rule, and a caller who has gone ends the
// wait at once and loses only the line.
TEST_F(AppendFixture, BusyLocksAreWaitedForUntilTheDeadlineOrTheCallerGoes) {
  for (const AppendPath& p : Paths()) {
    SCOPED_TRACE(p.Name);
    dir.Put(p.File, "");
    faulty.Clear();
    faulty.BusyLock(dir.At(p.File), 20);
    EXPECT_EQ(StopOf([&] { p.Append(d); }), "(no stop)");
    EXPECT_EQ(dir.Get(p.File), p.Line);

    faulty.BusyLock(dir.At(p.File), 1 << 30);
    int64_t start = clock.MonotonicMs();
    const std::string stop = StopOf([&] { p.Append(d); });
    EXPECT_GE(clock.MonotonicMs() - start, kLockWaitSeconds * 1000);
    if (std::string(p.Name) == "CallerLog") {
      EXPECT_EQ(stop, "Could not access file " + CallerLogPath(d) + "\n" + dir.At(p.File) +
                          ": Locked by another program");
    } else if (p.Fatal) {
      EXPECT_NE(stop, "(no stop)");
    } else {
      EXPECT_EQ(stop, "(no stop)");
    }
    EXPECT_EQ(dir.Get(p.File), p.Line);

    door.Term.Closed = true;  // the sysop's console goes: the caller is gone
    start = clock.MonotonicMs();
    if (p.Fatal && std::string(p.Name) == "CallerLog") {
      EXPECT_EQ(StopOf([&] { p.Append(d); }), "(no stop)");  // the line is lost, not the call
    } else {
      StopOf([&] { p.Append(d); });
    }
    EXPECT_LE(clock.MonotonicMs() - start, 1000);
    EXPECT_TRUE(d.Call.WatchdogTripped);
    EXPECT_EQ(dir.Get(p.File), p.Line);
    door.Term.Closed = false;
    d.Call.WatchdogTripped = false;
  }
}

// While it waits, the sysop's status line says for what; afterwards the
// status line is drawn again.
TEST_F(AppendFixture, TheSysopSeesWhatTheDoorWaitsFor) {
  dir.Put("main/CALLER", "");
  faulty.BusyLock(dir.At("main/CALLER"), 100);
  std::string during;
  clock.At(clock.MonotonicMs() + 1000, [&] { during = LocalRowText(d.Screen, 25); });
  int redrawn = 0;
  d.StatusRedraw = [&] { ++redrawn; };
  LogCaller(d, "x");
  EXPECT_NE(during.find("Waiting for a lock held by another program: " + dir.At("main/CALLER")),
            std::string::npos)
      << during;
  EXPECT_EQ(redrawn, 1);
}

}  // namespace
}  // namespace pelko
