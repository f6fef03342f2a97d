// The configuration file: eighteen positional lines, the environment, and
// every message that stops the door while reading them.
#include "call/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/door_harness.h"

using ::testing::HasSubstr;

namespace pelko {
namespace {

// A valid file in the order the reader takes its lines. Tests change lines by index (13 is the
// upload credit, 16 the temporary archive name), so a line added or moved here shifts what they
// test. The mixed case, the remark after the first name and the leading blanks on the first
// command line are deliberate input for ReadsEveryItem.
std::vector<std::string> GoodLines() {
  return {"c:\\pcb\\zopen.txt  opening remark",
          "/srv/bbs/news",
          "goodbye",
          "help",
          "/srv/bbs/pcboard.sys",
          "/srv/bbs/pcboard.dat",
          "/usr/bin/dsz",
          "  port 1 sz -k",
          "port 1 rz",
          "port 1 sb",
          "port 1 rb",
          "port 1 sb -k",
          "port 1 rb -k",
          "10",
          "20",
          "30",
          "temp.arc",
          "ten"};
}

// One door reading one configuration file, its output on a remote line.
struct ConfigRun {
  // The remote line must be open before Read, which finds the fatal message in the text sent to
  // the caller.
  ConfigRun() : h(DoorHarness::NoBoard{}) { h.OpenRemoteLine(); }
  // Writes the lines (CR LF ends) and reads them; the fatal message when
  // the door stopped, else empty.
  std::string Read(const std::vector<std::string>& lines) {
    const std::string path = (h.Root / "pelko.cfg").string();
    std::ofstream out(path, std::ios::binary);
    for (const std::string& l : lines) out << l << "\r\n";
    // Closed before the door reads, so no buffered text is still missing from the file.
    out.close();
    h.D.Args = {path};
    try {
      ReadConfiguration(h.D);
    } catch (const TestExit&) {
      const std::string sent = h.Sent();
      const size_t at = sent.find("ERROR: ");
      const size_t end = sent.find("\r\nProgram execution aborted");
      // The 7 skips "ERROR: ". With the mark at 0 and the abort text at 8, substr(7, 1) gives the
      // one-character message. Output without the mark comes back whole, so a failed comparison
      // shows what was sent.
      return at == std::string::npos ? sent : sent.substr(at + 7, end - at - 7);
    }
    return "";
  }
  DoorHarness h;
};

// ConfigRun is a base here so that tests can call Read and h directly, and a plain struct so that
// loops can make further doors of their own.
class ConfigTest : public ::testing::Test, public ConfigRun {};

TEST_F(ConfigTest, ReadsEveryItem) {
  // Set before Read, because the environment is taken in the same call as the file.
  h.Progs.Env["DSZLOG"] = "/tmp/Dsz.Log";
  h.Progs.Env["PCB"] = "/mlk";
  ASSERT_EQ(Read(GoodLines()), "");
  const DoorConfig& c = h.D.Config;
  // The name is raised to capitals and ends at the first blank, which drops the remark.
  EXPECT_EQ(c.OpeningFile, "C:\\PCB\\ZOPEN.TXT");
  EXPECT_EQ(c.NewsFile, "/SRV/BBS/NEWS");
  EXPECT_EQ(c.ExchangeFilePath, "/SRV/BBS/PCBOARD.SYS");
  // Protocol command lines, unlike file names, keep their case and leading blanks.
  EXPECT_EQ(c.ZmodemSend, "  port 1 sz -k");
  EXPECT_EQ(c.YmodemGReceive, "port 1 rb -k");
  // The file gives minutes and the door keeps seconds: 10 * 60 = 600.
  EXPECT_EQ(c.UploadCreditSeconds, 600);
  EXPECT_EQ(c.BatchDownloadLevel, 20);
  EXPECT_EQ(c.BatchUploadLevel, 30);
  EXPECT_EQ(c.TempArcName, "TEMP.ARC");
  // The last line is "ten", which is not a number and reads as level 0 without stopping the door.
  EXPECT_EQ(c.ExtractSecurityLevel, 0);
  EXPECT_EQ(c.DszLog, "/tmp/Dsz.Log");
  EXPECT_EQ(c.PcbOptions, "/MLK");
  EXPECT_EQ(c.CommandShell, "COMMAND.COM");
}

TEST_F(ConfigTest, EndOfFileBeforeEachLine) {
  // Entry n is the message for a file that ends after n lines. The whole text is compared, final
  // periods included.
  const char* expecting[18] = {
      "Expecting filespec for Openning Message file",
      "Expecting filespec for Pelko News file.",
      "Expecting filespec for Logoff Message file",
      "Expecting filespec for Help file",
      "Expecting filespec for PCBoard.Sys",
      "Expecting filespec for PCBoard.Dat",
      "Expecting filespec for DSZ program",
      "Expecting DSZ command line for ZModem send",
      "Expecting DSZ command line for ZModem receive",
      "Expecting DSZ command line for YModem send",
      "Expecting DSZ command line for YModem receive",
      "Expecting DSZ command line for YModem-G send",
      "Expecting DSZ command line for YModem-G receive",
      "Expecting upload time credit (in minutes)",
      "Expecting Min. Sec. Level for Batch D/L",
      "Expecting Min. Sec. Level for Batch U/L",
      "Expecting filespec for temporary ARC file.",
      "Expecting Min. Sec. Level for ARC Extraction",
  };
  for (int n = 0; n < 18; ++n) {
    // A new door each round, so text sent by one fatal stop cannot be taken for the next one's
    // message.
    ConfigRun fresh;
    std::vector<std::string> lines = GoodLines();
    lines.resize(static_cast<size_t>(n));
    EXPECT_EQ(fresh.Read(lines),
              std::string("Unexpected end-of-file encountered in Pelko configuration file.\r\n") +
                  expecting[n]);
  }
}

TEST_F(ConfigTest, FileNamesOfSixtyFiveCharactersAreRefused) {
  // Pairs of a line's index and the name its message uses. The protocol command lines (7 to 12)
  // and the numbers are not in the list.
  const std::pair<int, const char*> items[] = {
      {0, "Opening Message"}, {1, "News"},
      {2, "Goodbye message"}, {3, "Help"},
      {4, "PCBoard.Sys"},     {5, "PCBoard.Dat"},
      {6, "DSZ program"},     {16, "Name of temporary ARC file "}};
  for (const auto& [line, name] : items) {
    ConfigRun fresh;
    std::vector<std::string> lines = GoodLines();
    // Both sides of the limit: 64 characters are accepted, and 65 on the same line stop the door.
    lines[static_cast<size_t>(line)] = std::string(64, 'a');
    EXPECT_EQ(fresh.Read(lines), "");
    ConfigRun again;
    lines[static_cast<size_t>(line)] = std::string(65, 'a');
    EXPECT_EQ(again.Read(lines), std::string(name) + " filespec too long...64 chars max!");
  }
}

TEST_F(ConfigTest, ConfigurationUnderALongPathIsReadWhole) {
  // Linux paths run far past DOS's 79 characters.
  std::filesystem::path deep = h.Root;
  while (deep.string().size() < 200) deep /= std::string(40, 'd');
  std::filesystem::create_directories(deep);
  const std::string path = (deep / "pelko.cfg").string();
  // Checks the test's own premise: a shorter path would pass without proving anything.
  ASSERT_GE(path.size(), 200u);
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : GoodLines()) out << l << "\r\n";
  out.close();
  // Read would put its file directly under the root, so the door is called here without it. A
  // fatal stop would throw TestExit uncaught and fail the test.
  h.D.Args = {path};
  ReadConfiguration(h.D);
  EXPECT_EQ(h.D.Config.ExchangeFilePath, "/SRV/BBS/PCBOARD.SYS");
  EXPECT_EQ(h.D.Config.TempArcName, "TEMP.ARC");
}

TEST_F(ConfigTest, MissingFileAfterTenAttempts) {
  h.D.Args = {(h.Root / "nothing.cfg").string()};
  h.Files->FailOpen(h.D.Args[0], 2);
  try {
    ReadConfiguration(h.D);
    // Reached only if the reader returns instead of stopping the door.
    ADD_FAILURE();
  } catch (const TestExit& e) {
    // A fatal stop still exits with 0, the code FatalStop passes to Exit.
    EXPECT_EQ(e.Code, 0);
  }
  EXPECT_THAT(h.Sent(), HasSubstr("ERROR: Can't access the Configuration File\r\n"));
  EXPECT_EQ(h.Files->OpenAttempts(h.D.Args[0]), 10);
}

TEST_F(ConfigTest, LargeUploadCreditIsHeldNotWrapped) {
  std::vector<std::string> lines = GoodLines();
  // 600 minutes make 36000 seconds, more than the 32767 a signed 16-bit count can hold. Wrapping
  // would give -29536, so the credit is held at the top instead.
  lines[13] = "600";
  ASSERT_EQ(Read(lines), "");
  EXPECT_EQ(h.D.Config.UploadCreditSeconds, 32767);
}

}  // namespace
}  // namespace pelko
