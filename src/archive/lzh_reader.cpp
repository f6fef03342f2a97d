// LZH and LHA through liblhasa. The library decodes; the member's 16-bit CRC
// (the same CRC-16 as ARC's) and its length are checked here as the bytes go
// by, since liblhasa's plain read leaves that to its caller.
#include <lhasa.h>

#include <cstring>

#include "archive/archive_formats.h"
#include "common/crc16.h"

namespace pelko {

namespace {

int StreamRead(void* handle, void* buf, size_t len) {
  Error err;
  const long n = static_cast<File*>(handle)->Read(buf, len, &err);
  return n < 0 ? -1 : static_cast<int>(n);
}

int StreamSkip(void* handle, size_t bytes) {
  File* f = static_cast<File*>(handle);
  Error err;
  const int64_t to = f->Tell() + static_cast<int64_t>(bytes);
  if (to > f->Size()) return 0;
  return f->Seek(to, &err) ? 1 : 0;
}

void StreamClose(void*) {}

const LHAInputStreamType kStreamType = {StreamRead, StreamSkip, StreamClose};

bool Separator(uint8_t c) {
  return c == '/' || c == '\\' || c == 0xFF;
}

// liblhasa lower-cases a name stored all in capitals (as DOS archivers
// stored them); the listing shows the name as the header holds it, so the
// spelling is taken back from the raw header where it stands there.
std::string StoredSpelling(const LHAFileHeader* h, const std::string& name) {
  if (name.empty() || h->raw_data == nullptr || h->raw_data_len < name.size()) return name;
  const uint8_t* r = h->raw_data;
  const auto same = [](uint8_t raw, char c) {
    const auto u = static_cast<uint8_t>(c);
    if (Separator(u)) return Separator(raw);
    return raw == u || (u >= 'a' && u <= 'z' && raw == u - 'a' + 'A');
  };
  for (size_t at = 0; at + name.size() <= h->raw_data_len; ++at) {
    size_t i = 0;
    while (i < name.size() && same(r[at + i], name[i])) ++i;
    if (i < name.size()) continue;
    std::string s(reinterpret_cast<const char*>(r + at), name.size());
    for (size_t k = 0; k < s.size(); ++k) {
      if (Separator(static_cast<uint8_t>(s[k]))) s[k] = '/';
    }
    return s;
  }
  return name;
}

class LzhReader : public ArchiveReader {
 public:
  LzhReader(LHAInputStream* stream, LHAReader* reader, LHAFileHeader* first)
      : stream_(stream), reader_(reader), pending_(first) {}
  ~LzhReader() override {
    lha_reader_free(reader_);
    lha_input_stream_free(stream_);
  }
  ArchiveFormat Format() const override { return ArchiveFormat::kLzh; }
  int CrcDigits() const override { return 4; }
  bool CanGoOnAfterError() const override { return true; }
  int64_t Index() const override { return index_; }

  bool Next(ArchiveMember* m, Error* why) override {
    *why = Error{};
    LHAFileHeader* h = pending_ != nullptr ? pending_ : lha_reader_next_file(reader_);
    pending_ = nullptr;
    if (h == nullptr) return false;
    ++index_;
    *m = ArchiveMember{};
    // Level 2 headers hold the directory and the file name apart.
    if (h->path != nullptr) m->Name = StoredSpelling(h, h->path);
    if (h->filename != nullptr) m->Name += StoredSpelling(h, h->filename);
    method_ = std::string(h->compress_method, strnlen(h->compress_method, 5));
    // The method field is the archive's bytes as much as the name is.
    m->Method = ShownMemberName(method_);
    m->Length = static_cast<int64_t>(h->length);
    m->Size = static_cast<int64_t>(h->compressed_length);
    m->HasCrc = true;
    m->Crc = h->crc;
    m->HasDosTime = true;
    // Level 0 and 1 headers hold the DOS time itself (time word, then date
    // word, at offset 15); the later levels a Unix time.
    if (h->header_level <= 1 && h->raw_data != nullptr && h->raw_data_len >= 21 &&
        h->raw_data[20] == h->header_level) {
      const uint8_t* r = h->raw_data;
      m->Time = static_cast<uint16_t>(r[15] | (r[16] << 8));
      m->Date = static_cast<uint16_t>(r[17] | (r[18] << 8));
    } else {
      DosTimeOf(h->timestamp, &m->Date, &m->Time);
    }
    m->Directory = method_ == LHA_COMPRESS_TYPE_DIR;
    m->Unpackable = m->Directory || lha_decoder_for_name(method_.data()) != nullptr;
    member_ = *m;
    produced_ = 0;
    crc_ = 0;
    return true;
  }

  ArchiveData Read(uint8_t* buf, size_t cap, size_t* n, Error* why) override {
    *n = 0;
    if (!member_.Unpackable) return ArchiveData::kUnsupported;
    *n = lha_reader_read(reader_, buf, cap);
    produced_ += static_cast<int64_t>(*n);
    crc_ = Crc16(crc_, buf, *n);
    if (GrewTooFar(member_, produced_, why)) {
      *n = 0;
      return ArchiveData::kDamaged;
    }
    if (*n == 0) {
      if (produced_ != member_.Length) {
        *why = TextError("its data ends early");
        return ArchiveData::kDamaged;
      }
      if (crc_ != member_.Crc) {
        *why = TextError("CRC error");
        return ArchiveData::kDamaged;
      }
    }
    return ArchiveData::kOk;
  }

 private:
  LHAInputStream* stream_;
  LHAReader* reader_;
  LHAFileHeader* pending_;
  int64_t index_ = -1;
  ArchiveMember member_;
  std::string method_;
  int64_t produced_ = 0;
  uint16_t crc_ = 0;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenLzhReader(File& file) {
  LHAInputStream* stream = lha_input_stream_new(&kStreamType, &file);
  if (stream == nullptr) return nullptr;
  LHAReader* reader = lha_reader_new(stream);
  if (reader == nullptr) {
    lha_input_stream_free(stream);
    return nullptr;
  }
  // Directories come as headers of their own; the listing leaves them out.
  lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);
  LHAFileHeader* first = lha_reader_next_file(reader);
  if (first == nullptr) {
    lha_reader_free(reader);
    lha_input_stream_free(stream);
    return nullptr;
  }
  return std::make_unique<LzhReader>(stream, reader, first);
}

}  // namespace pelko
