// pelko-boardmaker: writes a complete sample PCBoard board into a folder,
// for the demo, the tests, and a sysop who wants a board to start from.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board_parts.h"
#include "common/text.h"
#include "dir_areas.h"

namespace fs = std::filesystem;

namespace {

// Turns a command line into one board on disk. Options are first gathered into CallOptions,
// AreaOptions and plain numbers; the numbers are checked only when the whole line is read, since
// the host layout decides their ranges. The folder then gets either a re-scan and nothing else, or
// two steps: the file areas, which hand back PCBOARD.DAT items, and the host files, which write
// those items out. Refusals and failed steps go through Fail; a failed re-scan returns 1 instead.
const char kUsage[] =
    "Usage: pelko-boardmaker DIR [options]\n"
    "Writes a sample PCBoard board into DIR for the Pelko door.\n"
    "\n"
    "  --host design|later PCBOARD.SYS in PCBoard 14's layout, or in the later one of\n"
    "                      today's hosts with the caller in USERS.SYS (default: design)\n"
    "  --remote SPEED      a remote call at SPEED bits per second (default: local)\n"
    "  --reliable          the remote connection is error-corrected\n"
    "  --graphics on|off|7e  graphics mode, or a 7-E-1 caller (default: on)\n"
    "  --logon HH:MM[:SS]  the caller's logon time (default: now)\n"
    "  --minutes N         minutes allowed for the call (default: 60)\n"
    "  --allowance N       daily download allowance in units of 1000 bytes, of 1024\n"
    "                      bytes for a later host (default: 1000)\n"
    "  --security N        the caller's security level (default: 20)\n"
    "  --expert            the caller has expert mode on\n"
    "  --earlier N         the caller already used N minutes today\n"
    "  --dsz PATH          the protocol driver (default: pelko-dsz next to this program)\n"
    "  --drive X           PCBoard's files name the board as drive X: (default: C)\n"
    "  --print-config      print the path of the door's configuration file\n"
    "  --areas DIR...      file areas made from these directories, one DIR file each\n"
    "  --area-root ROOT    file areas made from each subdirectory of ROOT\n"
    "  --uploads DIR       with --areas or --area-root: uploads go to DIR (default:\n"
    "                      the folder up in the board)\n"
    "  --rescan            bring the DIR files of a board made from directories up to\n"
    "                      date with the files there now\n"
    "  --help, --version   print this text, or the version\n"
    "\n"
    "PCBOARD.DAT holds paths of at most 25 characters, so it names the board as\n"
    "drive C: (C:\\PCB\\MAIN\\ ...), as on a DOS board: run the door with\n"
    "PELKO_DRIVE_C=DIR. The door's configuration file names the board by its\n"
    "Linux path and needs no mapping.\n";

// Ends the program with status 2, so callers need no return path after it. The text goes to
// stderr, which leaves stdout to the path that --print-config prints.
[[noreturn]] void Fail(const std::string& msg) {
  std::fprintf(stderr, "pelko-boardmaker: %s\n", msg.c_str());
  std::exit(2);
}

// A whole decimal number; anything else is refused as no number at all.
long long Number(const std::string& opt, const char* v) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(v, &end, 10);
  // end == v means no digits were found ("fast"), a character left at end means trailing text
  // ("12x"), and ERANGE means the value is past 64 bits. errno is cleared first because strtoll
  // leaves an old value alone on success.
  if (end == v || *end != 0 || errno == ERANGE) Fail(opt + " needs a number, not " + v);
  return n;
}

// A value checked against the field of the host file that holds it, so a
// refusal says which field and what does fit.
struct FieldLimit {
  long long Low, High;
  const char* Field;
};

// Both bounds are themselves allowed, and a refusal names the one that was crossed: with a High of
// 32767, 32768 gives "use 32767 or lower". The limits must stay inside int for the cast at the
// end.
int Fits(const std::string& opt, long long n, const FieldLimit& f) {
  if (n < f.Low || n > f.High) {
    const bool high = n > f.High;
    Fail(opt + ": " + std::to_string(n) + " does not fit " + f.Field + "; use " +
         std::to_string(high ? f.High : f.Low) + (high ? " or lower" : " or higher"));
  }
  return static_cast<int>(n);
}

