// The PCBOARD.DAT items the door uses, read once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/records.h"

namespace pelko {

struct Door;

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
