// ZIP through libzip. The archive is opened with its consistency check, so a
// central directory that disagrees with the local headers is reported rather
// than half believed; each member is decoded by libzip, which also checks
// its CRC-32 at the end.
#include "archive/archive_formats.h"
#include "archive/temp_zip.h"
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

class ZipReader : public ArchiveReader {
 public:
  ZipReader(zip_t* za, std::string broken) : za_(za), broken_(std::move(broken)) {}
  ~ZipReader() override {
    CloseMember();
    if (za_ != nullptr) zip_discard(za_);
  }
  ArchiveFormat Format() const override { return ArchiveFormat::kZip; }
  int CrcDigits() const override { return 8; }
  bool CanGoOnAfterError() const override { return za_ != nullptr; }
  bool CopyInto(TempZip& zip, const ArchiveMember& m, std::string* why) override {
    return zip.AddStored(za_, Index(), why);
  }
  int64_t Index() const override { return index_; }

  bool Next(ArchiveMember* m, std::string* why) override {
    CloseMember();
    why->clear();
    if (za_ == nullptr) {
      *why = broken_;
      broken_.clear();
      return false;
    }
    const zip_int64_t count = zip_get_num_entries(za_, 0);
    if (index_ + 1 >= count) return false;
    ++index_;
    const auto i = static_cast<zip_uint64_t>(index_);
    zip_stat_t st;
    if (zip_stat_index(za_, i, ZIP_FL_ENC_RAW, &st) != 0) {
      *why = ZipWhy(zip_get_error(za_));
      return false;
    }
    *m = ArchiveMember{};
    // As stored: a board's ZIPs were mostly made on DOS, in code page 437,
    // which is what the caller's terminal shows.
    const char* raw = zip_get_name(za_, i, ZIP_FL_ENC_RAW);
    m->Name = raw != nullptr ? raw : "";
    if (st.valid & ZIP_STAT_COMP_METHOD) {
      m->Method = ZipMethodName(st.comp_method);
      m->Unpackable = zip_compression_method_supported(st.comp_method, 0) != 0;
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

  ArchiveData Read(uint8_t* buf, size_t cap, size_t* n, std::string* why) override {
    *n = 0;
    if (member_.Encrypted) return ArchiveData::kEncrypted;
    if (!member_.Unpackable) return ArchiveData::kUnsupported;
    if (zf_ == nullptr) {
      zf_ = zip_fopen_index(za_, static_cast<zip_uint64_t>(index_), 0);
      if (zf_ == nullptr) {
        zip_error_t* e = zip_get_error(za_);
        if (zip_error_code_zip(e) == ZIP_ER_NOPASSWD) return ArchiveData::kEncrypted;
        if (zip_error_code_zip(e) == ZIP_ER_COMPNOTSUPP) return ArchiveData::kUnsupported;
        *why = ZipWhy(e);
        return ArchiveData::kDamaged;
      }
    }
    const zip_int64_t got = zip_fread(zf_, buf, cap);
    if (got < 0) {
      *why = ZipWhy(zip_file_get_error(zf_));
      CloseMember();
      return ArchiveData::kDamaged;
    }
    produced_ += got;
    if (GrewTooFar(member_, produced_, why)) {
      CloseMember();
      return ArchiveData::kDamaged;
    }
    if (got == 0 && member_.Length >= 0 && produced_ != member_.Length) {
      *why = "its data ends early";
      CloseMember();
      return ArchiveData::kDamaged;
    }
    *n = static_cast<size_t>(got);
    return ArchiveData::kOk;
  }

 private:
  void CloseMember() {
    if (zf_ != nullptr) zip_fclose(zf_);
    zf_ = nullptr;
  }

  zip_t* za_;
  std::string broken_;
  int64_t index_ = -1;
  ArchiveMember member_;
  zip_file_t* zf_ = nullptr;
  int64_t produced_ = 0;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenZipReader(File& file) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = ZipReadSource(file, &error);
  if (src == nullptr) {
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  std::unique_ptr<ArchiveReader> r;
  if (za != nullptr) {
    r = std::make_unique<ZipReader>(za, "");
  } else {
    const int code = zip_error_code_zip(&error);
    // A ZIP whose directories disagree is still a ZIP, and a damaged one:
    // say so instead of passing it on to readers that would guess.
    if (code == ZIP_ER_INCONS || code == ZIP_ER_CRC) {
      r = std::make_unique<ZipReader>(nullptr, ZipWhy(&error));
    }
    zip_source_free(src);
  }
  zip_error_fini(&error);
  return r;
}

}  // namespace pelko
