// Binding a door run to its platform and to the console's own reports.
#pragma once

namespace pelko {

struct Door;
struct Platform;

/// Hands the door its seams and installs the console's parts of it: the
/// fatal report, the status-line redraw, and the reader's fatal stop.
void InitDoor(Door& d, const Platform& sys);
/// Hands the terminal back with the last screen left readable on it.
void FinishConsole(Door& d);

}  // namespace pelko
