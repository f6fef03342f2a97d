// The ARC member reader: finds each entry's marker, reads its header, and
// hands out the packed bytes of the member being decoded.
#include "archive/arc_reader.h"

#include <algorithm>
#include <cstring>

namespace pelko {

namespace {

constexpr uint8_t kMarker = 0x1A;

const char* const kMethodNames[10] = {"        ", "  ----  ", "  ----  ", " Packed ", "Squeezed",
                                      "crunched", "crunched", "Crunched", "Crunched", "Squashed"};

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Say(ArcIo& io, const std::string& text, Pager& pager) {
  if (io.PrintPaged) io.PrintPaged(text, pager);
}

// n header bytes; false when the file ends first, so that no field is ever
// made of bytes the archive does not hold.
bool TakeHeader(Reader& r, uint8_t* raw, int n) {
  for (int i = 0; i < n; ++i) {
    if (r.ReaderAtEnd) return false;
    raw[i] = ReaderGetByte(r);
  }
  return true;
}

}  // namespace

const char* ArcMethodName(uint8_t method) {
  return method < 10 ? kMethodNames[method] : kMethodNames[0];
}

bool ArcReadHeader(ArcState& st, ArcIo& io, ArcHeader& h, Pager& pager) {
  Reader& r = *io.Rdr;
  if (r.ReaderAtEnd) {
    pager.GoOn = false;
    return false;
  }
  // Some archivers leave a few bytes of padding after a member; up to ten
  // are stepped over before the next marker.
  int skipped = 0;
  while (ReaderGetByte(r) != kMarker) {
    if (skipped == 10) {
      Say(io, io.SelectedArc + " is not an archive", pager);
      pager.GoOn = false;
      st.ArcFailed = true;
      return false;
    }
    ++skipped;
    if (r.ReaderAtEnd) {
      ArcLengthError(st, io, pager);
      return false;
    }
  }
  uint8_t method = ReaderGetByte(r);
  if (method == 0) {
    r.ReaderAtEnd = true;
    pager.GoOn = false;
    return false;
  }
  uint8_t raw[27] = {};
  if (method >= 10) {
    ReaderGetBytes(r, raw, 12);
    std::string name(reinterpret_cast<const char*>(raw),
                     strnlen(reinterpret_cast<const char*>(raw), 12));
    Say(io, "I dont know how to handle file " + name + " in archive " + io.SelectedArc, pager);
    Say(io, "I think you need a newer version of MOLDE.", pager);
    pager.GoOn = false;
    st.ArcFailed = true;
    return false;
  }
  if (!TakeHeader(r, raw, method == 1 ? 23 : 27)) {
    ArcLengthError(st, io, pager);
    return false;
  }
  st.StoredMethod = method;
  std::memcpy(h.Name, raw, 13);
  h.Size = Le32(raw + 13);
  h.Date = Le16(raw + 17);
  h.Time = Le16(raw + 19);
  h.Crc = Le16(raw + 21);
  if (method == 1) {
    // The oldest archivers wrote stored members with a short header.
    st.ArcMethod = 2;
    h.Length = h.Size;
  } else {
    st.ArcMethod = method;
    h.Length = Le32(raw + 23);
  }
  return true;
}

std::string ArcMemberName(const ArcHeader& h) {
  return std::string(h.Name, strnlen(h.Name, 12));
}

void ArcStartMember(ArcState& st, const ArcHeader& h) {
  // A negative size is corrupt; taken as empty so no reader ever moves back.
  st.PackedLeft = h.Size > 0 ? h.Size : 0;
  st.CutShort = false;
}

void ArcSkipMember(ArcIo& io, const ArcHeader& h) {
  // Never backwards: a negative size would bring the same header round again.
  ReaderSeek(*io.Rdr, h.Size > 0 ? h.Size : 0, SeekFrom::kNextByte);
}

int64_t ArcBytesLeft(ArcIo& io) {
  Reader& r = *io.Rdr;
  if (r.ReaderAtEnd || r.ReaderFile == nullptr) return 0;
  return std::max<int64_t>(0, r.ReaderFile->Size() - ReaderOffset(r));
}

void ArcLengthError(ArcState& st, ArcIo& io, Pager& pager) {
  Say(io, "Archive length error", pager);
  pager.GoOn = false;
  st.ArcFailed = true;
}

}  // namespace pelko
