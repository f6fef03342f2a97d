// The PCBOARD.DAT items the door uses, read once at start-up.
#pragma once

#include <cstdint>
#include <string>

namespace pelko {

struct BoardConfig {
  std::string SysopName;
  std::string CallerLogName = "CALLER";
  std::string CallerLogDir;
  std::string UsersName;
  std::string CnamesName;
  std::string FsecName;
  std::string TransferLogPath;
  std::string UploadDir;
  std::string DirFilesDir;
  std::string MainDir;
  std::string PublicUploadDirDir;
  std::string DownloadPaths;
  int16_t ComPortNumber = 0;
  int16_t LockedSpeed = 0;
  int16_t DownloadSecurity = 0;
  int16_t UploadSecurity = 0;
  int16_t ConferenceCount = 0;
  int16_t DirCount = 0;
  bool UploadsPrivate = false;
  bool NoGraphics = false;
  bool Network = false;
  std::string NodeNumber;
  int16_t PrinterPort = 1;
};

}  // namespace pelko
