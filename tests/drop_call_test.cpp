// Whole calls through the real door binary started as BBS packages start a
// door: DOOR.SYS with the door on the caller's stdio, DOOR32.SYS with the
// caller's telnet socket handed over or a local call, two nodes at once on
// one configuration, and drop files the door must refuse.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/pty_call.h"
#include "testing/tmux.h"

using ::testing::HasSubstr;
using ::testing::Not;

using namespace pty_call;

namespace {

using pelko::HaveCommand;

std::vector<std::string> DoorSysLines(const std::string& name, int node) {
  return {"COM1:",
          "38400",
          "8",
          std::to_string(node),
          "115200",
          "Y",
          "N",
          "Y",
          "Y",
          name,
          "TORONTO, ON",
          "416-555-0100",
          "416-555-0199",
          "",
          "0110",
          "1456",
          "03/14/88",
          "3600",
          "60",
          "GR",
          "23",
          "N",
          "1,2",
          "0",
          "01/01/99",
          "17",
          "Z",
          "5",
          "9",
          "120",
          "9999",
          "10/22/68",
          "/bbs",
          "/bbs",
          "SYSOP",
          "JD",
          "00:05",
          "Y",
          "N",
          "Y",
          "7",
          "0",
          "07/07/90",
          "14:32",
          "18:00",
          "32768",
          "0",
          "23456",
          "76329",
          "",
          "0",
          "10"};
}

std::string Join(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

std::vector<std::string> SplitCrLf(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t e = s.find("\r\n", at);
    if (e == std::string::npos) e = s.size();
    out.push_back(s.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

// A DOOR.SYS call on the door's stdio, the way a BBS that runs doors on
// the caller's terminal starts it.
struct DoorSysCall : RemoteCall {
  explicit DoorSysCall(const std::string& name = "Jane Caller", int node = 1)
      : RemoteCall("--remote 19200") {
    NodeDir = Root / ("node" + std::to_string(node));
    fs::create_directories(NodeDir);
    Before = Join(DoorSysLines(name, node), "\r\n");
    WriteFile(NodeDir / "DOOR.SYS", Before);
  }
  bool Begin(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--doorsys", (NodeDir / "DOOR.SYS").string()};
    args.insert(args.end(), more.begin(), more.end());
    return StartDoor({.Line = LineKind::kPtyStdio,
                      .Log = false,
                      .Env = {{"DSZLOG", (Board / "dszlog.txt").string()}},
                      .Args = args});
  }
  std::string Now() { return ReadFileBytes(NodeDir / "DOOR.SYS"); }
  fs::path NodeDir;
  std::string Before;
};

bool Download(RemoteCall& call, const std::string& name) {
  call.Type("d " + name + "\r");
  if (!call.WaitFor("(Enter = Continue)? ")) return false;
  call.Type("\r");
  if (!call.WaitFor("Start your ZModem download procedure now")) return false;
  call.RunUntilDoorSpeaks({"rz", "-b"}, "Checking file transfer results ...");
  return call.ToMenu();
}

TEST(DropCall, DoorSysOnStdioDownloadsUploadsAndWritesBack) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  DoorSysCall call;
  const std::string callers = (call.Root / "callers/PELKO.USR").string();
  fs::create_directories(call.Root / "callers");
  const std::string upload = RandomBytes(30000, 7);
  std::ofstream(call.CallerDir / "NEWA.ZIP", std::ios::binary) << upload;
  ASSERT_TRUE(call.Begin({"--callers", callers}));
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  ASSERT_TRUE(Download(call, "qmodem45.zip")) << call.Output;
  const std::string sent = ReadFileBytes(call.Board / "dl/gen/QModem45.Zip");
  EXPECT_EQ(ReadFileBytes(FindNoCase(call.CallerDir, "QMODEM45.ZIP")), sent);

  call.Type("u newa.zip\r");
  ASSERT_TRUE(call.WaitFor("|---------------------------------------------|")) << call.Output;
  call.Type("From a DOOR.SYS caller\r");
  ASSERT_TRUE(call.WaitFor("(Enter = Continue)? ")) << call.Output;
  call.Type("\r");
  ASSERT_TRUE(call.WaitFor("Start your ZModem upload procedure now")) << call.Output;
  EXPECT_EQ(call.RunOnLine({"sz", "-b", "NEWA.ZIP"}), 0);
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  EXPECT_EQ(ReadFileBytes(FindNoCase(call.Board / "up", "NEWA.ZIP")), upload);
  call.Type("q\r");
  EXPECT_EQ(call.WaitDoor(), 0);

  // Only the lines a door may update changed; the rest, and every CR LF,
  // are as the BBS wrote them.
  const std::vector<std::string> before = SplitCrLf(call.Before);
  const std::vector<std::string> after = SplitCrLf(call.Now());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(call.Now().substr(call.Now().size() - 2), "\r\n");
  for (size_t i = 0; i < before.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    if (line == 18 || line == 19 || line == 28 || line == 29 || line == 30) continue;
    EXPECT_EQ(after[i], before[i]) << "line " << line;
  }
  EXPECT_EQ(after[14], "0110");  // the security as written: unchanged
  EXPECT_EQ(after[27], "6");
  EXPECT_EQ(after[28], "10");
  const long kb = std::lround(120 + sent.size() / 1024.0);
  EXPECT_EQ(after[29], std::to_string(kb));
  const int seconds = std::stoi(after[17]);
  EXPECT_GT(seconds, 3000);
  EXPECT_EQ(std::stoi(after[18]), seconds / 60);

  // The first call added the caller's record; a second, its name in
  // another case, finds the same one.
  ASSERT_EQ(ReadFileBytes(callers).size(), 256u);
  EXPECT_EQ(ReadFileBytes(callers).substr(0, 25), "JANE CALLER" + std::string(14, ' '));
  DoorSysCall again("jane CALLER");
  ASSERT_TRUE(again.Begin({"--callers", callers}));
  ASSERT_TRUE(again.ToMenu()) << again.Output;
  again.Type("g\r");
  EXPECT_EQ(again.WaitDoor(), 0);
  EXPECT_THAT(again.Output, HasSubstr("Thanks for calling, JANE.")) << again.Output;
  EXPECT_EQ(ReadFileBytes(callers).size(), 256u);
}

// A BBS that hands the door a telnet socket it has already negotiated: the
// real telnet client at the far end sees the door's screens and types in
// character mode, with nothing of the door's offer showing.
TEST(DropCall, Door32HandsOverANegotiatedTelnetSocket) {
  const char* telnet = HaveCommand("inetutils-telnet") ? "inetutils-telnet" : "telnet";
  if (!HaveCommand("tmux") || !HaveCommand(telnet)) GTEST_SKIP() << "tmux or telnet missing";
  DoorCall call({.Name = "pelko-door32"});
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  pelko::Tmux tmux(std::string(telnet) + " 127.0.0.1 " + std::to_string(ntohs(addr.sin_port)));
  const int sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(sock, 0);
  // The BBS's own negotiation: it echoes, suppresses go-ahead, binary both
  // ways; the client's answers are the BBS's business.
  const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00";
  ASSERT_TRUE(WriteAll(sock, offer.data(), offer.size()));
  ASSERT_TRUE(tmux.WaitFor("Escape character is")) << tmux.Screen();
  usleep(300 * 1000);
  char drain[512];
  while (recv(sock, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }
  // The door gets the socket as descriptor 7 of its own.
  ASSERT_GE(dup2(sock, 7), 0);
  close(sock);
  const std::string drop =
      Join({"2", "7", "38400", "SomeBBS 1.0", "12", "Telnet Caller", "tc", "30", "45", "1", "4"},
           "\r\n");
  WriteFile(call.Root / "door32.sys", drop);
  ASSERT_TRUE(call.StartDoor({.Line = LineKind::kLocal,
                              .Inherit = 7,
                              .Args = {"--door32", (call.Root / "door32.sys").string()}}));
  close(7);
  ASSERT_TRUE(tmux.WaitFor("Press RETURN to continue")) << tmux.Screen();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Pelko Command?")) << tmux.Screen();
  tmux.Keys("l");
  ASSERT_TRUE(tmux.WaitFor("Pelko Command? l")) << tmux.Screen();
  tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("Search Filename (wildcards are ok) (Enter)=none?")) << tmux.Screen();
  tmux.Keys("'qmodem45.zip' Enter");
  ASSERT_TRUE(tmux.WaitFor("Files: (1 - 4), (A)ll, (U)pload?")) << tmux.Screen();
  tmux.Keys("a Enter");
  ASSERT_TRUE(tmux.WaitFor("QMODEM45.ZIP")) << tmux.Screen();
  const std::string seen = tmux.Screen();
  EXPECT_THAT(seen, HasSubstr("(Enter)=none? qmodem45.zip\n")) << seen;
  EXPECT_THAT(seen, Not(HasSubstr("qmodem45.zipqmodem45.zip"))) << seen;
  tmux.Keys("g Enter");
  EXPECT_TRUE(tmux.WaitFor("Thanks for calling, TELNET.")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Connection closed by foreign host.")) << tmux.Screen();
  EXPECT_EQ(call.WaitStatus(30, [] {}).value_or(-1), 0);
  // DOOR32.SYS is never read back, and so never written.
  EXPECT_EQ(ReadFileBytes(call.Root / "door32.sys"), drop);
  const std::string users = ReadFileBytes(call.Board / "pcb/main/PELKO.USR");
  ASSERT_EQ(users.size(), 256u);
  EXPECT_EQ(users.substr(0, 13), "TELNET CALLER");
}

// A local call from DOOR32.SYS: the sysop's console is the caller's, and
// --logoff-status tells the BBS the caller said goodbye in the door.
TEST(DropCall, Door32LocalCallOnTheConsole) {
  DoorCall call({.Name = "pelko-door32-local"});
  const std::string drop =
      Join({"0", "0", "0", "SomeBBS 1.0", "1", "Sysop Local", "", "110", "60", "0", "1"}, "\n");
  WriteFile(call.Root / "door32.sys", drop);
  ASSERT_TRUE(call.StartDoor(
      {.Line = LineKind::kLocal,
       .Console = ConsoleKind::kControlling,
       .Args = {"--door32", (call.Root / "door32.sys").string(), "--logoff-status"}}));
  std::string out;
  const auto wait_for = [&](const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      char buf[4096];
      pollfd p = {call.ConsoleFd(), POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        const ssize_t n = read(call.ConsoleFd(), buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        // Until the door opens it, the console's far end reads as hung up.
        if (n <= 0) usleep(100 * 1000);
      }
      if (out.find(text) != std::string::npos) return true;
    }
    return false;
  };
  const auto key = [&](const std::string& s) {
    usleep(200 * 1000);
    WriteAll(call.ConsoleFd(), s.data(), s.size());
  };
  ASSERT_TRUE(wait_for("continue")) << out;
  key("\r");
  ASSERT_TRUE(wait_for("Command?")) << out;
  key("g\r");
  const std::optional<int> status = call.WaitStatus(30, [&] {
    char buf[4096];
    pollfd p = {call.ConsoleFd(), POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(call.ConsoleFd(), buf, sizeof buf) <= 0) usleep(50 * 1000);
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);  // logged off in the door
  EXPECT_EQ(ReadFileBytes(call.Root / "door32.sys"), drop);
  EXPECT_EQ(ReadFileBytes(call.Board / "pcb/main/PELKO.USR").substr(0, 11), "SYSOP LOCAL");
}

// Two nodes started together on one configuration and one DSZLOG setting:
// each has its own drop file, protocol log and counts.
// DOOR.SYS line 21, the caller's page length, sets where More stops a
// listing: 12 lines on the screen leave 11 before the prompt; line 27, the
// caller's default protocol, is the call's.
TEST(DropCall, DoorSysPageLengthAndProtocolSetTheCall) {
  DoorSysCall call;
  std::vector<std::string> l = DoorSysLines("Jane Caller", 1);
  l[20] = "12";
  l[26] = "Y";
  WriteFile(call.NodeDir / "DOOR.SYS", Join(l, "\r\n"));
  ASSERT_TRUE(call.Begin());
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  const size_t from = call.Output.size();
  call.Type("z e a\r");
  ASSERT_TRUE(call.WaitFor("More: (Y), (N), (NS)? ")) << call.Output;
  // The command's own line end, then the page (the design's page is 23).
  const std::string page = call.Output.substr(from);
  const auto lines = std::count(page.begin(), page.end(), '\n');
  EXPECT_LE(lines, 13) << page;
  EXPECT_GE(lines, 9) << page;
  call.Type("n\r");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  const size_t stats = call.Output.size();
  call.Type("v\r");
  ASSERT_TRUE(call.WaitFor("Selected Transfer Protocol")) << call.Output;
  ASSERT_TRUE(call.WaitFor("Modem")) << call.Output;
  const std::string shown = call.Output.substr(stats);
  const size_t at = shown.find("Modem", shown.find("Selected Transfer Protocol"));
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(at - 1, 6), "YModem") << shown;
  call.Type("\r");
  ASSERT_TRUE(call.ToMenu()) << call.Output;
  call.Type("g\r");
  EXPECT_EQ(call.WaitDoor(), 0);
}

TEST(DropCall, TwoNodesAtOnceShareNoFile) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sz, rz) is not installed";
  DoorSysCall one("Node One", 1);
  DoorSysCall two("Node Two", 2);
  // The second node runs on the first node's board and configuration.
  two.Board = one.Board;
  two.Config = one.Config;
  fs::rename(two.NodeDir, one.Root / "node2");
  two.NodeDir = one.Root / "node2";
  const std::string pattern = (one.Root / "node%N/DOOR.SYS").string();
  for (DoorSysCall* c : {&one, &two}) {
    ASSERT_TRUE(c->StartDoor({.Line = LineKind::kPtyStdio,
                              .Log = false,
                              .Env = {{"DSZLOG", (one.Board / "dszlog.txt").string()}},
                              .Args = {"--doorsys", pattern, "--node", c == &one ? "1" : "2"}}));
  }
  ASSERT_TRUE(one.ToMenu()) << one.Output;
  ASSERT_TRUE(two.ToMenu()) << two.Output;
  one.Type("d qmodem45.zip\r");
  two.Type("d telix322.zip\r");
  for (DoorSysCall* c : {&one, &two}) {
    ASSERT_TRUE(c->WaitFor("(Enter = Continue)? ")) << c->Output;
    c->Type("\r");
    ASSERT_TRUE(c->WaitFor("Start your ZModem download procedure now")) << c->Output;
  }
  // Both drivers run at the same time.
  std::thread first([&] { one.RunUntilDoorSpeaks({"rz", "-b"}, "Checking file transfer"); });
  two.RunUntilDoorSpeaks({"rz", "-b"}, "Checking file transfer");
  first.join();
  for (DoorSysCall* c : {&one, &two}) {
    ASSERT_TRUE(c->ToMenu()) << c->Output;
    EXPECT_THAT(c->Output, HasSubstr("Download Successful.")) << c->Output;
    c->Type("q\r");
    EXPECT_EQ(c->WaitDoor(), 0);
    EXPECT_EQ(SplitCrLf(c->Now())[28], "10");
  }
  EXPECT_FALSE(FindNoCase(one.CallerDir, "QMODEM45.ZIP").empty());
  EXPECT_FALSE(FindNoCase(two.CallerDir, "TELIX322.ZIP").empty());
  EXPECT_TRUE(fs::exists(one.Board / "dszlog-1.txt"));
  EXPECT_TRUE(fs::exists(one.Board / "dszlog-2.txt"));
  const std::string users = ReadFileBytes(one.Board / "pcb/main/PELKO.USR");
  ASSERT_EQ(users.size(), 512u);
}

// A drop file the door cannot take stops it with the file and the line
// named, and nothing written: not the drop file, not the caller file.
// Sixty-four nodes at once on one board: each joins a conference and logs
// off, so that the caller log takes their lines side by side, and each is a
// first caller, so that the door's caller file and its index grow under
// all of them. Nothing is lost, torn or doubled.
TEST(DropCall, SixtyFourNodesAtOnceLoseNothing) {
  constexpr int kNodes = 64;
  std::vector<std::unique_ptr<DoorSysCall>> calls;
  for (int n = 1; n <= kNodes; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "Node Caller %02d", n);
    calls.push_back(std::make_unique<DoorSysCall>(name, n));
    // Every node on the first node's board.
    calls.back()->Board = calls.front()->Board;
    calls.back()->Config = calls.front()->Config;
  }
  const fs::path log = calls.front()->Board / "pcb/main/CALLER";
  const std::string before = ReadFileBytes(log);
  std::vector<int> ended(kNodes, -1);
  std::vector<std::thread> nodes;
  for (int i = 0; i < kNodes; ++i) {
    nodes.emplace_back([&, i] {
      DoorSysCall& c = *calls[i];
      if (!c.Begin({"--node", std::to_string(i + 1)}) || !c.ToMenu()) return;
      c.Type("j 1\r");
      if (!c.ToMenu()) return;
      c.Type("g\r");
      ended[i] = c.WaitDoor(120);
    });
  }
  for (std::thread& t : nodes) t.join();
  for (int i = 0; i < kNodes; ++i) EXPECT_EQ(ended[i], 0) << "node " << i + 1;

  // Whole 64-byte lines only, each node's join once.
  const std::string after = ReadFileBytes(log);
  ASSERT_EQ(after.rfind(before, 0), 0u);
  const std::string added = after.substr(before.size());
  ASSERT_EQ(added.size() % 64, 0u);
  for (size_t at = 0; at < added.size(); at += 64) {
    const std::string line = added.substr(at, 64);
    EXPECT_EQ(line.substr(62), "\r\n");
    EXPECT_EQ(line.substr(0, 62).find_first_of("\r\n"), std::string::npos) << line;
  }
  // The caller file: one record per caller, each name once.
  const std::string users = ReadFileBytes(calls.front()->Board / "pcb/main/PELKO.USR");
  ASSERT_EQ(users.size(), static_cast<size_t>(kNodes) * 256);
  std::set<std::string> names;
  for (int r = 0; r < kNodes; ++r) names.insert(users.substr(r * 256, 14));
  EXPECT_EQ(names.size(), static_cast<size_t>(kNodes));
  for (int n = 1; n <= kNodes; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "NODE CALLER %02d", n);
    EXPECT_EQ(names.count(name), 1u) << name;
    size_t lines = 0;
    for (size_t at = 0; (at = added.find(name, at)) != std::string::npos; ++at) ++lines;
    EXPECT_GE(lines, 1u) << name;
  }
}

