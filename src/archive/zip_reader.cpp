// ZIP through libzip, opened as unzip opens one: leniently (a ZIP written to
// a pipe, with its sizes after the data, is as good as any), and found
// behind a self-extracting prefix whose offsets were never adjusted. The
// central directory is also read here, for what libzip does not tell
// (the flags PKZIP 1.x's implode needs, and where each entry lies, so that
// entries whose data overlap are refused). Members are decoded by libzip,
// which checks their CRC-32 at the end, and those of PKZIP 1.x (shrink,
// reduce, implode) by the door's own decoders.
#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/temp_zip.h"
#include "archive/zip_legacy.h"
#include "archive/zip_source.h"

namespace pelko {

namespace {

// The method names of PKZIP's own listings.
std::string ZipMethodName(uint16_t m) {
  switch (m) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
      // Methods 2 to 5 become Reduced1 to Reduced4: method 4, for instance, gives 4 - 1 = 3.
      return "Reduced" + std::to_string(m - 1);
    case 6:
      return "Imploded";
    case 7:
      return "Tokenize";
    case 8:
      return "Deflated";
    case 9:
      return "Deflat64";
    case 10:
      return "PKImplod";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 18:
      return "Terse";
    case 19:
      return "LZ77";
    case 93:
      return "Zstd";
    case 95:
      return "XZ";
    case 96:
      return "JPEG";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd";
    default:
      return "Unknown";
  }
}

std::string ZipWhy(zip_error_t* e) {
  return zip_error_strerror(e);
}

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool ReadAt(File& f, int64_t at, uint8_t* buf, size_t n) {
  Error err;
  if (n == 0) return true;
  return f.Seek(at, &err) && f.Read(buf, n, &err) == static_cast<long>(n);
}

// What the central directory says of one entry.
struct CdEntry {
  uint16_t Flags = 0, Method = 0;
  uint64_t Size = 0, Offset = 0;
};

// The central directory as the end record finds it: Base is how far the
// ZIP stands into the file (a prefix its offsets do not count), Entries
// empty when it cannot be read here (ZIP64 archives among them).
struct CentralDirectory {
  bool Found = false;
  int64_t Base = 0;
  std::vector<CdEntry> Entries;
};

CentralDirectory ReadCentralDirectory(File& f) {
  CentralDirectory cd;
  const int64_t size = f.Size();
  if (size < 22) return cd;
  const int64_t from = std::max<int64_t>(0, size - 22 - 65535);
  std::vector<uint8_t> tail(static_cast<size_t>(size - from));
  if (!ReadAt(f, from, tail.data(), tail.size())) return cd;
  for (int64_t at = static_cast<int64_t>(tail.size()) - 22; at >= 0; --at) {
    const uint8_t* e = tail.data() + at;
    if (std::memcmp(e, "PK\5\6", 4) != 0) continue;
    const uint32_t count = Le(e + 10, 2), cdSize = Le(e + 12, 4), cdOffset = Le(e + 16, 4);
    const int64_t end = from + at;
    const int64_t base = end - static_cast<int64_t>(cdSize) - static_cast<int64_t>(cdOffset);
    if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF || base < 0) continue;
    cd.Found = true;
    cd.Base = base;
    std::vector<uint8_t> dir(cdSize);
    if (!ReadAt(f, base + cdOffset, dir.data(), dir.size())) return cd;
    size_t p = 0;
    std::vector<CdEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
      if (p + 46 > dir.size() || std::memcmp(&dir[p], "PK\1\2", 4) != 0) return cd;
      CdEntry c;
      c.Flags = static_cast<uint16_t>(Le(&dir[p + 8], 2));
      c.Method = static_cast<uint16_t>(Le(&dir[p + 10], 2));
      c.Size = Le(&dir[p + 20], 4);
      c.Offset = Le(&dir[p + 42], 4);
      if (c.Size == 0xFFFFFFFF || c.Offset == 0xFFFFFFFF) return cd;
      entries.push_back(c);
      p += 46 + Le(&dir[p + 28], 2) + Le(&dir[p + 30], 2) + Le(&dir[p + 32], 2);
    }
    cd.Entries = std::move(entries);
    return cd;
  }
  return cd;
}

// True when two entries' data share bytes: each entry's local header (30
// bytes at least) and data must end before the next begins. Such an archive
// could make a copy of it thousands of times its own size.
bool EntriesOverlap(const std::vector<CdEntry>& entries, int64_t zipSize) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const CdEntry& e : entries) spans.emplace_back(e.Offset, e.Offset + 30 + e.Size);
  std::sort(spans.begin(), spans.end());
  for (size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].second > static_cast<uint64_t>(zipSize)) return true;
    if (i + 1 < spans.size() && spans[i].second > spans[i + 1].first) return true;
  }
  return false;
}

