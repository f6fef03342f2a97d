// A board whose file areas are directories the sysop already has: one DIR
// file per directory, made from the files there and brought up to date by
// a re-scan. The sysop's directories are only ever read; the door finds
// their files through links in the board's own folder.
#pragma once

#include <string>
#include <vector>

#include "board_parts.h"

namespace boardmaker {

struct AreaOptions {
  std::vector<std::string> Areas;  // --areas: one area each, in this order
  std::vector<std::string> Roots;  // --area-root: one area per subdirectory
  std::string Uploads;             // --uploads; empty: the board's own folder
};

/// Writes the DIR files, the DIR list, the links, CNAMES, FSEC, UPSEC and
/// the scan cache of a new board in root, and fills *items with what
/// PCBOARD.DAT must say of them. False with *err set on failure.
bool WriteDirectoryAreas(const BoardRoot& root, const AreaOptions& opt, ItemOverrides* items,
                         pelko::Error* err);

/// Brings the DIR files of a board made from directories up to date with
/// the files there now; prints what changed. False with *err set when an
/// area could not be read (its DIR file is then left as it was).
bool RescanAreas(const std::string& board, pelko::Error* err);

}  // namespace boardmaker
