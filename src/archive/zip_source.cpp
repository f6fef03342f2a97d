// The two libzip source callbacks. libzip asks through one function with a
// command code; every command it may send is answered here.
#include "archive/zip_source.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace pelko {

namespace {

// The archive does not change while it is read, so its size is taken once
// and the position kept here: libzip asks for both around every block.
struct ReadState {
  File* F = nullptr;
  int64_t Size = 0;
  int64_t At = 0;
  zip_error_t Error;
};

zip_int64_t ReadCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ReadState*>(state);
  int err = 0;
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->Size = s->F->Size();
      if (s->Size < 0 || !s->F->Seek(0, &err)) {
        zip_error_set(&s->Error, ZIP_ER_SEEK, EIO);
        return -1;
      }
      s->At = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const long n = s->F->Read(data, static_cast<size_t>(len), &err);
      if (n < 0) {
        zip_error_set(&s->Error, ZIP_ER_READ, EIO);
        return -1;
      }
      s->At += n;
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      const int64_t size = s->F->Size();
      if (size < 0) {
        zip_error_set(&s->Error, ZIP_ER_READ, EIO);
        return -1;
      }
      st->size = static_cast<zip_uint64_t>(size);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t at =
          zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->At),
                                         static_cast<zip_uint64_t>(s->Size), data, len, &s->Error);
      if (at < 0) return -1;
      if (at != s->At && !s->F->Seek(at, &err)) {
        zip_error_set(&s->Error, ZIP_ER_SEEK, EIO);
        return -1;
      }
      s->At = at;
      return 0;
    }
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
  int64_t At = 0;    // where the next write goes
  int64_t Size = 0;  // the end of what has been written
  zip_error_t Error;
};

zip_int64_t WriteCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<WriteState*>(state);
  int err = 0;
  switch (cmd) {
    case ZIP_SOURCE_STAT:
      // The archive does not exist yet: libzip starts a new one.
      zip_error_set(&s->Error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_BEGIN_WRITE:
      s->F = s->Fs->Open(s->Path, OpenOp::kCreate, &err);
      if (!s->F) {
        zip_error_set(&s->Error, ZIP_ER_OPEN, err);
        return -1;
      }
      s->At = s->Size = 0;
      return 0;
    case ZIP_SOURCE_WRITE:
      if (!s->F->Write(data, static_cast<size_t>(len), &err)) {
        zip_error_set(&s->Error, ZIP_ER_WRITE, err);
        return -1;
      }
      s->At += static_cast<int64_t>(len);
      s->Size = std::max(s->Size, s->At);
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t at =
          zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->At),
                                         static_cast<zip_uint64_t>(s->Size), data, len, &s->Error);
      if (at < 0) return -1;
      if (at != s->At && !s->F->Seek(at, &err)) {
        zip_error_set(&s->Error, ZIP_ER_SEEK, err);
        return -1;
      }
      s->At = at;
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return s->At;
    case ZIP_SOURCE_COMMIT_WRITE:
      s->F.reset();
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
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

zip_source_t* ZipReadSource(File& file, zip_error_t* error) {
  auto* s = new ReadState;
  s->F = &file;
  zip_error_init(&s->Error);
  zip_source_t* src = zip_source_function_create(ReadCallback, s, error);
  if (src == nullptr) {
    zip_error_fini(&s->Error);
    delete s;
  }
  return src;
}

zip_source_t* ZipWriteSource(FileSystem& fs, const std::string& path, zip_error_t* error) {
  auto* s = new WriteState;
  s->Fs = &fs;
  s->Path = path;
  zip_error_init(&s->Error);
  zip_source_t* src = zip_source_function_create(WriteCallback, s, error);
  if (src == nullptr) {
    zip_error_fini(&s->Error);
    delete s;
  }
  return src;
}

}  // namespace pelko
