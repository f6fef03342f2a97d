// Record reads and writes for the host's binary files.
#include "host/host_io.h"

#include "core/door.h"
#include "core/fatal.h"
#include "services/open_retry.h"

namespace pelko {

namespace {

// The name the messages give a host file: its own name in lower case, as
// the door has always named them ("users", "pcboard.sys").
std::string ShortName(const std::string& path) {
  const size_t cut = path.find_last_of(":\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return name;
}

}  // namespace

void HostIoStop(Door& d, const std::string& what, const std::string& path, int err) {
  const std::string reason = err == kShortReadError ? "Unexpected end of file" : DosErrorText(err);
  FatalStop(d,
            "Could not " + what + " file (" + ShortName(path) + "), error " + std::to_string(err),
            FileFault(d, path, reason));
}

void HostAccessStop(Door& d, const std::string& path, int err) {
  FatalStop(d, "Could not access file (" + ShortName(path) + ")",
            err == 2 || err == 3 ? OpenFault(d, path) : FileFault(d, path, DosErrorText(err)));
}

void ReadWhole(Door& d, File& f, const std::string& name, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    Error err;
    long k = f.Read(buf + got, n - got, &err);
    if (k < 0) HostIoStop(d, "read", name, err.Dos);
    if (k == 0) HostIoStop(d, "read", name, kShortReadError);
    got += static_cast<size_t>(k);
  }
}

void WriteWhole(Door& d, File& f, const std::string& name, const uint8_t* buf, size_t n) {
  Error err;
  if (!f.Write(buf, n, &err)) HostIoStop(d, "write", name, err.Dos);
}

}  // namespace pelko
