// The door's command loop.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// Runs until the caller quits (Q), logs off (G), is logged off by the
/// sysop, or a watchdog trips.
void MainMenu(Door& d);
/// The menu box, nine lines.
void DrawMenuBox(Door& d);

}  // namespace pelko
