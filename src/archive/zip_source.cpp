// The two libzip source callbacks. libzip asks through one function with a
// command code; every command it may send is answered here.
#include "archive/zip_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace pelko {

namespace {

// libzip reads and writes in blocks of a few KB and asks for the position
// and size around each; the file is read and written here in 64 KB blocks,
// and position and size are kept here (the archive read does not change).
constexpr size_t kBlock = 65536;

struct ReadState {
  File* F = nullptr;
  int64_t Base = 0;  // where the ZIP starts in the file
  int64_t Size = 0;
  int64_t At = 0;      // where libzip reads next
  int64_t FileAt = 0;  // where the file stands
  int64_t BufAt = 0;   // the file offset of Buf's first byte
  std::vector<uint8_t> Buf;
  zip_error_t Error;
};

// Moves *at as libzip's seek arguments in data say, within size; 0, or -1
// with error set.
zip_int64_t SeekTo(int64_t* at, int64_t size, void* data, zip_uint64_t len, zip_error_t* error) {
  const zip_int64_t to = zip_source_seek_compute_offset(
      static_cast<zip_uint64_t>(*at), static_cast<zip_uint64_t>(size), data, len, error);
  if (to < 0) return -1;
  *at = to;
  return 0;
}

// Up to len bytes at s->At, from the block read last or a new one.
long BufferedRead(ReadState* s, uint8_t* data, size_t len) {
  const auto held = static_cast<int64_t>(s->Buf.size());
  if (s->At < s->BufAt || s->At >= s->BufAt + held) {
    Error err;
    if (s->FileAt != s->At && !s->F->Seek(s->Base + s->At, &err)) return -1;
    s->FileAt = s->At;
    s->Buf.resize(kBlock);
    const long n = s->F->Read(s->Buf.data(), kBlock, &err);
    if (n < 0) {
      s->Buf.clear();
      s->FileAt = -1;  // unknown: the next read seeks first
      return -1;
    }
    s->Buf.resize(static_cast<size_t>(n));
    s->BufAt = s->At;
    s->FileAt += n;
    if (n == 0) return 0;
  }
  const auto from = static_cast<size_t>(s->At - s->BufAt);
  const size_t n = std::min(len, s->Buf.size() - from);
  std::memcpy(data, s->Buf.data() + from, n);
  s->At += static_cast<int64_t>(n);
  return static_cast<long>(n);
}

zip_int64_t ReadCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ReadState*>(state);
  Error err;
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->Size = s->F->Size() - s->Base;
      if (s->Size < 0 || !s->F->Seek(s->Base, &err)) {
        zip_error_set(&s->Error, ZIP_ER_SEEK, EIO);
        return -1;
      }
      s->At = s->FileAt = s->BufAt = 0;
      s->Buf.clear();
      return 0;
    case ZIP_SOURCE_READ: {
      const long n = BufferedRead(s, static_cast<uint8_t*>(data), static_cast<size_t>(len));
      if (n < 0) {
        zip_error_set(&s->Error, ZIP_ER_READ, EIO);
        return -1;
      }
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      const int64_t size = s->F->Size() - s->Base;
      if (size < 0) {
        zip_error_set(&s->Error, ZIP_ER_READ, EIO);
        return -1;
      }
      st->size = static_cast<zip_uint64_t>(size);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK:
      // The file itself moves at the next read that needs it.
      return SeekTo(&s->At, s->Size, data, len, &s->Error);
    case ZIP_SOURCE_TELL:
      return s->At;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->Error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->Error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&s->Error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

struct WriteState {
  FileSystem* Fs = nullptr;
  std::string Path;
  std::unique_ptr<File> F;
  int64_t At = 0;      // where the next write goes
  int64_t Size = 0;    // the end of what has been written
  int64_t FileAt = 0;  // where the file stands
  int64_t PendAt = 0;  // where Pend goes
  std::vector<uint8_t> Pend;
  zip_error_t Error;
};

// Writes what is pending; false with *err set when it cannot.
bool Flush(WriteState* s, Error* err) {
  if (s->Pend.empty()) return true;
  if (s->FileAt != s->PendAt && !s->F->Seek(s->PendAt, err)) return false;
  s->FileAt = -1;
  if (!s->F->Write(s->Pend.data(), s->Pend.size(), err)) return false;
  s->FileAt = s->PendAt + static_cast<int64_t>(s->Pend.size());
  s->Pend.clear();
  return true;
}

zip_int64_t WriteCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<WriteState*>(state);
  Error err;
  switch (cmd) {
    case ZIP_SOURCE_STAT:
      // The archive does not exist yet: libzip starts a new one.
      zip_error_set(&s->Error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_BEGIN_WRITE:
      s->F = s->Fs->Open(s->Path, OpenOp::kCreate, &err);
      if (!s->F) {
        zip_error_set(&s->Error, ZIP_ER_OPEN, err.Dos);
        return -1;
      }
      s->At = s->Size = s->FileAt = s->PendAt = 0;
      s->Pend.clear();
      return 0;
    case ZIP_SOURCE_WRITE: {
      // Bytes that do not follow the pending ones go after those are out.
      if (!s->Pend.empty() && s->At != s->PendAt + static_cast<int64_t>(s->Pend.size()) &&
          !Flush(s, &err)) {
        zip_error_set(&s->Error, ZIP_ER_WRITE, err.Dos);
        return -1;
      }
      if (s->Pend.empty()) s->PendAt = s->At;
      const auto* p = static_cast<const uint8_t*>(data);
      s->Pend.insert(s->Pend.end(), p, p + len);
      if (s->Pend.size() >= kBlock && !Flush(s, &err)) {
        zip_error_set(&s->Error, ZIP_ER_WRITE, err.Dos);
        return -1;
      }
      s->At += static_cast<int64_t>(len);
      s->Size = std::max(s->Size, s->At);
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE:
      // The pending bytes know where they go; the file moves when written.
      return SeekTo(&s->At, s->Size, data, len, &s->Error);
    case ZIP_SOURCE_TELL_WRITE:
      return s->At;
    case ZIP_SOURCE_COMMIT_WRITE:
      if (!Flush(s, &err)) {
        zip_error_set(&s->Error, ZIP_ER_WRITE, err.Dos);
        return -1;
      }
      s->F.reset();
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      s->Pend.clear();
      s->F.reset();
      s->Fs->Erase(s->Path, &err);
      return 0;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_READ:
      return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->Error, data, len);
    case ZIP_SOURCE_FREE:
      if (s->F) {
        // Never committed: what was written is no archive.
        s->F.reset();
        s->Fs->Erase(s->Path, &err);
      }
      zip_error_fini(&s->Error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      zip_error_set(&s->Error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

namespace {

// A source over s's callback; s is the source's from then on, or freed when
// libzip makes none.
template <typename State>
zip_source_t* MakeSource(State* s, zip_source_callback callback, zip_error_t* error) {
  zip_error_init(&s->Error);
  zip_source_t* src = zip_source_function_create(callback, s, error);
  if (src == nullptr) {
    zip_error_fini(&s->Error);
    delete s;
  }
  return src;
}

}  // namespace

zip_source_t* ZipReadSource(File& file, zip_error_t* error, int64_t base) {
  auto* s = new ReadState;
  s->F = &file;
  s->Base = base;
  return MakeSource(s, ReadCallback, error);
}

zip_source_t* ZipWriteSource(FileSystem& fs, const std::string& path, zip_error_t* error) {
  auto* s = new WriteState;
  s->Fs = &fs;
  s->Path = path;
  return MakeSource(s, WriteCallback, error);
}

}  // namespace pelko
