// The PCBOARD.DAT items the door uses, read once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelko {

struct Door;

struct BoardConfig {
  std::string SysopName;                 // item 2
  std::string CallerLogName = "CALLER";  // item 18
  std::string CallerLogDir;              // item 19, MainDir when empty
  std::string UsersName;                 // item 22
  std::string CnamesName;                // item 23
  std::string FsecName;                  // item 24
  std::string TransferLogPath;           // item 33, empty means none
  std::string UploadDir;                 // item 34
  std::string DirFilesDir;               // item 35
  std::string MainDir;                   // item 36
  std::string PublicUploadDirDir;        // item 38
  std::string DownloadPaths;             // item 40
  int16_t ComPortNumber = 0;             // item 44, 1..4, else 0
  uint16_t LockedSpeed = 0;              // item 45
  int16_t DownloadSecurity = 0;          // item 52
  int16_t UploadSecurity = 0;            // item 69
  int16_t ConferenceCount = 0;           // item 80
  int16_t DirCount = 0;                  // item 81
  bool UploadsPrivate = false;           // item 83
  bool NoGraphics = false;               // item 86
  bool Network = false;                  // item 94
  std::string NodeNumber;                // item 95
  int16_t PrinterPort = 1;               // item 109, 1..3, else 1
};

/// Reads the items from Config.BoardFilePath; every failure ends the door.
void ReadBoardConfig(Door& d);
/// Appends line and CR LF to the transfer record file, under the append
/// lock. Does nothing when there is no such file or it cannot be opened;
/// write errors are ignored.
void AppendTransferRecord(Door& d, const std::string& line);

/// The item conversions, by kind.
std::string TextItem(const std::string& item, size_t n);
/// Cut to n, a backslash added unless it ends in a separator, cut again.
std::string DirectoryItem(const std::string& item, size_t n);
bool FlagItem(const std::string& item);
int16_t ComPortItem(const std::string& item);
/// A speed in bits per second: 0 to 65535, else 0.
uint16_t SpeedItem(const std::string& item);
int16_t PrinterPortItem(const std::string& item);

}  // namespace pelko
