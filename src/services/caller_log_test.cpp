/*
 * Runs LogCaller and CallerLogPath on a temporary directory and compares the log byte for byte.
 * The fixture wires a Door to a fault-injecting file system, a test printer and a FatalReport that
 * throws, so a fatal stop comes back to the test as text.
 */
#include "services/caller_log.h"

#include <gtest/gtest.h>

#include "core/door.h"
#include "testing/test_platform.h"

namespace pelko {
namespace {

struct Stopped {
  std::string Message;
};

struct LogFixture : ::testing::Test {
  LogFixture() : faulty(real.get()) {
    d.Sys.Files = &faulty;
    d.Sys.Prn = &printer;
    d.Sys.Progs = &progs;
    d.FatalReport = [](const std::string& m, const std::string& detail) {
      throw Stopped{detail.empty() ? m : m + "\n" + detail};
    };
    d.Board.CallerLogDir = dir.Path + "/";
    d.Board.CallerLogName = "CALLER";
  }
  std::string StopOf(const std::string& text) {
    try {
      LogCaller(d, text);
    } catch (const Stopped& s) {
      return s.Message;
    }
    return "(no stop)";
  }
  // The text must be at most 62 characters: the subtraction is unsigned and would wrap for a
  // longer one.
  static std::string Line(const std::string& text) {
    return text + std::string(62 - text.size(), ' ') + "\r\n";
  }
  TempDir dir;
  // Declared before faulty because members are built in declaration order and the constructor
  // passes real.get() to it.
  std::unique_ptr<FileSystem> real = MakePosixFileSystem();
  FaultyFileSystem faulty;
  TestPrinter printer;
  TestPrograms progs;
  Door d;
};

TEST_F(LogFixture, LinesArePaddedOrCutTo62AndTheLogIsCreated) {
  LogCaller(d, "");
  LogCaller(d, std::string(70, 'x'));
  LogCaller(d, "      Carrier Lost ...");
  EXPECT_EQ(dir.Get("CALLER"), std::string(62, ' ') + "\r\n" + std::string(62, 'x') + "\r\n" +
                                   Line("      Carrier Lost ..."));
}

TEST_F(LogFixture, NodeNumberOnlyOnANetworkBoard) {
  d.Board.NodeNumber = "2";
  EXPECT_EQ(CallerLogPath(d), dir.Path + "/CALLER");
  d.Board.Network = true;
  EXPECT_EQ(CallerLogPath(d), dir.Path + "/CALLER2");
  LogCaller(d, "x");
  EXPECT_EQ(dir.Get("CALLER2"), Line("x"));
  EXPECT_EQ(dir.Get("CALLER"), "(missing)");
}

TEST_F(LogFixture, AppendsAfterTheHostsLinesAndDropsAStaleMark) {
  // The file is 65 bytes, 62 + CR LF + one mark; the append cuts it to 64 before writing.
  dir.Put("CALLER", Line("host line") + "\x1A");
  LogCaller(d, "door line");
  EXPECT_EQ(dir.Get("CALLER"), Line("host line") + Line("door line"));
}

TEST_F(LogFixture, NoLineAfterAMarkIsEverLost) {
  // Two programs each closed the log with a mark.
  dir.Put("CALLER", Line("host line") + "\x1A\x1A");
  LogCaller(d, "first");
  // By now the file ends in a line feed, so nothing is cut and the first line must survive.
  LogCaller(d, "second");
  EXPECT_EQ(dir.Get("CALLER"), Line("host line") + Line("first") + Line("second"));

  // A mark with another node's line after it stays where it is.
  const std::string other =
      "A-LINE\r\n\x1A"
      "B-LINE WRITTEN BY ANOTHER NODE\r\n";
  dir.Put("CALLER", other);
  LogCaller(d, "      (X) is an invalid Conference selection!");
  EXPECT_EQ(dir.Get("CALLER"), other + Line("      (X) is an invalid Conference selection!"));
}

TEST_F(LogFixture, PrinterEchoAndPrinterFailure) {
  d.Exchange.PrinterOn = true;
  d.Board.PrinterPort = 1;
  LogCaller(d, "first");
  EXPECT_EQ(printer.Printed[1], std::string("first") + std::string(57, ' ') + "\r\n");

  // The second line reaches the file before the print fails; the nested LogCaller then logs the
  // error with the printer already off. Port 1 is reported as 0.
  printer.Status = 0x28;
  LogCaller(d, "second");
  EXPECT_FALSE(d.Exchange.PrinterOn);
  printer.Status = 0;
  // The printer works again, but the echo stays off until something sets PrinterOn.
  LogCaller(d, "third");
  EXPECT_EQ(printer.Printed[1], std::string("first") + std::string(57, ' ') + "\r\n");
  EXPECT_EQ(dir.Get("CALLER"), Line("first") + Line("second") +
                                   Line("      PRINTER ERROR ON PORT 0.  STATUS WAS 0028 HEX.") +
                                   Line("third"));
}

TEST_F(LogFixture, FileFailuresAreFatal) {
  std::string path = dir.Path + "/CALLER";
  faulty.FailOpen(path, 5);
  EXPECT_EQ(StopOf("x"), "Could not access file " + path + "\n" + path + ": Permission denied");
  // Error 5 is not a lock violation, so OpenRetry uses all ten attempts.
  EXPECT_EQ(faulty.OpenAttempts(path), 10);

  // The line waits in the buffer, so a failing disk shows at the close.
  faulty.Clear();
  faulty.FailWrite(path, 29);
  EXPECT_EQ(StopOf("x"), "Error closing " + path + "\n" + path + ": Write fault");
  // Empty rather than "(missing)", since the append open created the file.
  EXPECT_EQ(dir.Get("CALLER"), "");
}

}  // namespace
}  // namespace pelko
