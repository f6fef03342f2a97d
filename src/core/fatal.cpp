// The fatal stop and the one way the run ends early.
#include "core/fatal.h"

#include <cstdlib>
#include <utility>

#include "core/door.h"

namespace pelko {

void FatalStop(Door& d, const std::string& message) {
  FatalStop(d, message, std::string());
}

void FatalStop(Door& d, const std::string& message, const std::string& detail) {
  if (d.FatalReport) d.FatalReport(message, detail);
  // Taken first: a stop while recording (the caller log itself failing)
  // ends the run instead of going round again.
  auto record = std::exchange(d.FatalRecord, nullptr);
  if (record) record(message, detail);
  ExitDoor(d, 0);
}

void ExitDoor(Door& d, int code) {
  if (d.Sys.Progs) d.Sys.Progs->Exit(code);
  std::abort();  // a door without its programs seam; Exit never returns
}

std::string FileFault(Door& d, const std::string& path, const std::string& reason) {
  std::string resolved = path;
  if (d.Sys.Files) resolved = d.Sys.Files->Resolve(path);
  if (resolved.empty()) resolved = "(no file name)";
  std::string text = resolved + ": " + reason;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive && d.Sys.Progs) {
    const std::string setting = std::string("PELKO_DRIVE_") + static_cast<char>(path[0] & ~0x20);
    const std::string root = d.Sys.Progs->GetEnv(setting);
    text += root.empty() ? " (" + setting + " is not set)" : " (" + setting + "=" + root + ")";
  }
  return text;
}

std::string OpenFault(Door& d, const std::string& path) {
  Error err;
  if (path.empty()) return FileFault(d, path, "no file is named");
  if (d.Sys.Files == nullptr) return FileFault(d, path, "cannot be opened");
  if (d.Sys.Files->DirectoryExists(path)) return FileFault(d, path, "is a directory");
  // A file that is not there is not asked for once more.
  if (!d.Sys.Files->FileExists(path)) {
    const size_t cut = path.find_last_of(":\\/");
    const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    if (!dir.empty() && !d.Sys.Files->DirectoryExists(dir)) {
      return FileFault(d, path, "No such file or directory; its directory is missing");
    }
    return FileFault(d, path, DosErrorText(2));
  }
  // The door reads these files and writes some back: either may be what failed.
  if (d.Sys.Files->Open(path, OpenOp::kRead, &err) &&
      d.Sys.Files->Open(path, OpenOp::kReadWrite, &err)) {
    return FileFault(d, path, "opens now; it could not be opened a moment ago");
  }
  return FileFault(d, path, err.Text);
}

}  // namespace pelko
