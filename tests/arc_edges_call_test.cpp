// Whole calls on archives whose headers and data disagree: each is listed,
// read and copied into the temporary ARC. The temporary ARC may hold only
// entries found whole in the archive, and the archivers must accept it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/arc_testing.h"
#include "services/caller_log.h"
#include "testing/door_harness.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

namespace fs = std::filesystem;
using arctest::EndMark;
using arctest::Entry;
using arctest::OnPath;
using arctest::RunCommand;

const std::string kHello = Entry(2, "HELLO.TXT", "hello there\r\n", "hello there\r\n");
const std::string kWorld = Entry(2, "WORLD.TXT", "world, and more\r\n", "world, and more\r\n");

// The entry with its recorded size (bytes 15 to 18) set to size.
std::string WithSize(std::string entry, uint32_t size) {
  for (int i = 0; i < 4; ++i) entry[15 + i] = static_cast<char>(size >> (8 * i));
  return entry;
}

std::string Cut(const std::string& s, size_t drop) {
  return s.substr(0, s.size() - drop);
}

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// A call that selects the archive (which lists it), reads every member
// without pauses and copies every member. The temporary ARC, erased when
// the call ends, is kept as the copy left it.
struct EdgeCall {
  explicit EdgeCall(const std::string& archive) {
    std::ofstream(h.BoardFile("dl/gen/EDGE.ARC"), std::ios::binary) << archive;
    auto open = h.D.Sys.OpenLine;
    h.D.Sys.OpenLine = [this, open](int port, const LineSettings& s, Error* err) {
      auto line = open(port, s, err);
      h.Side.OnIdle = [this](int ms) {
        if (h.D.Call.TempArcReady && temp.empty()) {
          temp = ReadFileBytes(h.Files->Resolve(h.D.Config.TempArcName));
          fs::copy_file(h.Files->Resolve(h.D.Config.TempArcName), h.Root / "temp.arc",
                        fs::copy_options::overwrite_existing);
        }
        h.Idle(ms);
      };
      return line;
    };
    h.CallerTypes({"\r", "f x\r", "s edge\r", "r *.* ns\r", "e *.*\r", "\r", "q\r"});
    code = h.Run();
    sent = h.Caller->Sent;
    log = ReadFileBytes(h.Files->Resolve(CallerLogPath(h.D)));
  }
  // The listing's member rows, between the rule and the end of the listing.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    const std::string rule = "====  ========  =========  ======  ====\r\n";
    size_t at = sent.find(rule);
    if (at == std::string::npos) return rows;
    at += rule.size();
    for (;;) {
      const size_t end = sent.find("\r\n", at);
      std::string row = sent.substr(at, end - at);
      if (end == std::string::npos || row.find("Archive: ") != std::string::npos ||
          row.find(" ====  ") != std::string::npos || row.size() < 20) {
        break;
      }
      rows.push_back(row);
      at = end + 2;
    }
    return rows;
  }

  DoorHarness h{"--remote 2400 --graphics off"};
  int code = -1;
  std::string sent, log, temp;
};

// What R shows of one member.
std::string Extract(const std::string& name, const std::string& text) {
  return "\r\nExtracting file " + name + "\r\n\r\n" + text;
}

// The temporary ARC's verdict from each archiver that is installed; `arc t`
// is left out where it rejects the source archive itself.
void ExpectArchiversAccept(const fs::path& temp, int members, bool withArc) {
  std::string out;
  if (withArc && OnPath("arc")) {
    EXPECT_TRUE(RunCommand("arc t '" + temp.string() + "' 2>&1", &out)) << out;
    EXPECT_THAT(out, HasSubstr("No errors detected")) << out;
  }
  if (OnPath("nomarch")) {
    EXPECT_TRUE(RunCommand("nomarch -t '" + temp.string() + "' 2>&1", &out)) << out;
    EXPECT_EQ(Count(out, "\tok"), members) << out;
  }
}

struct Case {
  const char* What;
  std::string Archive;
  std::vector<std::string> Rows;    // each member's row, up to its date
  std::string Read;                 // all that R shows
  bool CopyError;                   // E says the archive ends early
  std::vector<std::string> Copied;  // the entries the temporary ARC holds
};