// The seconds may be left out, so two or three fields must be read. The closing %c catches text
// after the seconds: "10:20:30x" fills four fields and is refused, while "10:20:30" stops at
// three.
void ParseLogon(const char* v, boardmaker::CallOptions& call) {
  int h = 0, m = 0, s = 0;
  char c = 0;
  int got = std::sscanf(v, "%d:%d:%d%c", &h, &m, &s, &c);
  if (got < 2 || got > 3 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) {
    Fail(std::string("--logon needs HH:MM or HH:MM:SS, not ") + v);
  }
  call.LogonHour = h;
  call.LogonMinute = m;
  call.LogonSecond = got == 3 ? s : 0;
}

// The protocol driver built beside this program.
std::string DefaultDsz() {
  std::error_code ec;
  // On Linux this link names the running executable, so the driver is looked for beside it
  // whatever the current directory. If the link can't be read, the bare name PELKO-DSZ is used.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "PELKO-DSZ";
  return (self.parent_path() / "pelko-dsz").string();
}

}  // namespace

int main(int argc, char** argv) {
  boardmaker::CallOptions call;
  std::string dir;
  std::string drive = "C";
  bool print_config = false;
  std::string dsz;
  boardmaker::AreaOptions areas;
  bool rescan = false;
  // Kept as long long until the whole command line is read: --host may come after the number it
  // limits, and a value too big for int must reach Fits uncut. The starting values are the
  // defaults of CallOptions.
  long long speed = call.Speed, minutes = call.MinutesAllowed, allowance = call.AllowanceKb,
            security = call.Security, earlier = call.MinutesEarlier;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      // Each call of value() takes one argument and moves i past it. A leading dash is not looked
      // at, which lets --security -5 through as a number.
      if (i + 1 >= argc) Fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--host") {
      const std::string h = pelko::UpperCase(value());
      if (h != "DESIGN" && h != "LATER") Fail("--host takes design or later");
      call.LaterHost = h == "LATER";
    } else if (a == "--remote") {
      call.Remote = true;
      speed = Number(a, value());
    } else if (a == "--reliable") {
      call.Reliable = true;
    } else if (a == "--graphics") {
      call.Graphics = value();
      for (char& c : call.Graphics)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (call.Graphics != "on" && call.Graphics != "off" && call.Graphics != "7e") {
        Fail("--graphics takes on, off or 7e");
      }
    } else if (a == "--logon") {
      ParseLogon(value(), call);
    } else if (a == "--minutes") {
      minutes = Number(a, value());
    } else if (a == "--allowance") {
      allowance = Number(a, value());
    } else if (a == "--security") {
      security = Number(a, value());
    } else if (a == "--expert") {
      call.Expert = true;
    } else if (a == "--earlier") {
      earlier = Number(a, value());
    } else if (a == "--dsz") {
      dsz = value();
    } else if (a == "--drive") {
      drive = pelko::UpperCase(value());
      if (drive.size() != 1 || drive[0] < 'A' || drive[0] > 'Z') Fail("--drive takes a letter");
    } else if (a == "--areas") {
      // Unlike the single-value options, --areas takes arguments up to the next one with a leading
      // dash. The board folder therefore has to stand before it or after another option: in
      // "--areas /a /b demo", demo becomes a third area.
      if (i + 1 >= argc || argv[i + 1][0] == '-') Fail("--areas needs at least one directory");
      while (i + 1 < argc && argv[i + 1][0] != '-') areas.Areas.push_back(argv[++i]);
    } else if (a == "--area-root") {
      areas.Roots.push_back(value());
    } else if (a == "--uploads") {
      areas.Uploads = value();
    } else if (a == "--rescan") {
      rescan = true;
    } else if (a == "--print-config") {
      print_config = true;
    } else if (a == "--version") {
      std::printf("pelko-boardmaker %s\n", PELKO_VERSION);
      return 0;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      Fail("unknown option " + a + "\n" + kUsage);
    } else if (dir.empty()) {
      dir = a;
    } else {
      Fail("only one folder, please\n" + std::string(kUsage));
    }
  }
  if (dir.empty()) Fail(std::string("no folder given\n") + kUsage);

  // The ranges differ by layout: security 100000 passes here but not below, and -5 passes below
  // but not here. A local call keeps the default speed unchecked.
  if (call.LaterHost) {
    // The later PCBOARD.SYS: a five-character speed, 16-bit minutes and
    // kilobytes; USERS.SYS holds 32-bit security.
    if (call.Remote) call.Speed = Fits("--remote", speed, {1, 65535, "the 16-bit connect speed"});
    call.MinutesAllowed =
        Fits("--minutes", minutes, {0, 32767, "the 16-bit minutes-remaining field"});
    call.AllowanceKb = Fits("--allowance", allowance, {0, 65535, "the 16-bit allowance field"});
    call.Security = Fits("--security", security, {0, 2147483647, "the 32-bit security field"});
    call.MinutesEarlier = Fits("--earlier", earlier, {0, 32767, "the 16-bit minutes-used field"});
  } else {
    // PCBOARD.SYS holds the speed in four characters (19200 as 1920), the
    // seconds allowed and the allowance as reals; USERS holds 16-bit numbers.
    if (call.Remote) {
      const std::string n = std::to_string(speed);
      // Caught before the range check, which it would pass: 19200 is stored as 1920, so a true
      // 1920 could not be told from it.
      if (speed == 1920) {
        Fail("--remote: 1920 reads back as 19200 from the 4-character speed field");
      }
      if (speed > 9999 && speed != 19200) {
        Fail("--remote: " + n + " does not fit the 4-character speed field; use 19200 or lower");
      }
      call.Speed = Fits("--remote", speed, {1, 19200, "the speed field"});
    }
    // 279620 minutes are 16777200 seconds. One minute more would pass 16777216 (2 to the 24th),
    // beyond which a real with a 24-bit mantissa no longer holds every whole number.
    call.MinutesAllowed =
        Fits("--minutes", minutes, {0, 279620, "the seconds-allowed field exactly"});
    call.AllowanceKb = Fits("--allowance", allowance, {0, 2147483647, "the allowance field"});
    call.Security = Fits("--security", security, {-32768, 32767, "the 16-bit security field"});
    call.MinutesEarlier = Fits("--earlier", earlier, {0, 32767, "the 16-bit minutes-used field"});
  }

  std::error_code ec;
  fs::path disk = fs::absolute(dir, ec).lexically_normal();
  if (ec) Fail("cannot use " + dir + ": " + ec.message());
  // A trailing slash survives the step above; it is cut because later paths are made by adding
  // "/..." to this one. "/tmp/demo/" becomes "/tmp/demo", and the size test keeps a bare "/".
  std::string disk_root = disk.string();
  while (disk_root.size() > 1 && disk_root.back() == '/') disk_root.pop_back();
  const bool from_dirs = !areas.Areas.empty() || !areas.Roots.empty();
  // A re-scan returns before a folder is created or a host file written. It works from the area
  // list stored in the board, so area options are refused here.
  if (rescan) {
    if (from_dirs || !areas.Uploads.empty())
      Fail("--rescan takes the areas the board was made with");
    pelko::Error err;
    if (!boardmaker::RescanAreas(disk_root, &err)) {
      std::fprintf(stderr, "pelko-boardmaker: %s\n", err.Text.c_str());
      return 1;
    }
    return 0;
  }
  fs::create_directories(disk_root, ec);
  if (ec) Fail("cannot create " + disk_root + ": " + ec.message());

  if (!areas.Uploads.empty() && !from_dirs) Fail("--uploads goes with --areas or --area-root");
  // A board made from directories holds callers' uploads and the sysop's
  // edits of its DIR files: it is made once, into a new folder, and kept
  // up to date with --rescan.
  if (from_dirs && !fs::is_empty(disk_root, ec)) {
    Fail(disk_root + " is not empty: a board made from directories goes into a new folder " +
         "(--rescan brings an existing one up to date)");
  }

  boardmaker::BoardRoot root;
  root.Disk = disk_root;
  root.Config = disk_root;
  root.Door = drive + ":";
  if (!dsz.empty()) dsz = fs::absolute(dsz, ec).lexically_normal().string();
  call.DszProgram = dsz.empty() ? DefaultDsz() : dsz;

  pelko::Error err;
  // Filled by the file areas and read by WriteHostFiles, so the areas have to come first; the
  // other way round PCBOARD.DAT would lack the items that name them.
  boardmaker::ItemOverrides overrides;
  if (!from_dirs) {
    overrides = boardmaker::WriteFileAreas(root);
  } else if (!boardmaker::WriteDirectoryAreas(root, areas, &overrides, &err)) {
    Fail(err.Text);
  }
  std::string cfg = boardmaker::WriteHostFiles(root, call, overrides, &err);
  if (cfg.empty()) Fail(err.Text);
  if (print_config) std::printf("%s\n", cfg.c_str());
  return 0;
}
