// The current conference's CNAMES entry ("Main Board" values for conference 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelko {

struct ConferenceEntry {
  char ConfLetter = ' ';
  std::string ConfName = "Main Board";
  std::vector<std::string> ConfDownloadPaths;
  std::string ConfUploadDir;
  std::string ConfDirFilesDir;
  int16_t ConfDirCount = 0;
  bool ConfUploadsPrivate = false;
  bool ConfKeepUploads = false;
  std::string ConfRegisteredFlag;
};

}  // namespace pelko
