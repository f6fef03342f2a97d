// The sample board is written in parts: the host files (PCBOARD.DAT,
// PCBOARD.SYS, USERS, the door's configuration) and the file areas (DIR
// files, CNAMES, security lists, download directories, archives). Each part
// writes its files under the board's root and tells the host part which
// PCBOARD.DAT items must name them.
#pragma once

#include <map>
#include <string>

#include "platform/error.h"

namespace boardmaker {

struct BoardRoot {
  std::string Disk;  // the root as it is on disk, e.g. /tmp/demo
  /// The same root as the door holds it: upper-cased ("/TMP/DEMO"), or a
  /// drive ("C:") that PELKO_DRIVE_C maps to Disk. A part names a file as
  /// Door + "\PCB\GEN\X" or Door + "/PCB/GEN/X"; both separators work.
  std::string Door;
  /// The root as the door's configuration file names it: always the
  /// upper-cased Linux path, so that file works without a drive mapping.
  std::string Config;
};

/// PCBOARD.DAT item number -> value, set by a part over the host defaults.
using ItemOverrides = std::map<int, std::string>;

/// Writes DIR files, the DIR list, CNFN, CNAMES, FSEC, UPSEC and the
/// download directories with their files. Lower-case directories on disk.
ItemOverrides WriteFileAreas(const BoardRoot& root);

/// How the caller of the sample board is connected.
struct CallOptions {
  bool Remote = false;
  int Speed = 2400;             // bits per second; 19200 is written as 1920
  std::string Graphics = "on";  // on, off or 7e
  bool Reliable = false;        // a remote connection is error-corrected
  int LogonHour = -1;           // -1: now
  int LogonMinute = 0;
  int LogonSecond = 0;
  int MinutesAllowed = 60;
  int AllowanceKb = 1000;  // daily download allowance, units of 1000 bytes
  int Security = 20;
  bool Expert = false;
  int MinutesEarlier = 0;  // > 0: the caller was already on today
  std::string DszProgram;  // the door-form path of the protocol driver
  /// PCBOARD.SYS in the later layout today's hosts write, with the caller's
  /// record in USERS.SYS beside it instead of in USERS.
  bool LaterHost = false;
};

/// Writes PCBOARD.DAT (the defaults with overrides on top), PCBOARD.SYS,
/// USERS (and USERS.SYS for a later host), the caller log and transfer record files, the display
/// files and the door's configuration file. Returns the configuration file's path as the door is
/// given it; empty with *err set on failure.
std::string WriteHostFiles(const BoardRoot& root, const CallOptions& call,
                           const ItemOverrides& overrides, pelko::Error* err);

}  // namespace boardmaker
