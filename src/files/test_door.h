// A door for the file-directory tests: a remote caller on a captured line
// (see tests/remote_door.h).
#pragma once

#include "../../tests/remote_door.h"

namespace pelko {

using CallerSide = ScriptedCaller;
using CallerScript = ScriptedCallerLine;

/// A remote call whose caller never runs out of answers: a wait past the
/// script ends the way the door's own watchdogs end it.
class TestDoor : public RemoteTestDoor {
 public:
  TestDoor() { Caller->MaxIdleWaits = 0; }
};

}  // namespace pelko
