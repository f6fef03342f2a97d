// Uploads meeting what a busy board does around them, through the real
// door and real lrzsz: another node's file arriving in the middle, a
// resume from another file, a door or driver killed, an upload directory
// that cannot be written or fills up.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/pty_call.h"

using namespace pty_call;

namespace {

// The staging directories the driver has in dir.
std::vector<std::string> StagingDirs(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".pelko-dsz-", 0) == 0) out.push_back(n);
  }
  return out;
}

// The failed files a door holds hidden in dir while it asks about a resume.
std::vector<std::string> HeldFiles(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(".pelko-held-", 0) == 0) out.push_back(n);
  }
  return out;
}

// Names a file and describes it; in conference 1, keeps it there.
void StartUpload(RemoteCall& call, const std::string& name, const std::string& description,
                 bool conference) {
  if (conference) {
    call.Type("j 1\r");
    ASSERT_TRUE(call.ToMenu()) << call.Output;
  }
  call.Type("u " + name + "\r");
  ASSERT_TRUE(call.WaitFor("|---------------------------------------------|"))
      << call.Output.substr(call.Output.size() > 2000 ? call.Output.size() - 2000 : 0);
  call.Type(description + "\r");
  if (conference) {
    ASSERT_TRUE(call.WaitFor("Keep upload inside Conference? ")) << call.Output;
    call.Type("y\r");
  }
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
}

// Writes path with bytes as soon as the driver has begun receiving into
// dir: another node posting a file of its own in the middle of this one.
class OtherNode {
 public:
  OtherNode(fs::path dir, fs::path path, std::string bytes)
      : thread_([this, dir, path, bytes] {
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!stop_ && StagingDirs(dir).empty() && std::chrono::steady_clock::now() < end)
            usleep(2000);
          WriteFile(path, bytes);
        }) {}
  ~OtherNode() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The process ids of pelko-dsz runs whose parent is parent.
std::vector<pid_t> DriversOf(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename().string();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFileBytes(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(pelko-dsz)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") out.push_back(static_cast<pid_t>(std::stol(n)));
  }
  return out;
}

bool ProcessRuns(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
}

// Another node's file appearing in an upload directory while this caller's
// transfer runs: only the directory this transfer received into is ever
// looked at, so the other file is left as it is and this caller's own is
// settled, under a new name when the other took its name.
TEST(UploadSettleCall, AnotherNodesFileArrivingMidTransferIsNeverTaken) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  struct Case {
    const char* Trace;
    bool Conference;    // kept in conference 1 (up/prog/); else the main board (up/)
    const char* Other;  // where the other node posts its file of the same name
    bool Cancel;        // the caller cancels and answers N to the resume offer
    const char* PostedAs;
  } cases[] = {
      {"whole, conference", true, "up/NEW1.ZIP", false, "NEW1.ZIP"},
      {"failed, conference", true, "up/NEW1.ZIP", true, nullptr},
      {"whole, same directory", false, "up/NEW1.ZIP", false, "NEW1~1.ZIP"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Trace);
    RemoteCall call("--remote 19200 --reliable");
    const std::string mine = RandomBytes(k.Cancel ? 2000000 : 300000, 7);
    const std::string theirs = RandomBytes(4444, 8);
    WriteFile(call.CallerDir / "NEW1.ZIP", mine);
    ASSERT_TRUE(call.Start());
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    StartUpload(call, "new1.zip", "The caller's own description", k.Conference);
    const fs::path received = call.Board / (k.Conference ? "up/prog" : "up");
    {
      OtherNode other(received, call.Board / k.Other, theirs);
      if (k.Cancel) {
        call.SendAndCancel({"NEW1.ZIP"}, 600000);
      } else {
        EXPECT_EQ(call.RunOnLine({"sz", "-b", "NEW1.ZIP"}), 0);
      }
    }
    if (k.Cancel) {
      ASSERT_TRUE(call.WaitFor("(Y/N, <cr>=Y)? ")) << call.Output;
      call.Type("n\r");
    }
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    call.Type("g\r");
    EXPECT_EQ(call.WaitDoor(), 0);

    EXPECT_EQ(ReadFileBytes(call.Board / k.Other), theirs);
    const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
    const std::string dir = ReadFileBytes(FindNoCase(
        call.Board / (k.Conference ? "conf/prog" : "pcb/pub"), k.Conference ? "PDIR6" : "DIR4"));
    if (k.PostedAs == nullptr) {
      EXPECT_TRUE(FindNoCase(received, "NEW1.ZIP").empty());
      EXPECT_NE(log.find("      (U) NEW1.ZIP Aborted using Z"), std::string::npos) << log;
      EXPECT_EQ(dir.find("The caller's own description"), std::string::npos) << dir;
    } else {
      EXPECT_EQ(ReadFileBytes(received / k.PostedAs), mine);
      EXPECT_NE(log.find(std::string("      (U) ") + k.PostedAs + " Completed using Z"),
                std::string::npos)
          << log;
      EXPECT_NE(dir.find(std::string(k.PostedAs) + " "), std::string::npos) << dir;
      EXPECT_NE(dir.find("The caller's own description"), std::string::npos) << dir;
      EXPECT_EQ(dir.find("/PLK"), std::string::npos) << dir;
    }
    if (std::string(k.PostedAs ? k.PostedAs : "") == "NEW1~1.ZIP") {
      EXPECT_NE(call.Output.find("yours is posted as NEW1~1.ZIP"), std::string::npos)
          << call.Output;
    }
    EXPECT_TRUE(StagingDirs(received).empty());
  }
}

