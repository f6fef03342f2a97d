// The current conference's CNAMES entry ("Main Board" values for conference
// 0), and the join and abandon commands that replace it.
#pragma once

#include <cstdint>
#include <string>

namespace pelko {

struct Door;

struct ConferenceEntry {
  char ConfLetter = 'X';                // prefixes the conference's DIR file names
  std::string ConfName = "Main Board";  // item 1 + " Conference", 19 characters
  std::string ConfDownloadPaths;        // searched after the board's own
  int16_t ConfDirCount = 0;
  bool ConfUploadsPrivate = false;
  bool ConfRegisteredFlag = false;  // copied to the caller's ConferenceFlag on join
  std::string ConfUploadDir;        // with its trailing separator
  std::string ConfDirFilesDir;      // with its trailing separator
  bool ConfKeepUploads = false;
};

/// Fills d.Conf for conference n (0: the main board). False when CNAMES is
/// empty; a CNAMES too short for n, or one that cannot be opened, is fatal.
bool LoadConference(Door& d, int32_t conference);
/// The J command: shows CNFN unless an answer is stacked, then joins.
void JoinCommand(Door& d, std::string& rest);
/// The A command: back to the main board.
void AbandonCommand(Door& d);

}  // namespace pelko
