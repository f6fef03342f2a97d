// File areas of the sample board: the main board's DIR files (the last one
// the public upload DIR), the DIR list with its graphics variant, the
// conference list CNFN, CNAMES with three conferences, FSEC and UPSEC, and
// download directories holding every file the DIR lines name. Directories
// are lower case on disk and file names mixed case, while the board's files
// name them in upper case, as a DOS board would.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board_parts.h"

namespace boardmaker {

std::string SampleArc(const std::string& name);  // arc_files.cpp

namespace {

namespace fs = std::filesystem;

struct DirFile {
  std::string Name;    // as the DIR line gives it
  std::string OnDisk;  // as it lies on disk; empty: no file (a heading etc.)
  long Size = 0;
  std::string Date;               // mm-dd-yy
  std::vector<std::string> Text;  // first line, then continuation lines
};

std::string Pad(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

std::string DirLine(const DirFile& f) {
  char size[16];
  std::snprintf(size, sizeof size, "%7ld", f.Size);
  std::string line = Pad(f.Name, 12) + "  " + size + "  " + f.Date + "  " + f.Text[0];
  line += "\r\n";
  for (size_t i = 1; i < f.Text.size(); ++i)
    line += std::string(31, ' ') + "| " + f.Text[i] + "\r\n";
  return line;
}

void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The file itself: a recognisable body of exactly the size the DIR line says.
void WriteFile(const fs::path& dir, const DirFile& f) {
  if (f.OnDisk.empty()) return;
  std::string body = "Sample file " + f.Name + " of the Pelko demonstration board.\r\n";
  std::string data;
  while (data.size() < static_cast<size_t>(f.Size)) data += body;
  data.resize(static_cast<size_t>(f.Size));
  WriteText(dir / f.OnDisk, data);
}

// One DIR file: a heading, the file lines, and the files themselves in dir.
void WriteDir(const fs::path& dir_file, const std::string& heading, const fs::path& files,
              const std::vector<DirFile>& list) {
  std::string text = heading + "\r\n" + std::string(heading.size(), '-') + "\r\n";
  for (const DirFile& f : list) {
    text += DirLine(f);
    WriteFile(files, f);
  }
  WriteText(dir_file, text);
}

}  // namespace

ItemOverrides WriteFileAreas(const BoardRoot& root) {
  const fs::path disk(root.Disk);
  const std::string door = root.Door;
  // Real archives, for the ARC commands to look into.
  const std::string texts_arc = SampleArc("TEXTS.ARC");
  const std::string chess_arc = SampleArc("CHESS.ARC");

  // Main board directories 1..4; 4 is the public upload DIR.
  WriteDir(disk / "pcb/dirs/DIR1", "Communications", disk / "dl/gen",
           {{"README", "ReadMe", 1210, "01-02-26", {"Read this first: how the file areas work"}},
            {"DSZ0920.ZIP",
             "dsz0920.zip",
             131072,
             "09-20-92",
             {"DSZ ZModem protocol driver", "with YModem batch and YModem-G"}},
            {"QMODEM45.ZIP",
             "QModem45.Zip",
             402113,
             "06-14-93",
             {"Qmodem 4.5 terminal program, modem setup", "for Hayes compatible modems"}},
            {"TELIX322.ZIP", "telix322.ZIP", 350200, "03-15-88", {"Telix terminal program"}},
            {"MODEMS.TXT", "Modems.txt", 8811, "12-31-87", {"List of MODEMS and init strings"}},
            {"NEWCOMM.ZIP", "NewComm.zip", 55000, "02-11-26", {"A new communications program"}},
            {"TEXTS.ARC",
             "Texts.arc",
             static_cast<long>(texts_arc.size()),
             "06-14-93",
             {"Modem texts and a read-me, ARC archive"}}});
  WriteText(disk / "dl/gen/Texts.arc", texts_arc);
  WriteDir(
      disk / "pcb/dirs/DIR2", "Utilities", disk / "dl/util",
      {{"PKZ204G.EXE", "pkz204g.exe", 202574, "02-01-93", {"PKZIP 2.04g archiver"}},
       {"LIST77.ZIP", "List77.zip", 98123, "11-05-99", {"Vernon Buerg's LIST file viewer"}},
       {"ARC602.EXE", "Arc602.Exe", 85432, "01-01-00", {"ARC 6.02 archiver", "self-extracting"}},
       {"SECRET.ZIP", "Secret.Zip", 4096, "05-05-24", {"Password protected file"}},
       {"Y2KFIX.ZIP", "y2kfix.zip", 12000, "12-30-99", {"Year 2000 fixes for old programs"}}});
  // Games: a README without extension, and a blank line under the heading.
  {
    std::string text = "Games\r\n-----\r\n\r\n";
    std::vector<DirFile> games = {
        {"README", "readme", 700, "01-15-26", {"About the games directory"}},
        {"TETRIS.ZIP", "Tetris.zip", 65000, "07-04-01", {"Tetris clone in CGA"}},
        {"CHESS.ARC",
         "chess.arc",
         static_cast<long>(chess_arc.size()),
         "04-01-89",
         {"Chess program, ARC archive"}},
        {"DOOM.ZIP",
         "Doom.ZIP",
         2200000,
         "12-10-93",
         {"Shareware DOOM episode 1", "needs a 386 and 4 MB"}}};
    for (const DirFile& f : games) {
      text += DirLine(f);
      WriteFile(disk / "dl/games", f);
    }
    WriteText(disk / "pcb/dirs/DIR3", text);
    WriteText(disk / "dl/games/chess.arc", chess_arc);
  }
  WriteDir(disk / "pcb/pub/DIR4", "Recent uploads", disk / "up",
           {{"PROGRAM.ZIP", "Program.zip", 3333, "01-20-26", {"A program uploaded by a caller"}},
            {"MODEMFAQ.TXT", "modemfaq.txt", 15000, "01-22-26", {"Modem FAQ, part 1"}}});

  WriteText(disk / "pcb/dirs/DIR",
            "\r\n  Pelko Demo Board - file directories\r\n\r\n"
            "    1  Communications\r\n    2  Utilities\r\n    3  Games\r\n"
            "    4  Recent uploads\r\n\r\n");
  WriteText(disk / "pcb/dirs/DIRG",
            "\x1b[2J\x1b[1;33m\r\n  Pelko Demo Board - file directories\x1b[0;32m\r\n\r\n"
            "    \x1b[1;36m1\x1b[0;32m  Communications\r\n"
            "    \x1b[1;36m2\x1b[0;32m  Utilities\r\n"
            "    \x1b[1;36m3\x1b[0;32m  Games\r\n"
            "    \x1b[1;36m4\x1b[0;32m  Recent uploads\r\n\r\n");
  WriteText(disk / "pcb/dirs/CNFN",
            "\r\n  Conferences on this board\r\n\r\n"
            "    1  Programmers (own file directories)\r\n"
            "    2  Graphics (no file directories)\r\n"
            "    3  Sysops (private uploads)\r\n\r\n");

  // Conference 1: two DIR files of its own, numbered after the board's 4.
  WriteDir(disk / "conf/prog/PDIR5", "Programmers' files", disk / "dl/prog",
           {{"TP55.ZIP",
             "tp55.zip",
             500000,
             "08-08-89",
             {"Turbo Pascal 5.5 tools", "units and examples"}},
            {"NASM.ZIP", "Nasm.Zip", 300000, "03-03-25", {"NASM assembler for PROGRAMMERS"}}});
  WriteDir(disk / "conf/prog/PDIR6", "Programmers' uploads", disk / "up/prog",
           {{"MYLIB.ZIP", "MyLib.zip", 2048, "01-05-26", {"A program library upload"}}});
  WriteText(disk / "conf/prog/PDIR",
            "\r\n  Programmers Conference directories\r\n\r\n    5  Programmers' files\r\n"
            "    6  Programmers' uploads\r\n\r\n");
  // Conference 3: one DIR file, uploads private.
  WriteDir(disk / "conf/sys/SDIR5", "Sysop tools", disk / "dl/sys",
           {{"PCBTOOLS.ZIP", "PcbTools.zip", 77000, "10-10-95", {"PCBoard sysop utilities"}}});
  fs::create_directories(disk / "up/sys");

  // CNAMES: 15 items per conference, one a line.
  auto block = [](const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += i + "\r\n";
    return s;
  };
  const std::string cnames =
      // Names of at most eight characters: "<name> Conference" fits the
      // nineteen the door keeps.
      block({"PROGRAMS", door + "/DL/PROG", "", "2", "0", "-1", door + "/UP/PROG",
             door + "/CONF/PROG", "", "", "", "", "", "0", ""}) +
      block({"GRAPHICS", "", "", "0", "0", "0", "", "", "", "", "", "", "", "0", ""}) +
      block({"SYSOPS", door + "/DL/SYS", "", "1", "-1", "0", door + "/UP/SYS", door + "/CONF/SYS",
             "", "", "", "", "", "-1", ""}) +
      "\r\n";
  WriteText(disk / "pcb/main/CNAMES", cnames);

  // FSEC: executables in the utilities directory need level 50; SECRET.ZIP
  // anywhere needs its password.
  WriteText(disk / "pcb/main/FSEC", door + "/DL/UTIL/,*.EXE,50,\r\n,SECRET.ZIP,0,OPENUP\r\n");
  // UPSEC: nobody below the sysop's level uploads .COM files.
  WriteText(disk / "pcb/main/UPSEC", ",*.COM,110,\r\n");

  ItemOverrides items;
  items[23] = "CNAMES";
  items[24] = "FSEC";
  items[34] = door + "/UP/";
  items[35] = door + "/PCB/DIRS/";
  items[38] = door + "/PCB/PUB/";
  // The door's work directory, where the temporary ARC of the File & ARC
  // submenu is made, is a download directory too, so that it can be sent.
  items[40] =
      door + "/DL/GEN/ " + door + "/DL/UTIL/;" + door + "/DL/GAMES/;" + door + "/PELKO/WORK/";
  items[80] = "3";
  items[81] = "4";
  items[83] = "0";
  return items;
}

}  // namespace boardmaker