void Check(const Case& c, bool withArc = true) {
  SCOPED_TRACE(c.What);
  EdgeCall call(c.Archive);
  ASSERT_EQ(call.code, 0) << call.sent;
  // V: one row per header read, 73 columns each.
  const std::vector<std::string> rows = call.Rows();
  ASSERT_GE(rows.size(), c.Rows.size()) << call.sent;
  for (size_t i = 0; i < c.Rows.size(); ++i) {
    EXPECT_EQ(rows[i].substr(0, c.Rows[i].size()), c.Rows[i]);
  }
  for (const std::string& row : rows) EXPECT_EQ(row.size(), 73u) << row;
  // R: what the members hold, and never a byte more.
  const std::string ask = "? r *.* ns\r\n";
  const size_t read = call.sent.find(ask);
  const size_t copy = call.sent.find("? e *.*\r\n");
  ASSERT_NE(read, std::string::npos);
  ASSERT_NE(copy, std::string::npos);
  EXPECT_EQ(call.sent.substr(read + ask.size(), c.Read.size() + 2), c.Read + "\r\n");
  EXPECT_EQ(call.sent.substr(read + ask.size() + c.Read.size() + 2, 20), "Selected ARC file is");
  // E: the temporary ARC holds the whole entries and its end mark, or is
  // not made at all.
  EXPECT_EQ(Count(call.sent.substr(copy), "Archive length error"), c.CopyError ? 1 : 0)
      << call.sent.substr(copy);
  std::string want;
  for (const std::string& e : c.Copied) want += e;
  const bool created = !c.Copied.empty();
  EXPECT_EQ(call.temp, created ? want + EndMark() : "");
  EXPECT_EQ(call.log.find("PELKOTMP.ARC created") != std::string::npos, created) << call.log;
  EXPECT_EQ(call.sent.find("Selected ARC file is (PELKOTMP.ARC)") != std::string::npos, created);
  if (created)
    ExpectArchiversAccept(call.h.Root / "temp.arc", static_cast<int>(c.Copied.size()), withArc);
}

TEST(ArcEdgeCall, HeadersThatLie) {
  const std::string hello = Extract("HELLO.TXT", "hello there\r\n");
  const std::string error = "Archive length error\r\n";
  const std::string helloRow = "HELLO.TXT           13    ----      0%        13";
  const Case cases[] = {
      {"size past the end by a few bytes",
       kHello + WithSize(kWorld, 17 + 5),
       {helloRow, "WORLD.TXT           17    ----      0%        22"},
       hello + Extract("WORLD.TXT", "world, and more\r\n") + error,
       true,
       {kHello}},
      {"size past the end by 64 MB",
       kHello + WithSize(kWorld, 64u << 20),
       {helloRow, "WORLD.TXT           17    ----      0%  67108864"},
       hello + Extract("WORLD.TXT", "world, and more\r\n") + error,
       true,
       {kHello}},
      {"the largest size",
       kHello + WithSize(kWorld, 0x7FFFFFFF),
       {helloRow, "WORLD.TXT           17    ----      0%  2097151K"},
       hello + Extract("WORLD.TXT", "world, and more\r\n") + error,
       true,
       {kHello}},
      {"truncated inside a member",
       Cut(kHello + kWorld + EndMark(), 8),
       {helloRow, "WORLD.TXT           17    ----      0%        17"},
       hello + Extract("WORLD.TXT", "world, and \r\n") + error,
       true,
       {kHello}},
      {"length 0 and a negative size",
       WithSize(Entry(2, "NEG.TXT", "", ""), 0xFFFFFFFF) + kHello + EndMark(),
       {"NEG.TXT              0    ----      0%        -1"},
       Extract("NEG.TXT", "") + hello,
       true,
       {}},
      {"nothing but a member that ends early",
       Cut(kWorld, 3),
       {"WORLD.TXT           17    ----      0%        17"},
       Extract("WORLD.TXT", "world, and mor\r\n") + error,
       true,
       {}},
  };
  for (const Case& c : cases) Check(c);
}

