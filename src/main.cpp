// Pelko: a file-transfer door for PCBoard. PCBoard (or any BBS that runs
// PCBoard doors) starts it with one argument, the configuration file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

namespace {

const char kHelp[] =
    "Usage:  pelko CfgFileName\n"
    "        pelko --help | --version\n"
    "        pelko CfgFileName --door32 FILE | --doorsys FILE [--node N] ...\n"
    "\n"
    "  CfgFileName == Name of the program's Configuration File\n"
    "\n"
    "A file-transfer door for PCBoard-compatible BBSes. The BBS starts it with\n"
    "the door's eighteen-line configuration file. The caller's line is named by\n"
    "PELKO_COM1 .. PELKO_COM4: a device path, stdio, fd:N, tcp:HOST:PORT, or\n"
    "telnet: before one of the last three. DOS drive letters in paths map\n"
    "through PELKO_DRIVE_<X>; DSZLOG names the protocol driver's result log.\n"
    "\n"
    "Under a BBS that writes DOOR32.SYS or DOOR.SYS instead of PCBOARD.SYS:\n"
    "  --door32 FILE     the call from DOOR32.SYS (local, serial, or telnet socket)\n"
    "  --doorsys FILE    the call from DOOR.SYS (31 or 52 lines); written back\n"
    "  --node N          the node (else PELKO_NODE, else the drop file's); %N in\n"
    "                    FILE, DSZLOG and the temporary archive becomes N\n"
    "  --dszlog FILE     the protocol driver's log (else DSZLOG)\n"
    "  --temp FILE       the temporary archive (else the configuration's)\n"
    "  --callers FILE    the door's caller file (else PELKO.USR in the main directory)\n"
    "  --find-by name|alias   which name finds the caller's record (name)\n"
    "  --logoff-status   exit 1 when the caller logged off or hung up in the door\n"
    "See pelko(1).\n";

// The program as execvp would find it: a path as it stands, a bare name on
// PATH; empty when there is no executable file there.
std::string FindProgram(const std::string& program) {
  auto runnable = [](const std::string& p) { return access(p.c_str(), X_OK) == 0; };
  if (program.empty()) return std::string();
  if (program.find('/') != std::string::npos) return runnable(program) ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    if (runnable(candidate)) return candidate;
    start = end + 1;
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelko;
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("pelko %s\n", PELKO_VERSION);
    return 0;
  }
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
  sys.OpenLine = [progs](int port, const LineSettings& s, Error* err) {
    return OpenLine(port, DefaultLineEndpoint(port, *progs), s, err);
  };

  auto door = std::make_unique<Door>();
  InitDoor(*door, sys);
  for (int i = 1; i < argc; ++i) door->Args.emplace_back(argv[i]);
  RunHost host;
  host.ErrorOut = [](const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  };
  host.FindProgram = FindProgram;
  return RunDoor(*door, host);
}