TEST(DropCall, ABadDropFileStopsTheDoorWritingNothing) {
  struct Case {
    int Cut;  // lines kept; 0: all
    int Line;
    std::string Value;
    std::string Message;
  } cases[] = {
      {20, 0, "", "line 21: missing"},
      {0, 15, "-10", "line 15: -10 is out of range"},
  };
  for (const Case& k : cases) {
    DoorSysCall call;
    std::vector<std::string> l = DoorSysLines("Jane Caller", 1);
    if (k.Cut > 0) l.resize(static_cast<size_t>(k.Cut));
    if (k.Line > 0) l[static_cast<size_t>(k.Line - 1)] = k.Value;
    const std::string text = Join(l, "\n");
    WriteFile(call.NodeDir / "DOOR.SYS", text);
    ASSERT_TRUE(call.StartDoor({.Line = LineKind::kPtyStdio,
                                .Args = {"--doorsys", (call.NodeDir / "DOOR.SYS").string()}}));
    call.WaitDoor();
    const std::string console = ReadFileBytes(call.Root / "console.txt") + call.Output;
    EXPECT_THAT(console,
                HasSubstr("DOOR.SYS (" + (call.NodeDir / "DOOR.SYS").string() + "), " + k.Message))
        << console;
    EXPECT_EQ(ReadFileBytes(call.NodeDir / "DOOR.SYS"), text);
    EXPECT_FALSE(fs::exists(call.Board / "pcb/main/PELKO.USR"));
  }
}

}  // namespace
