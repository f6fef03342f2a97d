// 7z and the other formats libarchive reads. Only formats and filters that
// libarchive decodes itself are enabled: none that would hand the caller's
// bytes to an outside program. libarchive gives no method, packed size or
// CRC per member, so those fields stay unknown.
#include <archive.h>
#include <archive_entry.h>

#include <cstring>

#include "archive/archive_formats.h"
#include "archive/sevenzip_memory.h"

namespace pelko {

namespace {

// What the callbacks get as their data pointer. Buf must stay in place after ClientRead returns,
// because libarchive reads the block straight from it. F is borrowed, not owned.
struct Client {
  File* F = nullptr;
  uint8_t Buf[65536];
};

la_ssize_t ClientRead(archive*, void* data, const void** buf) {
  auto* c = static_cast<Client*>(data);
  Error err;
  const long n = c->F->Read(c->Buf, sizeof c->Buf, &err);
  *buf = c->Buf;
  return n < 0 ? -1 : n;
}

la_int64_t ClientSeek(archive*, void* data, la_int64_t offset, int whence) {
  auto* c = static_cast<Client*>(data);
  int64_t to = offset;
  if (whence == SEEK_CUR) to += c->F->Tell();
  if (whence == SEEK_END) to += c->F->Size();
  Error err;
  if (to < 0 || !c->F->Seek(to, &err)) return ARCHIVE_FATAL;
  return to;
}

la_int64_t ClientSkip(archive*, void* data, la_int64_t request) {
  auto* c = static_cast<Client*>(data);
  const int64_t at = c->F->Tell();
  const int64_t to = std::min<int64_t>(at + request, c->F->Size());
  Error err;
  if (!c->F->Seek(to, &err)) return 0;
  return to - at;
}

class LibarchiveReader : public ArchiveReader {
 public:
  LibarchiveReader(archive* a, std::unique_ptr<Client> c, archive_entry* first,
                   std::string broken = "")
      : a_(a),
        client_(std::move(c)),
        pending_(first),
        broken_(std::move(broken)),
        ended_(first == nullptr) {}
  ~LibarchiveReader() override { archive_read_free(a_); }
  ArchiveFormat Format() const override { return ArchiveFormat::kOther; }
  int CrcDigits() const override { return 8; }
  bool CanGoOnAfterError() const override { return false; }
  int64_t Index() const override { return index_; }

  // A link is no file of its own: the copy names it and passes it over.
  bool CopyInto(TempZip& zip, const ArchiveMember& m, Error* why) override {
    if (link_) {
      *why = TextError("is a link, not a file; it is not copied.");
      return false;
    }
    // Its first block says whether it can be unpacked at all; the copy
    // itself decodes it again from a reader of its own.
    uint8_t probe[4096];
    size_t n = 0;
    const ArchiveData r = Read(probe, sizeof probe, &n, why);
    if (r == ArchiveData::kUnsupported) {
      *why = TextError("is packed by a method this board cannot unpack.");
      return false;
    }
    if (r == ArchiveData::kEncrypted) {
      *why = TextError("is encrypted; it cannot be copied.");
      return false;
    }
    *why = Error{};
    return ArchiveReader::CopyInto(zip, m, why);
  }

  bool Next(ArchiveMember* m, Error* why) override {
    *why = Error{};
    archive_entry* e = pending_;
    pending_ = nullptr;
    if (e == nullptr) {
      // libarchive takes a further call after the end, or after an error,
      // for a fault of its caller's.
      if (ended_) {
        *why = TextError(broken_);
        broken_.clear();
        return false;
      }
      const int r = archive_read_next_header(a_, &e);
      if (r == ARCHIVE_EOF) {
        ended_ = true;
        return false;
      }
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        ended_ = true;
        *why = TextError(Why());
        return false;
      }
    }
    ++index_;
    *m = ArchiveMember{};
    const char* name = archive_entry_pathname(e);
    m->Name = name != nullptr ? name : "?";
    if (archive_entry_size_is_set(e)) m->Length = archive_entry_size(e);
    if (archive_entry_mtime_is_set(e)) {
      m->HasDosTime = true;
      DosTimeOf(archive_entry_mtime(e), &m->Date, &m->Time);
    }
    m->Directory = archive_entry_filetype(e) == AE_IFDIR;
    link_ = archive_entry_filetype(e) == AE_IFLNK || archive_entry_hardlink(e) != nullptr;
    m->Encrypted = archive_entry_is_data_encrypted(e) != 0;
    member_ = *m;
    produced_ = 0;
    return true;
  }

