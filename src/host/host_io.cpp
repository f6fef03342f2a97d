// Record reads and writes for the host's binary files.
#include "host/host_io.h"

#include "common/open_retry.h"
#include "core/door.h"
#include "core/fatal.h"

namespace pelko {

void HostIoStop(Door& d, const std::string& what, const std::string& path, int err) {
  const std::string real = d.Sys.Files ? d.Sys.Files->Resolve(path) : path;
  const std::string reason = err == kShortReadError ? "Unexpected end of file" : DosErrorText(err);
  FatalStop(d, "Could not " + what + " file (" + real + "), error " + std::to_string(err) + ": " +
                   reason);
}

void HostAccessStop(Door& d, const std::string& path, int err) {
  FatalStop(d, "Could not access file " + FileErrorDetail(d, path, err));
}

void ReadWhole(Door& d, File& f, const std::string& name, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    int err = 0;
    long k = f.Read(buf + got, n - got, &err);
    if (k < 0) HostIoStop(d, "read", name, err);
    if (k == 0) HostIoStop(d, "read", name, kShortReadError);
    got += static_cast<size_t>(k);
  }
}

void WriteWhole(Door& d, File& f, const std::string& name, const uint8_t* buf, size_t n) {
  int err = 0;
  if (!f.Write(buf, n, &err)) HostIoStop(d, "write", name, err);
}

}  // namespace pelko