// The start of a file another reader reads: RAR, 7z, CAB, LZH and tar.
// Such a file may hold a stored ZIP whole, which is not what it is.
bool OtherFormat(File& f) {
  uint8_t h[512] = {};
  Error err;
  if (!f.Seek(0, &err)) return false;
  const long n = f.Read(h, sizeof h, &err);
  if (n < 8) return false;
  const auto starts = [&](const char* sig, size_t len) { return std::memcmp(h, sig, len) == 0; };
  if (starts("Rar!\x1A\x07", 6) || starts("7z\xBC\xAF\x27\x1C", 6) || starts("MSCF", 4)) {
    return true;
  }
  if (h[2] == '-' && h[3] == 'l' && h[6] == '-') return true;
  return n >= 262 && std::memcmp(h + 257, "ustar", 5) == 0;
}

class ZipReader : public ArchiveReader {
 public:
  ZipReader(zip_t* za, std::string broken, std::vector<CdEntry> entries = {})
      : za_(za), broken_(std::move(broken)), entries_(std::move(entries)) {}
  ~ZipReader() override {
    CloseMember();
    if (za_ != nullptr) zip_discard(za_);
  }
  ArchiveFormat Format() const override { return ArchiveFormat::kZip; }
  int CrcDigits() const override { return 8; }
  bool CanGoOnAfterError() const override { return za_ != nullptr; }
  bool CopyInto(TempZip& zip, const ArchiveMember& m, Error* why) override {
    // Copied still compressed, so its CRC is checked here first: a member
    // whose data is spoiled is named and left out, never passed on.
    if (m.Unpackable && !m.Encrypted) {
      std::vector<uint8_t> buf(65536);
      for (;;) {
        size_t n = 0;
        const ArchiveData r = Read(buf.data(), buf.size(), &n, why);
        if (r == ArchiveData::kDamaged) {
          why->Text = "is damaged: " + why->Text;
          CloseMember();
          return false;
        }
        if (r != ArchiveData::kOk || n == 0) break;
      }
      CloseMember();
    }
    return zip.AddStored(za_, Index(), why);
  }
  int64_t Index() const override { return index_; }

  bool Next(ArchiveMember* m, Error* why) override {
    CloseMember();
    *why = Error{};
    if (za_ == nullptr) {
      *why = TextError(broken_);
      broken_.clear();
      return false;
    }
    const zip_int64_t count = zip_get_num_entries(za_, 0);
    if (index_ + 1 >= count) return false;
    ++index_;
    const auto i = static_cast<zip_uint64_t>(index_);
    zip_stat_t st;
    if (zip_stat_index(za_, i, ZIP_FL_ENC_RAW, &st) != 0) {
      *why = TextError(ZipWhy(zip_get_error(za_)));
      return false;
    }
    *m = ArchiveMember{};
    // As stored: a board's ZIPs were mostly made on DOS, in code page 437,
    // which is what the caller's terminal shows.
    const char* raw = zip_get_name(za_, i, ZIP_FL_ENC_RAW);
    m->Name = raw != nullptr ? raw : "";
    legacy_ = false;
    if (st.valid & ZIP_STAT_COMP_METHOD) {
      m->Method = ZipMethodName(st.comp_method);
      legacy_ = ZipLegacyMethod(st.comp_method);
      m->Unpackable = legacy_ || zip_compression_method_supported(st.comp_method, 0) != 0;
      method_ = st.comp_method;
    }
    if (st.valid & ZIP_STAT_SIZE) m->Length = static_cast<int64_t>(st.size);
    if (st.valid & ZIP_STAT_COMP_SIZE) m->Size = static_cast<int64_t>(st.comp_size);
    if (st.valid & ZIP_STAT_CRC) {
      m->HasCrc = true;
      m->Crc = st.crc;
    }
    if (st.valid & ZIP_STAT_MTIME) {
      m->HasDosTime = true;
      DosTimeOf(st.mtime, &m->Date, &m->Time);
    }
    m->Directory = !m->Name.empty() && (m->Name.back() == '/' || m->Name.back() == '\\');
    m->Encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    member_ = *m;
    produced_ = 0;
    return true;
  }

  ArchiveData Read(uint8_t* buf, size_t cap, size_t* n, Error* why) override {
    *n = 0;
    if (member_.Encrypted) return ArchiveData::kEncrypted;
    if (!member_.Unpackable) return ArchiveData::kUnsupported;
    if (legacy_) return ReadLegacy(buf, cap, n, why);
    if (zf_ == nullptr) {
      zf_ = zip_fopen_index(za_, static_cast<zip_uint64_t>(index_), 0);
      if (zf_ == nullptr) {
        zip_error_t* e = zip_get_error(za_);
        if (zip_error_code_zip(e) == ZIP_ER_NOPASSWD) return ArchiveData::kEncrypted;
        if (zip_error_code_zip(e) == ZIP_ER_COMPNOTSUPP) return ArchiveData::kUnsupported;
        *why = TextError(ZipWhy(e));
        return ArchiveData::kDamaged;
      }
    }
    const zip_int64_t got = zip_fread(zf_, buf, cap);
    if (got < 0) {
      *why = TextError(ZipWhy(zip_file_get_error(zf_)));
      CloseMember();
      return ArchiveData::kDamaged;
    }
    produced_ += got;
    if (GrewTooFar(member_, produced_, why)) {
      CloseMember();
      return ArchiveData::kDamaged;
    }
    if (got == 0 && member_.Length >= 0 && produced_ != member_.Length) {
      *why = TextError("its data ends early");
      CloseMember();
      return ArchiveData::kDamaged;
    }
    *n = static_cast<size_t>(got);
    return ArchiveData::kOk;
  }

