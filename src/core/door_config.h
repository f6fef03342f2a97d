// The door's configuration file and environment, read once at start-up.
#pragma once

#include <cstdint>
#include <string>

namespace pelko {

// Holds the settings as plain values: the texts start empty and the numbers at 0, so a setting
// that is never filled in reads as blank or zero, while CommandShell starts with a usable name.
struct DoorConfig {
  std::string OpeningFile;
  std::string NewsFile;
  std::string GoodbyeFile;
  std::string HelpFile;
  std::string ExchangeFilePath;
  std::string BoardFilePath;
  std::string DszProgram;
  std::string ZmodemSend;
  std::string ZmodemReceive;
  std::string YmodemSend;
  std::string YmodemReceive;
  std::string YmodemGSend;
  std::string YmodemGReceive;
  int16_t UploadCreditSeconds = 0;
  int16_t BatchDownloadLevel = 0;
  int16_t BatchUploadLevel = 0;
  std::string TempArcName;
  int16_t ExtractSecurityLevel = 0;
  std::string DszLog;
  std::string PcbOptions;
  std::string CommandShell = "COMMAND.COM";
};

}  // namespace pelko
