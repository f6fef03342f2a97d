// Pelko: a file-transfer door for PCBoard. PCBoard (or any BBS that runs
// PCBoard doors) starts it with one argument, the configuration file.
#include <string>

#include "call/startup.h"
#include "console/door_setup.h"
#include "core/door.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/hangup_signal.h"
#include "platform/line.h"
#include "platform/printer.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  using namespace pelko;
  // First of all: a BBS may hang up at any moment, and curses must find the
  // door's own handlers in place rather than install its own.
  InstallHangupSignals();
  std::unique_ptr<Programs> programs = MakePosixPrograms();
  // A line on the door's own stdio leaves no terminal for the sysop.
  bool line_on_stdio = false;
  for (int n = 1; n <= 4; ++n) {
    if (programs->GetEnv("PELKO_COM" + std::to_string(n)) == "stdio") line_on_stdio = true;
  }
  std::unique_ptr<FileSystem> files = MakePosixFileSystem(*programs);
  std::unique_ptr<Clock> clock = MakeSystemClock();
  std::unique_ptr<Printer> printer = MakePosixPrinter(*programs);
  std::unique_ptr<Terminal> terminal = MakeTerminal(!line_on_stdio);

  Platform sys;
  sys.Files = files.get();
  sys.Time = clock.get();
  sys.Progs = programs.get();
  sys.Term = terminal.get();
  sys.Prn = printer.get();
  Programs* progs = programs.get();
  sys.OpenLine = [progs](int port, const LineSettings& s, std::string* err) {
    return OpenLine(port, DefaultLineEndpoint(port, *progs), s, err);
  };

  auto door = std::make_unique<Door>();
  InitDoor(*door, sys);
  for (int i = 1; i < argc; ++i) door->Args.emplace_back(argv[i]);
  return RunDoor(*door);
}