// A resume the caller feeds from another file: a shorter one cannot make
// the file whole, and one of the same size is found out by its first
// bytes; nothing spliced is ever posted.
TEST(UploadSettleCall, AResumeFromAnotherFileIsNeverPosted) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  for (const size_t size : {300000, 3000000}) {
    SCOPED_TRACE(size == 300000 ? "a shorter file" : "a file of the same size");
    RemoteCall call("--remote 19200 --reliable");
    const std::string first = RandomBytes(3000000, 1);
    WriteFile(call.CallerDir / "NEW1.ZIP", first);
    ASSERT_TRUE(call.Start());
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    StartUpload(call, "new1.zip", "A file resumed from another", false);
    call.SendAndCancel({"NEW1.ZIP"}, 1200000);
    ASSERT_TRUE(call.WaitFor("(Y/N, <cr>=Y)? ")) << call.Output;
    WriteFile(call.CallerDir / "NEW1.ZIP", RandomBytes(size, 2));
    call.Type("y\r");
    ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
    call.RunOnLine({"sz", "-b", "NEW1.ZIP"});
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    call.Type("g\r");
    EXPECT_EQ(call.WaitDoor(), 0);
    EXPECT_NE(
        call.Output.find("NEW1.ZIP:\x1b[0;1;31;40m  *** Failed: the resumed file does not match"),
        std::string::npos)
        << call.Output;
    EXPECT_TRUE(FindNoCase(call.Board / "up", "NEW1.ZIP").empty());
    const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
    EXPECT_NE(log.find("      (U) NEW1.ZIP Aborted using Z (resume did not match)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Completed"), std::string::npos) << log;
    EXPECT_EQ(ReadFileBytes(call.Board / "pcb/pub/DIR4").find("A file resumed"), std::string::npos);
  }
}

