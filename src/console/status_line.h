// The sysop's two-line status display and function keys.
#pragma once

#include <cstdint>

namespace pelko {

struct Door;

/// Builds the four status pages from the call's records.
void BuildStatusPages(Door& d);
/// Draws the current status page on rows 24 and 25.
void DrawStatusLine(Door& d);
/// Redraws the clock field of the status line.
void UpdateStatusClock(Door& d);
/// Handles an extended key's scan code; returns '\r' for the keys that end
/// the input (lock-out, shell, hang-up, chat), else 0.
char HandleSysopKey(Door& d, uint8_t scan);
/// The caller's M command: graphics on or off where the caller and the board allow it.
void ToggleGraphics(Door& d);
/// Screen display on/off (the F9 key), also applied once at start-up.
void ToggleScreen(Door& d);

}  // namespace pelko