 private:
  void CloseMember() {
    legacyDecoder_.reset();
    if (zf_ != nullptr) zip_fclose(zf_);
    zf_ = nullptr;
  }

  // A PKZIP 1.x member: its packed bytes from libzip, decoded here, its
  // length and CRC-32 checked at its end.
  ArchiveData ReadLegacy(uint8_t* buf, size_t cap, size_t* n, Error* why) {
    if (zf_ == nullptr) {
      zf_ = zip_fopen_index(za_, static_cast<zip_uint64_t>(index_), ZIP_FL_COMPRESSED);
      if (zf_ == nullptr) {
        *why = TextError(ZipWhy(zip_get_error(za_)));
        return ArchiveData::kDamaged;
      }
      const auto i = static_cast<size_t>(index_);
      const uint16_t flags = i < entries_.size() ? entries_[i].Flags : 0;
      zip_file_t* zf = zf_;
      legacyDecoder_ = std::make_unique<ZipLegacyDecoder>(
          method_, flags, static_cast<uint64_t>(std::max<int64_t>(member_.Length, 0)),
          [zf](uint8_t* b, size_t c) -> long { return static_cast<long>(zip_fread(zf, b, c)); });
      crc_ = 0;
    }
    const long got = legacyDecoder_->Read(buf, cap, why);
    if (got < 0) {
      CloseMember();
      return ArchiveData::kDamaged;
    }
    crc_ = ZipCrc32(crc_, buf, static_cast<size_t>(got));
    if (got == 0 && member_.HasCrc && crc_ != member_.Crc) {
      *why = TextError("CRC error");
      CloseMember();
      return ArchiveData::kDamaged;
    }
    *n = static_cast<size_t>(got);
    return ArchiveData::kOk;
  }

  zip_t* za_;
  std::string broken_;
  int64_t index_ = -1;
  ArchiveMember member_;
  zip_file_t* zf_ = nullptr;
  int64_t produced_ = 0;
  std::vector<CdEntry> entries_;
  bool legacy_ = false;
  uint16_t method_ = 0;
  std::unique_ptr<ZipLegacyDecoder> legacyDecoder_;
  uint32_t crc_ = 0;
};

}  // namespace

namespace {

// libzip's archive on the file from base on, or nullptr with *code set.
zip_t* OpenAt(File& file, int64_t base, int* code, Error* why) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* za = nullptr;
  zip_source_t* src = ZipReadSource(file, &error, base);
  if (src != nullptr) {
    za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (za == nullptr) zip_source_free(src);
  }
  *code = zip_error_code_zip(&error);
  *why = TextError(ZipWhy(&error));
  zip_error_fini(&error);
  return za;
}

bool StartsAsZip(File& file) {
  uint8_t h[4] = {};
  return ReadAt(file, 0, h, 4) && std::memcmp(h, "PK\3\4", 4) == 0;
}

}  // namespace

std::unique_ptr<ArchiveReader> OpenZipReader(File& file) {
  if (OtherFormat(file)) return nullptr;
  CentralDirectory cd = ReadCentralDirectory(file);
  int code = 0;
  Error why;
  zip_t* za = OpenAt(file, 0, &code, &why);
  int64_t base = 0;
  if (za == nullptr && cd.Found && cd.Base > 0) {
    int again = 0;
    Error againWhy;
    za = OpenAt(file, cd.Base, &again, &againWhy);
    if (za != nullptr) base = cd.Base;
  }
  if (za == nullptr) {
    // A file that starts as a ZIP and that libzip finds inconsistent is a
    // damaged ZIP; anything else goes on to the other readers.
    if ((code == ZIP_ER_INCONS || code == ZIP_ER_CRC) && StartsAsZip(file)) {
      return std::make_unique<ZipReader>(nullptr, why.Text);
    }
    return nullptr;
  }
  if (static_cast<zip_int64_t>(cd.Entries.size()) != zip_get_num_entries(za, 0)) {
    cd.Entries.clear();
  }
  // The directory's offsets count from where its end record puts the ZIP.
  bool overlap = !cd.Entries.empty() && EntriesOverlap(cd.Entries, file.Size() - cd.Base);
  const int64_t zipSize = file.Size() - base;
  if (cd.Entries.empty()) {
    // Where the directory could not be read here, the packed sizes together
    // cannot be more than the archive holds.
    uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
          (st.valid & ZIP_STAT_COMP_SIZE)) {
        total += st.comp_size;
      }
    }
    overlap = total > static_cast<uint64_t>(zipSize);
  }
  if (overlap) {
    zip_discard(za);
    return std::make_unique<ZipReader>(nullptr, "its members overlap each other");
  }
  return std::make_unique<ZipReader>(za, "", std::move(cd.Entries));
}

}  // namespace pelko