// The door or its driver killed outright in the middle of an upload: no
// part of the file stays under the caller's name, the driver does not
// outlive its door for long, and the next call on the board finds no
// staging directory left and can upload the same name.
TEST(UploadSettleCall, AKilledDoorOrDriverLeavesNothingBehind) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  for (const bool kill_door : {true, false}) {
    SCOPED_TRACE(kill_door ? "door killed" : "driver killed");
    RemoteCall call("--remote 19200 --reliable");
    const std::string file = RandomBytes(24000000, 3);
    WriteFile(call.CallerDir / "NEW1.ZIP", file);
    ASSERT_TRUE(call.Start());
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    StartUpload(call, "new1.zip", "The file of a killed call", false);
    const pid_t door = call.Pid();
    std::thread killer([&] {
      const fs::path up = call.Board / "up";
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      std::vector<pid_t> drivers;
      while (std::chrono::steady_clock::now() < end) {
        drivers = DriversOf(door);
        if (!drivers.empty() && !StagingDirs(up).empty()) break;
        usleep(5000);
      }
      usleep(300 * 1000);  // some of the file is in
      ASSERT_FALSE(drivers.empty());
      kill(kill_door ? door : drivers[0], SIGKILL);
      if (!kill_door) return;
      // The driver of a door that has gone stops promptly.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (ProcessRuns(drivers[0]) && std::chrono::steady_clock::now() < limit) usleep(10000);
      EXPECT_FALSE(ProcessRuns(drivers[0])) << "pelko-dsz outlived its door";
    });
    // The whole file offered; the kill ends the transfer part-way. Once
    // nobody reads the line, the relay must not block writing into it.
    const int flags = fcntl(call.LineFd(), F_GETFL);
    fcntl(call.LineFd(), F_SETFL, flags | O_NONBLOCK);
    call.SendAndCancel({"NEW1.ZIP"}, file.size() + 1);
    fcntl(call.LineFd(), F_SETFL, flags);
    killer.join();
    if (kill_door) {
      ASSERT_TRUE(call.WaitStatus(10, [] { usleep(2000); }).has_value());
      call.CloseLine();
      usleep(500 * 1000);
      EXPECT_TRUE(FindNoCase(call.Board / "up", "NEW1.ZIP").empty())
          << fs::file_size(FindNoCase(call.Board / "up", "NEW1.ZIP")) << " bytes; "
          << ReadFileBytes(call.Board / "dszlog.txt");
      EXPECT_TRUE(StagingDirs(call.Board / "up").empty());
    } else {
      ASSERT_TRUE(call.WaitFor("NEW1.ZIP:")) << call.Output;
      if (call.WaitFor("(Y/N, <cr>=Y)? ", 10)) call.Type("n\r");
      ASSERT_TRUE(call.ToMenu()) << call.Output;
      call.Type("g\r");
      EXPECT_EQ(call.WaitDoor(), 0);
      const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
      EXPECT_NE(log.find("      (U) NEW1.ZIP Aborted using Z"), std::string::npos) << log;
      EXPECT_EQ(log.find("(U)  Aborted"), std::string::npos) << log;
      call.CloseLine();
    }
    // The next upload on the board: the driver's next run there removes
    // what a killed run left, and the same name can be sent again.
    fs::remove(call.Board / "dszlog.txt");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const pid_t dsz =
        pelko::SpawnOn({PELKO_DSZ, "port", "1", "rz", "-p", (call.Board / "up").string()}, sv[0],
                       {}, {{"DSZLOG", (call.Board / "dszlog.txt").string()}});
    const pid_t sz = pelko::SpawnOn({"sz", "-b", "NEW1.ZIP"}, sv[1], call.CallerDir);
    close(sv[0]);
    close(sv[1]);
    EXPECT_EQ(pelko::WaitChild(sz), 0);
    EXPECT_EQ(pelko::WaitChild(dsz), 0);
    EXPECT_EQ(ReadFileBytes(call.Board / "up/NEW1.ZIP"), file);
    EXPECT_TRUE(StagingDirs(call.Board / "up").empty());
  }
}

// The door killed while its caller is asked about a resume: the part
// received waits hidden, never under the caller's name, so the next call
// uploads that name afresh, and the driver's run there removes the part
// whose door has died.
TEST(UploadSettleCall, ADoorKilledAtTheResumePromptLeavesNoFileUnderTheCallersName) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  const std::string file = RandomBytes(2000000, 5);
  WriteFile(call.CallerDir / "NEW1.ZIP", file);
  const fs::path up = call.Board / "up";
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  StartUpload(call, "new1.zip", "The file of a door killed at the prompt", false);
  call.SendAndCancel({"NEW1.ZIP"}, 600000);
  ASSERT_TRUE(call.WaitFor("(Y/N, <cr>=Y)? ")) << call.Output;
  EXPECT_TRUE(FindNoCase(up, "NEW1.ZIP").empty());
  const std::vector<std::string> held = HeldFiles(up);
  ASSERT_EQ(held.size(), 1u);
  const std::string part = ReadFileBytes(up / held[0]);
  EXPECT_GT(part.size(), 0u);
  EXPECT_EQ(part, file.substr(0, part.size()));
  kill(call.Pid(), SIGKILL);
  ASSERT_TRUE(call.WaitStatus(10, [] { usleep(2000); }).has_value());
  call.CloseLine();
  EXPECT_TRUE(FindNoCase(up, "NEW1.ZIP").empty());

  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  StartUpload(call, "new1.zip", "The same name sent again", false);
  EXPECT_EQ(call.RunOnLine({"sz", "-b", "NEW1.ZIP"}), 0);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
  EXPECT_EQ(call.Output.find("Already exists on system"), std::string::npos) << call.Output;
  EXPECT_EQ(ReadFileBytes(up / "NEW1.ZIP"), file);
  EXPECT_TRUE(HeldFiles(up).empty());
  EXPECT_TRUE(StagingDirs(up).empty());
  EXPECT_NE(ReadFileBytes(call.Board / "pcb/pub/DIR4").find("The same name sent again"),
            std::string::npos);
}

