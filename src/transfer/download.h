// The download command: checks each requested file, asks once more, runs
// DSZ and settles the results file by file.
#pragma once

#include <string>

#include "transfer/protocol.h"

namespace pelko {

struct Door;

/// The whole command; names is the text typed after it and keeps what is
/// left of the Last Chance answer.
void Download(Door& d, std::string& names);
/// The File & ARC submenu's download: names becomes the chosen archive's
/// name alone (the temporary ARC included), then Download runs.
void DownloadArc(Door& d, const std::string& arc_name, std::string& names);
/// Estimated transfer time in seconds at the call's rate.
double EstimateSeconds(const Door& d, double bytes);
/// Whole minutes and the seconds left over, rounded (which can give 60).
void SplitMinutes(double seconds, int* minutes, int* rest);
/// Today as the transfer record writes it: MM-DD-YYYY.
std::string TransferDate(Door& d);
/// Asked just before the driver takes the line: false when a watchdog has
/// tripped (the caller hung up at the Last Chance question, say), so that
/// no transfer starts on a line whose carrier is gone.
bool TransferMayStart(Door& d);
/// The countdown after a transfer when the caller asked to be logged off
/// (the download's counts whole seconds, the upload's runs the watchdogs
/// between steps of 900 ms, and their texts differ by a blank and a colour);
/// the countdown after a transfer when the caller asked to be logged off;
/// Ctrl-K or Ctrl-X keeps the caller on line.
void LogoffCountdown(Door& d, TransferFlow flow);

}  // namespace pelko
