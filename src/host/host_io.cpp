// Record reads and writes for the host's binary files.
#include "host/host_io.h"

#include "core/door.h"
#include "core/fatal.h"

namespace pelko {

// Turns every failed or short transfer of a record into one fatal stop. ReadWhole and WriteWhole
// both report through HostIoStop, which does not return, so code after either call can rely on the
// whole record.
void HostIoStop(Door& d, const std::string& what, const std::string& name, int err) {
  FatalStop(d, "Could not " + what + " file (" + name + "), error " + std::to_string(err));
}

void ReadWhole(Door& d, File& f, const std::string& name, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    int err = 0;
    long k = f.Read(buf + got, n - got, &err);
    if (k < 0) HostIoStop(d, "read", name, err);
    // Zero bytes means the file has ended; without this stop the loop would ask again for ever.
    if (k == 0) HostIoStop(d, "read", name, kShortReadError);
    got += static_cast<size_t>(k);
  }
}

void WriteWhole(Door& d, File& f, const std::string& name, const uint8_t* buf, size_t n) {
  int err = 0;
  if (!f.Write(buf, n, &err)) HostIoStop(d, "write", name, err);
}

}  // namespace pelko