// Another program holds the upload DIR file locked when the caller hangs
// up after the file is in: the entry is lost and the caller log says so,
// and the call ends with its write-back, not a fatal stop.
TEST(UploadSettleCall, ADirFileLockedAtHangUpLosesOnlyTheEntry) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  RemoteCall call("--remote 19200 --reliable");
  const std::string file = RandomBytes(20000, 6);
  WriteFile(call.CallerDir / "NEW1.ZIP", file);
  const fs::path dir4 = call.Board / "pcb/pub/DIR4";
  const fs::path exchange = FindNoCase(call.Board / "pcb/main", "PCBOARD.SYS");
  ASSERT_FALSE(exchange.empty());
  const std::string listed = ReadFileBytes(dir4);
  const std::string before = ReadFileBytes(exchange);
  const int holder = open(dir4.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  ASSERT_TRUE(call.Start());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  StartUpload(call, "new1.zip", "A file posted while the DIR file is locked", false);
  EXPECT_EQ(call.RunOnLine({"sz", "-b", "NEW1.ZIP"}), 0);
  ASSERT_TRUE(call.WaitFor("Posted ")) << call.Output;
  usleep(500 * 1000);
  call.CloseLine();
  const std::optional<int> status = call.WaitStatus(20, [] { usleep(5000); });
  close(holder);
  ASSERT_TRUE(status.has_value()) << "the door waited on past the hang-up";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(ReadFileBytes(dir4), listed);
  EXPECT_EQ(ReadFileBytes(call.Board / "up/NEW1.ZIP"), file);
  const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
  EXPECT_NE(log.find("      (U) NEW1.ZIP not listed: upload DIR file locked"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(ReadFileBytes(exchange), before) << "PCBOARD.SYS was not written back";
}

// An upload directory the driver cannot write, or one that fills up: the
// caller is told why by the name typed, the sender is stopped, nothing it
// sent is read as a command, and no resume is offered that cannot succeed.
TEST(UploadSettleCall, AnUnwritableOrFullUploadDirectoryIsTold) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small or read-only tmpfs needs root";
  // A directory that cannot be written at the start stops the door before
  // the greeting; one that turns read-only during the call (a file system
  // remounted after an error) is met by the upload itself.
  struct Case {
    bool ReadOnly;
    const char* Shown;
    const char* Logged;
  } cases[] = {
      {true, "NEW1.ZIP:\x1b[0;1;31;40m  Upload failed: the board cannot take files now",
       "      (U) NEW1.ZIP Aborted using Z (board could not receive)"},
      {false, "NEW1.ZIP:\x1b[0;1;31;40m  *** Aborted: the board's disk is full ***",
       "      (U) NEW1.ZIP Aborted using Z (disk full)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ReadOnly ? "read-only" : "full");
    RemoteCall call("--remote 19200 --reliable");
    const fs::path up = call.Board / "up";
    if (mount("tmpfs", up.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs on the upload directory: " << std::strerror(errno);
    }
    struct Unmount {
      fs::path Path;
      ~Unmount() { umount2(Path.c_str(), MNT_DETACH); }
    } unmount{up};
    WriteFile(call.CallerDir / "NEW1.ZIP", RandomBytes(3000000, 4));
    ASSERT_TRUE(call.Start());
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    if (k.ReadOnly) {
      ASSERT_EQ(mount("tmpfs", up.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0)
          << std::strerror(errno);
    }
    StartUpload(call, "new1.zip", "A file for a board that is full", false);
    call.RunOnLine({"sz", "-b", "NEW1.ZIP"});
    ASSERT_TRUE(call.ToMenu()) << call.Output;
    call.Type("g\r");
    EXPECT_EQ(call.WaitDoor(), 0);
    EXPECT_NE(call.Output.find(k.Shown), std::string::npos) << call.Output;
    EXPECT_EQ(call.Output.find("Would you like to resume"), std::string::npos) << call.Output;
    // Nothing the sender sent reached a prompt: no command but G was taken.
    EXPECT_EQ(call.Output.find("Invalid"), std::string::npos) << call.Output;
    EXPECT_EQ(call.Output.find("Date to search from"), std::string::npos) << call.Output;
    const std::string log = ReadFileBytes(call.Board / "pcb/main/CALLER");
    EXPECT_NE(log.find(k.Logged), std::string::npos) << log;
    EXPECT_TRUE(FindNoCase(up, "NEW1.ZIP").empty());
    EXPECT_TRUE(StagingDirs(up).empty());
  }
}

}  // namespace
