// The ARC reader. One ArcState lives as long as the reader and serves every
// member; a member Next gives is skipped at the next Next unless it was
// decoded. The ARC code's messages are gathered as they are said: each one
// ends what the command is doing, so they are all said last.
#include "archive/arc_archive_reader.h"

#include <algorithm>
#include <cstring>

#include "archive/arc_copy.h"
#include "archive/arc_decode.h"
#include "archive/arc_view.h"

namespace pelko {

namespace {

class ArcArchiveReader : public ArchiveReader {
 public:
  ArcArchiveReader(File& file, const std::string& name)
      : file_(file), name_(name), st_(std::make_unique<ArcState>()) {
    rdr_.Fatal = [this](const std::string& message) {
      if (Hooks.Fatal) Hooks.Fatal(message);
    };
    io_.Rdr = &rdr_;
    io_.SelectedArc = name;
    io_.PrintPaged = [this](const std::string& text, Pager&) { words_.push_back(text); };
    io_.WatchdogTripped = [this] { return Hooks.WatchdogTripped && Hooks.WatchdogTripped(); };
    io_.Interrupted = [this] { return Hooks.Interrupted && Hooks.Interrupted(); };
  }

  ArchiveFormat Format() const override { return ArchiveFormat::kArc; }
  int CrcDigits() const override { return 4; }
  bool CanGoOnAfterError() const override { return false; }
  int64_t Index() const override { return index_; }
  bool PlainNames() const override { return true; }
  ArchiveFormat TempFormat() const override { return ArchiveFormat::kArc; }

  bool Empty() override {
    Begin();
    return empty_;
  }

  bool AtEnd() override {
    Begin();
    SkipUnread();
    return rdr_.ReaderAtEnd && !st_->ArcFailed;
  }

  std::vector<std::string> TakeOwnWords() override {
    std::vector<std::string> w;
    w.swap(words_);
    return w;
  }

  bool Next(ArchiveMember* m, Error* why) override {
    *why = Error{};
    Begin();
    SkipUnread();
    if (st_->ArcFailed || rdr_.ReaderAtEnd) return false;
    Pager pager = Pager::NonStop();
    if (!ArcReadHeader(*st_, io_, st_->Header, pager)) {
      Failed(why);
      return false;
    }
    const ArcHeader& h = st_->Header;
    *m = ArchiveMember{};
    m->Name = ArcMemberName(h);
    m->Method = ArcMethodName(st_->ArcMethod);
    m->Length = h.Length;
    m->Size = h.Size;
    m->HasCrc = true;
    m->Crc = h.Crc;
    m->HasDosTime = true;
    m->Date = h.Date;
    m->Time = h.Time;
    unread_ = true;
    ++index_;
    return true;
  }

  ArchiveData Read(uint8_t*, size_t, size_t* n, Error*) override {
    // The decoders hand their bytes on as they go (ReadMember).
    *n = 0;
    return ArchiveData::kUnsupported;
  }

  ArchiveData ReadMember(const ArchiveTextPut& put, Pager& pager, Error* why) override {
    if (!unread_) return ArchiveData::kOk;
    unread_ = false;
    st_->Out.Write = put;
    // The decoder leaves the reader after the member's packed bytes, at
    // the next header.
    ArcDecodeMember(*st_, io_, pager);
    st_->Out.Write = nullptr;
    return Failed(why) ? ArchiveData::kDamaged : ArchiveData::kOk;
  }

  std::string ListRow(const ArchiveMember& m) const override { return ArcViewRow(m); }

  std::string ListTotals(const ArchiveTotals& t) const override {
    return ArcViewTotals(t.Count, t.Length, t.Size);
  }

  int CopyChosen(File& temp, const std::string& tempName,
                 const std::function<bool(const std::string&)>& chosen,
                 const std::function<void(const std::string&)>& copying, Pager& pager,
                 Error* why) override {
    *why = Error{};
    Begin();
    io_.PrintLine = copying;
    const int copied = ArcCopyMembers(*st_, io_, temp, tempName, chosen, pager);
    io_.PrintLine = nullptr;
    Failed(why);
    return copied;
  }

 private:
  void Begin() {
    if (begun_) return;
    begun_ = true;
    ReaderStart(rdr_, &file_, name_);
    empty_ = rdr_.ReaderAtEnd;
  }

  // A member Next gave and nobody decoded: its packed bytes are passed over.
  void SkipUnread() {
    if (!unread_) return;
    unread_ = false;
    ArcSkipMember(io_, st_->Header);
  }

  // True when the ARC code has said what is wrong; *why then holds the gist.
  bool Failed(Error* why) {
    if (words_.empty()) return false;
    *why = TextError(words_.front().empty() && words_.size() > 1 ? words_[1] : words_.front());
    if (!why->Set()) *why = TextError("damaged");
    return true;
  }

  File& file_;
  std::string name_;
  Reader rdr_;
  ArcIo io_;
  std::unique_ptr<ArcState> st_;
  std::vector<std::string> words_;
  bool begun_ = false;
  bool empty_ = false;
  bool unread_ = false;
  int64_t index_ = -1;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenArcReader(File& file, const std::string& name) {
  return std::make_unique<ArcArchiveReader>(file, name);
}

}  // namespace pelko
