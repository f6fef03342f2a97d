// One door run: the run-wide records and the platform seams, handed to every
// routine by reference. A test builds a fresh Door per case.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "comm/colors.h"
#include "comm/com_port.h"
#include "comm/local_screen.h"
#include "common/reader.h"
#include "core/call_state.h"
#include "core/door_config.h"
#include "core/drop_setup.h"
#include "core/records.h"
#include "platform/platform.h"

namespace pelko {

/// The title line shown by the greeting, the usage text and the statistics.
inline constexpr char kTitleLine[] = "Pelko (tm) File Transfer Door, Version 2.06";

struct Door {
  Platform Sys;
  std::vector<std::string> Args;  // command-line arguments after the program name
  CallState Call;
  DoorConfig Config;
  ExchangeRecord Exchange;
  BoardConfig Board;
  ConferenceEntry Conf;
  UserRecord User;
  DropSetup Drop;  // a call handed over by DOOR32.SYS or DOOR.SYS
  ComPort Com;
  LocalScreen Screen;
  ColorStrings Colors;
  Reader Rdr;
  /// Redraws the sysop's status line; tools below the console (the caller
  /// log switching the printer off) reach it through here.
  std::function<void()> StatusRedraw;
  /// What the fatal stop tells caller and sysop before the run ends.
  std::function<void(const std::string& message, const std::string& detail)> FatalReport;
  /// Where the fatal stop is recorded after the report: the message and the
  /// detail naming the file, the reason and the setting to check.
  std::function<void(const std::string& message, const std::string& detail)> FatalRecord;
};

/// Graphics mode on or off: fills or empties the colour strings.
void SetGraphics(Door& d, bool on);

}  // namespace pelko
