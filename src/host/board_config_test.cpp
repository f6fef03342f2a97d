/*
 * Tests the reading of PCBOARD.DAT and the appending to the transfer record file, using files in
 * the fixture's directory. DatFile turns a map of item numbers into the file's bytes, DatFixture
 * writes them where Config.BoardFilePath points, and ReadBoardConfig then fills d.Board, whose
 * fields are compared. StopOf runs a call and gives back the text the door stopped with, or "(no
 * stop)", so fatal ends can be checked like results. The record tests set TransferLogPath
 * themselves and compare the file's bytes.
 */
#include "host/board_config.h"

#include <gtest/gtest.h>

#include <map>

#include "host/host_testing.h"

namespace pelko {
namespace {

// A PCBOARD.DAT of 120 items: item n holds "itemN" unless set.
std::string DatFile(const std::map<int, std::string>& set, const std::string& eol = "\r\n",
                    int count = 120) {
  std::string s;
  for (int n = 1; n <= count; ++n) {
    auto it = set.find(n);
    // Every item gets a line end, the last one too, so count = 109 ends the file right after item
    // 109's line end.
    s += (it != set.end() ? it->second : "item" + std::to_string(n)) + eol;
  }
  return s;
}

// Several values go past a limit on purpose: 18 characters for a name cut to 12, nine for one cut
// to 8, "12345" for a node number cut to 2. The directories come with and without a separator.
const std::map<int, std::string> kBoard = {
    {2, "SYSOP NAME IS LONG"},
    {18, "CALLERLOG"},
    {19, "C:\\PCB\\LOGS"},
    {22, "USERS"},
    {23, "CNAMES"},
    {24, "FSEC"},
    {33, "C:\\PCB\\MAIN\\DOWNLOAD.TXT"},
    {34, "C:\\PCB\\UPLOAD"},
    {35, "C:\\PCB\\DIR\\"},
    {36, "/srv/bbs/main/"},
    {38, "C:\\PCB\\DIR\\PUBLIC"},
    {40, "C:\\DL1\\ C:\\DL2\\;C:\\DL3\\"},
    {44, "2"},
    {45, "19200"},
    {52, "10"},
    {69, "-5"},
    {80, "3"},
    {81, "12"},
    {83, "-1"},
    {86, " 0"},
    {94, "-1"},
    {95, "12345"},
    {109, "3"},
};

struct DatFixture : HostFixture {
  DatFixture() { d.Config.BoardFilePath = dir.Path + "/MAIN/PCBOARD.DAT"; }
  // The file is written in lower case and the path set above is in upper case, so the tests also
  // need names matched without regard to case.
  void Write(const std::string& bytes) { dir.Put("main/pcboard.dat", bytes); }
};

TEST_F(DatFixture, ReadsEachItemByNumberWithEitherLineEnd) {
  auto items = kBoard;
  items[40] = std::string(254, 'P');  // the longest item, whatever ends its line
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    Write(DatFile(items, eol));
    // A fresh BoardConfig keeps values from the previous line end from passing for values read
    // with this one.
    d.Board = BoardConfig{};
    ReadBoardConfig(d);
    const BoardConfig& b = d.Board;
    EXPECT_EQ(b.SysopName, "SYSOP NAME I");
    EXPECT_EQ(b.CallerLogName, "CALLERLO");
    EXPECT_EQ(b.CallerLogDir, "C:\\PCB\\LOGS\\");
    EXPECT_EQ(b.UsersName, "USERS");
    EXPECT_EQ(b.CnamesName, "CNAMES");
    EXPECT_EQ(b.FsecName, "FSEC");
    EXPECT_EQ(b.TransferLogPath, "C:\\PCB\\MAIN\\DOWNLOAD.TXT");
    EXPECT_EQ(b.UploadDir, "C:\\PCB\\UPLOAD\\");
    EXPECT_EQ(b.DirFilesDir, "C:\\PCB\\DIR\\");
    EXPECT_EQ(b.MainDir, "/srv/bbs/main/");
    EXPECT_EQ(b.PublicUploadDirDir, "C:\\PCB\\DIR\\PUBLIC\\");
    EXPECT_EQ(b.DownloadPaths, std::string(254, 'P'));
    EXPECT_EQ(b.ComPortNumber, 2);
    EXPECT_EQ(b.LockedSpeed, 19200);
    EXPECT_EQ(b.DownloadSecurity, 10);
    EXPECT_EQ(b.UploadSecurity, -5);
    EXPECT_EQ(b.ConferenceCount, 3);
    EXPECT_EQ(b.DirCount, 12);
    EXPECT_TRUE(b.UploadsPrivate);
    EXPECT_FALSE(b.NoGraphics);
    EXPECT_TRUE(b.Network);
    EXPECT_EQ(b.NodeNumber, "12");
    EXPECT_EQ(b.PrinterPort, 3);
  }
}

TEST_F(DatFixture, EmptyCallerLogItemsTakeTheirDefaults) {
  auto items = kBoard;
  // The log directory falls back to item 36, which has its backslash by then, so the result ends
  // in one and not two.
  items[18] = "";
  items[19] = "";
  items[36] = "C:\\PCB\\MAIN";
  items[52] = "ABC";
  Write(DatFile(items));
  ReadBoardConfig(d);
  EXPECT_EQ(d.Board.CallerLogName, "CALLER");
  EXPECT_EQ(d.Board.CallerLogDir, "C:\\PCB\\MAIN\\");
  EXPECT_EQ(d.Board.MainDir, "C:\\PCB\\MAIN\\");
  EXPECT_EQ(d.Board.DownloadSecurity, 0);
}

TEST(BoardItems, ConversionRules) {
  EXPECT_EQ(TextItem(" A B ", 3), " A ");
  EXPECT_EQ(DirectoryItem("C:\\PCB\\UPLOAD", 25), "C:\\PCB\\UPLOAD\\");
  EXPECT_EQ(DirectoryItem("C:\\PCB\\UPLOAD\\", 25), "C:\\PCB\\UPLOAD\\");
  EXPECT_EQ(DirectoryItem("/srv/up/", 25), "/srv/up/");
  EXPECT_EQ(DirectoryItem(std::string(24, 'x'), 25), std::string(24, 'x') + "\\");
  EXPECT_EQ(DirectoryItem(std::string(25, 'x'), 25), std::string(25, 'x'));  // no room
  EXPECT_EQ(DirectoryItem(std::string(30, 'x'), 25), std::string(25, 'x'));
  EXPECT_EQ(DirectoryItem("", 25), "");  // the current directory, not the root

  for (auto [item, port] : {std::pair{"1", 1},
                            {"2", 2},
                            {"4", 4},
                            {"2400", 2},
                            {"5", 0},
                            {"0", 0},
                            {"COM1", 0},
                            {"", 0},
                            {" 1", 0}}) {
    EXPECT_EQ(ComPortItem(item), port) << item;
  }
  for (auto [item, port] : {std::pair{"1", 1},
                            {"2", 2},
                            {"3", 3},
                            {"0", 1},
                            {"4", 1},
                            {"LPT2", 1},
                            {"", 1},
                            {"-1", 1}}) {
    EXPECT_EQ(PrinterPortItem(item), port) << item;
  }
  for (auto [item, on] : {std::pair{"-1", true},
                          {" 0", false},
                          {"0", false},
                          {"-1 ", false},
                          {"", false},
                          {"1", false}}) {
    EXPECT_EQ(FlagItem(item), on) << item;
  }
}

TEST_F(DatFixture, BadFilesStopTheDoor) {
  EXPECT_EQ(StopOf([&] { ReadBoardConfig(d); }), "Could not access file (pcboard.dat)");

  const std::string eof = "Unexpected end-of-file encountered in [PCBOARD.DAT].";
  Write("");
  EXPECT_EQ(StopOf([&] { ReadBoardConfig(d); }), eof);
  // With 100 items the reading gets past item 95 and runs out on the way to 109.
  Write(DatFile(kBoard, "\r\n", 100));
  EXPECT_EQ(StopOf([&] { ReadBoardConfig(d); }), eof);
  // Item 109 must be followed by at least one more byte.
  Write(DatFile(kBoard, "\n", 109));
  EXPECT_EQ(StopOf([&] { ReadBoardConfig(d); }), eof);
  Write(DatFile(kBoard, "\n", 109) + "x");
  EXPECT_EQ(StopOf([&] { ReadBoardConfig(d); }), "(no stop)");
  // The byte 0x1A ends the file for the reader: the complete copy behind it is not reached, and
  // 300 bytes stop well short of item 109.
  Write(DatFile(kBoard).substr(0, 300) + "\x1A" + DatFile(kBoard));
  EXPECT_EQ(StopOf([&] { ReadBoardConfig(d); }), eof);

  auto items = kBoard;
  items[40] = std::string(300, 'x');
  Write(DatFile(items));
  EXPECT_EQ(StopOf([&] { ReadBoardConfig(d); }), "Item in [PCBOARD.DAT] exceeds 255 characters!");

  std::string junk;
  // 131 is odd, so each run of 256 steps gives every byte value once, beginning 7, 138; the ?:
  // without a middle part turns 0 into 1.
  for (int i = 0; i < 4000; ++i) junk.push_back(static_cast<char>((i * 131 + 7) % 256 ?: 1));
  Write(junk);
  std::string stop = StopOf([&] { ReadBoardConfig(d); });
  EXPECT_TRUE(stop == eof || stop == "(no stop)" ||
              stop == "Item in [PCBOARD.DAT] exceeds 255 characters!")
      << stop;
}

struct TransferLogFixture : HostFixture {
  TransferLogFixture() { d.Board.TransferLogPath = dir.Path + "/MAIN/DOWNLOAD.TXT"; }
};

TEST_F(TransferLogFixture, AppendsWholeLines) {
  // The old file ends in 0x1A, which must be gone afterwards; left in place it would hide the new
  // lines from a reader that stops there.
  dir.Put("main/DOWNLOAD.TXT", "(D),OLD LINE\r\n\x1A");
  AppendTransferRecord(d, "(D),FIRST CALLER,03-20-88,10:00,FILE.ZIP,Z, 0 , 0");
  AppendTransferRecord(d, "(U),FIRST CALLER,03-20-88,10:05,UP.ZIP,Z, 0 , 0");
  EXPECT_EQ(dir.Get("main/DOWNLOAD.TXT"),
            "(D),OLD LINE\r\n"
            "(D),FIRST CALLER,03-20-88,10:00,FILE.ZIP,Z, 0 , 0\r\n"
            "(U),FIRST CALLER,03-20-88,10:05,UP.ZIP,Z, 0 , 0\r\n");
}

TEST_F(TransferLogFixture, NoFileNoRecordAndFailuresAreIgnored) {
  // Another file in main makes sure the directory exists, so that only the log itself is missing
  // for the append.
  dir.Put("main/USERS", "");
  AppendTransferRecord(d, "(D),A");  // a missing file is created
  EXPECT_EQ(dir.Get("main/DOWNLOAD.TXT"), "(D),A\r\n");

  d.Board.TransferLogPath = "";
  AppendTransferRecord(d, "(D),B");
  EXPECT_EQ(dir.Get("main/DOWNLOAD.TXT"), "(D),A\r\n");

  d.Board.TransferLogPath = dir.Path + "/NO/SUCH/DIR/LOG";
  EXPECT_EQ(StopOf([&] { AppendTransferRecord(d, "(D),C"); }), "(no stop)");

  d.Board.TransferLogPath = dir.Path + "/MAIN/DOWNLOAD.TXT";
  // This time the write fails and not the open: the call still returns, and no part of the record
  // is left in the file.
  faulty.FailWrite(d.Board.TransferLogPath, 5);
  EXPECT_EQ(StopOf([&] { AppendTransferRecord(d, "(D),D"); }), "(no stop)");
  EXPECT_EQ(dir.Get("main/DOWNLOAD.TXT"), "(D),A\r\n");
}

}  // namespace
}  // namespace pelko