// A crunched member whose codes decode past its recorded length, as found
// in old archives: what lies past the length is not part of the member, and
// the CRC in its header is over the recorded length only.
TEST(ArcEdgeCall, CrunchedMemberDecodingPastItsLength) {
  if (!OnPath("arc")) GTEST_SKIP() << "arc is not installed";
  TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) {
    text += "line " + std::to_string(i % 37) + " of the font table, row " +
            std::to_string(i * 7 % 101) + "\r\n";
  }
  text.resize(3000);
  dir.Put("FONT.TXT", text);
  std::string out;
  ASSERT_TRUE(RunCommand("cd '" + dir.Path + "' && arc a FONT.ARC FONT.TXT", &out));
  std::string archive = dir.Get("FONT.ARC");
  ASSERT_EQ(archive[1], 8) << "not crunched";
  const std::string held = text.substr(0, 2752);
  const uint16_t crc = arctest::Crc16(held);
  archive[23] = static_cast<char>(crc & 0xFF);
  archive[24] = static_cast<char>(crc >> 8);
  for (int i = 0; i < 4; ++i) archive[25 + i] = static_cast<char>(held.size() >> (8 * i));
  std::string entry = archive.substr(0, archive.size() - 2);
  const Case c{"crunched", archive, {"FONT.TXT          2752  Crunched"}, Extract("FONT.TXT", held),
               false,      {entry}};
  // arc itself decodes on past the length and fails the source's CRC.
  Check(c, false);
}

// R of a 16 MB text with bare line feeds on a 2400 bps line whose time
// passes with every byte sent: the call still ends at the time limit, and
// when the carrier drops, long before the member's end.
TEST(ArcEdgeCall, UnixTextEndsAtTheWatchdogs) {
  std::string line = std::string(240, '-') + "\n";
  std::string text;
  text.reserve((16u << 20) + line.size());
  for (int i = 0; text.size() < (16u << 20); ++i) text += "row " + std::to_string(i) + " " + line;
  const std::string archive = Entry(3, "UNIX.TXT", arctest::Pack(text), text) + EndMark();
  struct Watchdog {
    const char* What;
    bool DropCarrier;
    const char* Logged;
  };
  for (const Watchdog& w : {Watchdog{"time limit", false, "      Time Limit Exceeded."},
                            Watchdog{"carrier", true, "      Carrier Lost ..."}}) {
    SCOPED_TRACE(w.What);
    DoorHarness h("--remote 2400 --graphics off --minutes 2");
    std::ofstream(h.BoardFile("dl/gen/UNIX.ARC"), std::ios::binary) << archive;
    size_t sent = 0;
    int64_t msSent = 0;
    bool reading = false;
    auto open = h.D.Sys.OpenLine;
    h.D.Sys.OpenLine = [&](int port, const LineSettings& s, Error* err) {
      auto l = open(port, s, err);
      h.Side.OnWrite = [&](size_t n) {
        // Ten bits a character at 2400 bits a second.
        sent += n;
        const int64_t ms = static_cast<int64_t>(sent) * 10 * 1000 / 2400;
        h.Clock.Advance(static_cast<int>(ms - msSent));
        msSent = ms;
        if (!reading) reading = h.Side.Sent.find("Extracting file UNIX.TXT") != std::string::npos;
        if (reading && w.DropCarrier && h.Side.Sent.size() > 20000) h.Side.Carrier = false;
      };
      return l;
    };
    h.CallerTypes({"\r", "f x\r", "s unix\r", "r unix.txt ns\r"});
    EXPECT_EQ(h.Run(), 0);
    ASSERT_TRUE(reading);
    // Two minutes at 240 characters a second.
    EXPECT_LT(h.Side.Sent.size(), 40000u);
    EXPECT_THAT(h.Side.Sent, HasSubstr("row 10 ---"));
    const std::string log = ReadFileBytes(h.Files->Resolve(CallerLogPath(h.D)));
    EXPECT_THAT(log, HasSubstr(w.Logged)) << log;
  }
}

}  // namespace
}  // namespace pelko
