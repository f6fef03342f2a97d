// The sample board is written in parts: the host files (PCBOARD.DAT,
// PCBOARD.SYS, USERS, the door's configuration) and the file areas (DIR
// files, CNAMES, security lists, download directories, archives). Each part
// writes its files under the board's root and tells the host part which
// PCBOARD.DAT items must name them.
#pragma once

#include <map>
#include <string>

namespace boardmaker {

struct BoardRoot {
  std::string Disk;  // the root as it is on disk, e.g. /tmp/demo
  std::string Door;  // the same root as the door holds it (upper-cased)
};

/// PCBOARD.DAT item number -> value, set by a part over the host defaults.
using ItemOverrides = std::map<int, std::string>;

/// Writes DIR files, the DIR list, CNFN, CNAMES, FSEC, UPSEC and the
/// download directories with their files. Lower-case directories on disk.
ItemOverrides WriteFileAreas(const BoardRoot& root);

}  // namespace boardmaker
