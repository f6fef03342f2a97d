// The door's eighteen-line configuration file and its environment.
#pragma once

#include <string>

namespace pelko {

struct Door;

/// Fills DoorConfig from the file named by the first argument and from
/// DSZLOG, PCB and COMSPEC, or ends the door through FatalStop.
void ReadConfiguration(Door& d);
/// An environment variable's value; false (value untouched) when unset.
bool GetEnvironment(Door& d, const std::string& name, std::string* value);

}  // namespace pelko
