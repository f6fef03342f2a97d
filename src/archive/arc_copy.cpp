// The copy command's archive writer. A member is copied exactly as it was
// stored, header and packed bytes, so the temporary ARC holds the same
// members as the board's archive, CRCs and dates included.
#include "archive/arc_copy.h"

#include <algorithm>
#include <cstring>

namespace pelko {

namespace {

void Put(ArcIo& io, File& f, const std::string& name, const void* p, size_t n) {
  Error err;
  if (!f.Write(p, n, &err)) {
    ReaderFatal(*io.Rdr, "Could not write file (" + name + "), error " + std::to_string(err.Dos));
  }
}

void Le(uint8_t*& p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int ArcCopyMembers(ArcState& st, ArcIo& io, File& temp, const std::string& tempName,
                   const std::function<bool(const std::string& member)>& wanted, Pager& pager) {
  int copied = 0;
  Reader& r = *io.Rdr;
  auto interrupted = [&io] { return io.Interrupted && io.Interrupted(); };
  while (pager.GoOn && !r.ReaderAtEnd && !interrupted()) {
    ArcHeader& h = st.Header;
    if (!ArcReadHeader(st, io, h, pager)) continue;
    const std::string name = ArcMemberName(h);
    if (!wanted(name)) {
      ArcSkipMember(io, h);
      continue;
    }
    // Only a member whose packed bytes are all in the file is copied: the
    // temporary ARC never holds a byte the archive does not.
    if (h.Size < 0 || h.Size > ArcBytesLeft(io)) {
      ArcLengthError(st, io, pager);
      break;
    }
    if (io.PrintLine) io.PrintLine(io.ColorCyan + "Copying " + name + io.ColorGreen);
    const int64_t start = temp.Tell();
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
    // The packed bytes a reader's block at a time, straight from its buffer.
    bool whole = true;
    int blocks = 0;
    for (int64_t left = h.Size; left > 0;) {
      if (r.ReaderAtEnd) {
        whole = false;  // the archive shrank under us
        break;
      }
      // A long copy shows nothing; the caller's keys and the watchdogs are
      // looked at every 16 KB.
      if (++blocks % 32 == 0 && interrupted()) {
        whole = false;
        pager.GoOn = false;
        break;
      }
      const int64_t have = r.ReaderCount - r.ReaderPos + 1;
      const int64_t n = std::min(left, have);
      Put(io, temp, tempName, r.ReaderBuffer + r.ReaderPos - 1, static_cast<size_t>(n));
      left -= n;
      if (n == have) {
        ReaderFill(r);
      } else {
        r.ReaderPos = static_cast<uint16_t>(r.ReaderPos + n);
      }
    }
    if (!whole) {
      // A member cut off half way is taken out again.
      Error err;
      if (!temp.Seek(start, &err) || !temp.Truncate(&err)) {
        ReaderFatal(r, "Could not write file (" + tempName + "), error " + std::to_string(err.Dos));
      }
      if (pager.GoOn) ArcLengthError(st, io, pager);
      break;
    }
    ++copied;
  }
  return copied;
}

bool ArcFinishTempArc(ArcIo& io, FileSystem& fs, std::unique_ptr<File> temp,
                      const std::string& tempName, int copied) {
  return FinishTempArc(fs, std::move(temp), tempName, copied,
                       [&io](const std::string& message) { ReaderFatal(*io.Rdr, message); });
}

bool FinishTempArc(FileSystem& fs, std::unique_ptr<File> temp, const std::string& tempName,
                   int copied, const std::function<void(const std::string& message)>& fatal) {
  if (copied > 0) {
    const uint8_t end[2] = {0x1A, 0x00};
    Error err;
    if (!temp->Write(end, sizeof end, &err)) {
      fatal("Could not write file (" + tempName + "), error " + std::to_string(err.Dos));
    }
    temp.reset();
    return true;
  }
  temp.reset();
  Error err;
  fs.Erase(tempName, &err);
  return false;
}

}  // namespace pelko
