// Building the temporary ZIP with libzip. Decoded members are fed to libzip
// through a source that walks a second reader forward to each member in
// turn: libzip writes its entries in the order they were added, which is the
// archive's order, so every member is decoded once and streamed, never held.
#include "archive/temp_zip.h"

#include <zip.h>

#include <cerrno>

#include "archive/zip_source.h"
#include "common/text.h"

namespace pelko {

struct TempZip::DecodePass {
  std::function<std::unique_ptr<ArchiveReader>()> Reopen;
  std::unique_ptr<ArchiveReader> R;
  std::string Why;

  // Moves the reader to member `index`; false with Why set when it cannot.
  bool Reach(int64_t index) {
    if (R && R->Index() > index) R.reset();
    if (!R) {
      R = Reopen();
      if (!R) {
        Why = "the archive could not be read again";
        return false;
      }
    }
    ArchiveMember m;
    while (R->Index() < index) {
      Error why;
      if (!R->Next(&m, &why)) {
        Why = !why.Set() ? "the archive ended early" : why.Text;
        return false;
      }
    }
    return true;
  }
};

namespace {

zip_t* Zip(void* p) {
  return static_cast<zip_t*>(p);
}

struct MemberSource {
  TempZip::DecodePass* Pass = nullptr;
  int64_t Index = 0;
  ArchiveMember Member;
  zip_error_t Error;
};

zip_int64_t MemberCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<MemberSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      if (!s->Pass->Reach(s->Index)) {
        zip_error_set(&s->Error, ZIP_ER_READ, EIO);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      size_t n = 0;
      Error why;
      const ArchiveData r = s->Pass->R->Read(static_cast<uint8_t*>(data), len, &n, &why);
      if (r != ArchiveData::kOk) {
        s->Pass->Why = "(" + ShownMemberName(s->Member.Name) + ") " +
                       (r == ArchiveData::kEncrypted ? "is encrypted"
                        : r == ArchiveData::kUnsupported
                            ? "is packed by a method " +
                                  (s->Member.Method.empty() ? "" : "(" + s->Member.Method + ") ") +
                                  "this board cannot unpack"
                            : why.Text);
        zip_error_set(&s->Error, ZIP_ER_READ, EIO);
        return -1;
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->Error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->Error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&s->Error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

struct Cancel {
  const std::function<bool()>* Ask = nullptr;
  bool Cancelled = false;
};

int CancelCallback(zip_t*, void* state) {
  auto* c = static_cast<Cancel*>(state);
  if (!c->Cancelled && *c->Ask && (*c->Ask)()) c->Cancelled = true;
  return c->Cancelled ? 1 : 0;
}

// Names are added as libzip reads them (UTF-8), so a name stored in code
// page 437 keeps its characters and gets the UTF-8 flag.
const char* UnicodeName(zip_t* za, zip_uint64_t i) {
  return zip_get_name(za, i, 0);
}

}  // namespace

TempZip::TempZip(FileSystem& fs, const std::string& path,
                 std::function<std::unique_ptr<ArchiveReader>()> reopen)
    : fs_(fs), path_(path), pass_(std::make_unique<DecodePass>()) {
  pass_->Reopen = std::move(reopen);
}

TempZip::~TempZip() {
  if (za_ != nullptr) zip_discard(Zip(za_));
}

bool TempZip::Start(Error* why) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = ZipWriteSource(fs_, path_, &error);
  zip_t* za =
      src != nullptr ? zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (za == nullptr) {
    *why = TextError(zip_error_strerror(&error));
    if (src != nullptr) zip_source_free(src);
    zip_error_fini(&error);
    return false;
  }
  zip_error_fini(&error);
  za_ = za;
  return true;
}

bool TempZip::AddStored(void* zipHandle, int64_t index, Error* why) {
  zip_t* from = Zip(zipHandle);
  const auto i = static_cast<zip_uint64_t>(index);
  const char* name = UnicodeName(from, i);
  zip_source_t* src = zip_source_zip(Zip(za_), from, i, ZIP_FL_COMPRESSED, 0, 0);
  if (name == nullptr || src == nullptr) {
    *why = TextError(zip_error_strerror(zip_get_error(Zip(za_))));
    return false;
  }
  const zip_int64_t at = zip_file_add(Zip(za_), name, src, ZIP_FL_ENC_UTF_8);
  if (at < 0) {
    zip_source_free(src);
    *why = TextError(zip_error_strerror(zip_get_error(Zip(za_))));
    return false;
  }
  // libzip takes an entry stored in the source for plain data and would
  // deflate it; it stays stored.
  zip_stat_t st;
  if (zip_stat_index(from, i, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_METHOD) &&
      st.comp_method == ZIP_CM_STORE) {
    zip_set_file_compression(Zip(za_), static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
  }
  ++count_;
  return true;
}

bool TempZip::AddDecoded(const ArchiveMember& m, int64_t index, Error* why) {
  auto* s = new MemberSource;
  s->Pass = pass_.get();
  s->Index = index;
  s->Member = m;
  zip_error_init(&s->Error);
  zip_source_t* src = zip_source_function(Zip(za_), MemberCallback, s);
  if (src == nullptr) {
    zip_error_fini(&s->Error);
    delete s;
    *why = TextError(zip_error_strerror(zip_get_error(Zip(za_))));
    return false;
  }
  // Member names of LZH and most 7z files are plain bytes; libzip guesses
  // between code page 437 and UTF-8 as it does for its own archives.
  const zip_int64_t at = zip_file_add(Zip(za_), m.Name.c_str(), src, ZIP_FL_ENC_GUESS);
  if (at < 0) {
    zip_source_free(src);
    *why = TextError(zip_error_strerror(zip_get_error(Zip(za_))));
    return false;
  }
  const auto i = static_cast<zip_uint64_t>(at);
  zip_set_file_compression(Zip(za_), i, ZIP_CM_DEFLATE, 0);
  if (m.HasDosTime) zip_file_set_dostime(Zip(za_), i, m.Time, m.Date, 0);
  ++count_;
  return true;
}

bool TempZip::Finish(const std::function<bool()>& cancel, Error* why) {
  if (za_ == nullptr) return false;
  Cancel c;
  c.Ask = &cancel;
  zip_register_cancel_callback_with_state(Zip(za_), CancelCallback, nullptr, &c);
  if (zip_close(Zip(za_)) == 0) {
    za_ = nullptr;
    pass_->R.reset();
    return true;
  }
  if (c.Cancelled) {
    *why = TextError("interrupted");
  } else if (!pass_->Why.empty()) {
    *why = TextError(pass_->Why);
  } else {
    *why = TextError(zip_error_strerror(zip_get_error(Zip(za_))));
  }
  zip_discard(Zip(za_));
  za_ = nullptr;
  pass_->R.reset();
  // libzip has rolled its write back; make sure nothing stays.
  Error err;
  if (fs_.FileExists(path_)) fs_.Erase(path_, &err);
  return false;
}

}  // namespace pelko