  ArchiveData Read(uint8_t* buf, size_t cap, size_t* n, Error* why) override {
    *n = 0;
    if (member_.Encrypted) return ArchiveData::kEncrypted;
    const la_ssize_t got = archive_read_data(a_, buf, cap);
    if (got < 0) {
      if (archive_read_has_encrypted_entries(a_) > 0) return ArchiveData::kEncrypted;
      // A method libarchive has no decoder for (Deflate64, Zstandard, ...).
      const std::string e = Why();
      if (e.find("codec ID") != std::string::npos || e.find("Unsupported") == 0) {
        return ArchiveData::kUnsupported;
      }
      *why = TextError(e);
      return ArchiveData::kDamaged;
    }
    produced_ += got;
    if (GrewTooFar(member_, produced_, why)) return ArchiveData::kDamaged;
    if (got == 0 && member_.Length >= 0 && produced_ != member_.Length) {
      *why = TextError("its data ends early");
      return ArchiveData::kDamaged;
    }
    *n = static_cast<size_t>(got);
    return ArchiveData::kOk;
  }

 private:
  std::string Why() {
    const char* s = archive_error_string(a_);
    return s != nullptr ? s : "damaged archive";
  }

  archive* a_;
  std::unique_ptr<Client> client_;
  archive_entry* pending_;
  std::string broken_;
  bool ended_;
  bool link_ = false;
  int64_t index_ = -1;
  ArchiveMember member_;
  int64_t produced_ = 0;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenLibarchiveReader(File& file) {
  archive* a = archive_read_new();
  if (a == nullptr) return nullptr;
  // A 7z whose dictionary or model is larger than the door lets a decoder
  // take is refused whole, before libarchive allocates it.
  const uint64_t memory = SevenZipDecoderMemory(file);
  Error err;
  if (!file.Seek(0, &err)) {
    archive_read_free(a);
    return nullptr;
  }
  if (memory > kDecoderMemoryLimit) {
    const auto mb = [](uint64_t v) { return std::to_string((v + (1 << 20) - 1) >> 20); };
    return std::make_unique<LibarchiveReader>(a, nullptr, nullptr,
                                              "is too big to unpack here: it needs " + mb(memory) +
                                                  " MB of memory (this board allows " +
                                                  mb(kDecoderMemoryLimit) + " MB).");
  }
  for (auto support : {archive_read_support_format_7zip, archive_read_support_format_rar,
                       archive_read_support_format_rar5, archive_read_support_format_cab,
                       archive_read_support_format_tar, archive_read_support_format_cpio}) {
    support(a);
  }
  // A filter that answers ARCHIVE_WARN would run an outside program.
  for (auto support : {archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
                       archive_read_support_filter_xz}) {
    if (support(a) == ARCHIVE_WARN) {
      archive_read_free(a);
      a = archive_read_new();
      archive_read_support_format_7zip(a);
      break;
    }
  }
  auto client = std::make_unique<Client>();
  client->F = &file;
  archive_read_set_read_callback(a, ClientRead);
  archive_read_set_seek_callback(a, ClientSeek);
  archive_read_set_skip_callback(a, ClientSkip);
  archive_read_set_callback_data(a, client.get());
  archive_entry* first = nullptr;
  if (archive_read_open1(a) != ARCHIVE_OK) {
    archive_read_free(a);
    return nullptr;
  }
  const int r = archive_read_next_header(a, &first);
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
    // An archive with no members at all is still one, and so is a 7z whose
    // list of members is encrypted.
    if (r == ARCHIVE_EOF && archive_format(a) != 0) {
      return std::make_unique<LibarchiveReader>(a, std::move(client), nullptr);
    }
    const char* e = archive_error_string(a);
    if (archive_format(a) == ARCHIVE_FORMAT_7ZIP && e != nullptr &&
        std::strstr(e, "encrypted") != nullptr) {
      return std::make_unique<LibarchiveReader>(a, std::move(client), nullptr,
                                                "is encrypted; it cannot be listed.");
    }
    archive_read_free(a);
    return nullptr;
  }
  return std::make_unique<LibarchiveReader>(a, std::move(client), first);
}

}  // namespace pelko
