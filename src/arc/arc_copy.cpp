// The copy command's archive writer. A member is copied exactly as it was
// stored, header and packed bytes, so the temporary ARC holds the same
// members as the board's archive, CRCs and dates included.
#include "arc/arc_copy.h"

#include <algorithm>
#include <cstring>

namespace pelko {

namespace {

void Put(ArcIo& io, File& f, const std::string& name, const void* p, size_t n) {
  int err = 0;
  if (!f.Write(p, n, &err)) {
    ReaderFatal(*io.Rdr, "Could not write file (" + name + "), error " + std::to_string(err));
  }
}

void Le(uint8_t*& p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int ArcCopyMembers(ArcState& st, ArcIo& io, File& temp, const std::string& tempName,
                   const std::function<bool(const std::string& member)>& wanted, bool& pause,
                   bool& goOn) {
  int copied = 0;
  Reader& r = *io.Rdr;
  while (goOn && !r.ReaderAtEnd && !(io.WatchdogTripped && io.WatchdogTripped())) {
    ArcHeader& h = st.Header;
    if (!ArcReadHeader(st, io, h, pause, goOn)) continue;
    const std::string name = ArcMemberName(h);
    if (!wanted(name)) {
      ArcSkipMember(io, h);
      continue;
    }
    if (io.PrintLine) io.PrintLine(io.ColorCyan + "Copying " + name + io.ColorGreen);
    // The header as it was read, from the marker on; the short one of
    // method 1 stays short.
    uint8_t head[29];
    uint8_t* p = head;
    *p++ = 0x1A;
    *p++ = st.StoredMethod;
    std::memcpy(p, h.Name, 13);
    p += 13;
    Le(p, static_cast<uint32_t>(h.Size), 4);
    Le(p, h.Date, 2);
    Le(p, h.Time, 2);
    Le(p, h.Crc, 2);
    if (st.StoredMethod != 1) Le(p, static_cast<uint32_t>(h.Length), 4);
    Put(io, temp, tempName, head, static_cast<size_t>(p - head));
    uint8_t block[sizeof r.ReaderBuffer];
    for (int64_t left = std::max<int32_t>(h.Size, 0); left > 0;) {
      int n = static_cast<int>(std::min<int64_t>(left, sizeof block));
      ReaderGetBytes(r, block, n);
      Put(io, temp, tempName, block, static_cast<size_t>(n));
      left -= n;
    }
    ++copied;
  }
  return copied;
}

bool ArcFinishTempArc(ArcIo& io, FileSystem& fs, std::unique_ptr<File> temp,
                      const std::string& tempName, int copied) {
  if (copied > 0) {
    const uint8_t end[2] = {0x1A, 0x00};
    Put(io, *temp, tempName, end, sizeof end);
    temp.reset();
    return true;
  }
  temp.reset();
  int err = 0;
  fs.Erase(tempName, &err);
  return false;
}

}  // namespace pelko
