// V, R and E on ZIP, LZH, 7z and the rest: the same prompts, lines, messages
// and caller-log lines as for ARC, with each format's own fields. Member data
// is decoded a block at a time, so memory stays the same whatever a member's
// size, and every block gives the abort keys and the watchdogs their turn.
#include "archive/archive_commands.h"

#include <functional>
#include <memory>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/archive_view.h"
#include "archive/temp_zip.h"
#include "common/caller_log.h"
#include "common/open_retry.h"
#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/watchdog.h"
#include "files/file_checks.h"

namespace pelko {

namespace {

constexpr size_t kBlock = 16384;

std::string Red(Door& d, const std::string& text) {
  return d.Colors.ColorRed + text + d.Colors.ColorGreen;
}

// The archive as the libraries read it: while Stop is set, every read asks
// it first, and once it says stop every read fails. libzip writes a whole
// entry between its own cancel checks; this is how a long copy still sees
// the abort keys and the watchdogs.
class WatchedFile : public File {
 public:
  explicit WatchedFile(std::unique_ptr<File> f) : f_(std::move(f)) {}
  long Read(void* buf, size_t n, int* err) override {
    if (Stopped || (Stop && Stop())) {
      Stopped = true;
      *err = 5;
      return -1;
    }
    const long got = f_->Read(buf, n, err);
    if (got > 0) BytesRead += got;
    return got;
  }
  bool Write(const void* buf, size_t n, int* err) override { return f_->Write(buf, n, err); }
  bool Seek(int64_t offset, int* err) override { return f_->Seek(offset, err); }
  int64_t Tell() override { return f_->Tell(); }
  int64_t Size() override { return f_->Size(); }
  bool Truncate(int* err) override { return f_->Truncate(err); }
  int TryLock(int64_t start, int64_t len, bool exclusive) override {
    return f_->TryLock(start, len, exclusive);
  }
  void Unlock() override { f_->Unlock(); }

  std::function<bool()> Stop;
  bool Stopped = false;
  int64_t BytesRead = 0;

 private:
  std::unique_ptr<File> f_;
};

// The selected file with a reader on it, or nothing when it is an ARC, is
// missing, or no library reads it.
struct Opened {
  std::unique_ptr<WatchedFile> F;
  std::unique_ptr<ArchiveReader> R;
};

Opened Open(Door& d, const std::string& dir, const std::string& name) {
  Opened o;
  std::unique_ptr<File> f =
      OpenRetry(d, dir + name, FileKind::kBytes, FileShare::kRead, FileOp::kRead);
  if (!f) return o;
  o.F = std::make_unique<WatchedFile>(std::move(f));
  uint8_t first = 0;
  int err = 0;
  // An ARC starts with its marker byte; an empty file is the ARC path's too.
  if (o.F->Read(&first, 1, &err) != 1 || first == 0x1A) return o;
  o.R = OpenArchiveReader(*o.F);
  return o;
}

bool Wanted(const std::vector<std::string>& patterns, const std::string& member) {
  const std::string last = LastPathPart(member);
  for (const std::string& p : patterns) {
    if (MatchFileName(p, last) || MatchFileName(p, member)) return true;
  }
  return false;
}

void SayDamaged(Door& d, const std::string& archive, const std::string& why, bool& pause,
                bool& goOn) {
  PrintPaged(d, Red(d, archive + " is damaged: " + why), pause, goOn);
}

void SayMember(Door& d, const std::string& member, const std::string& what, bool& pause,
               bool& goOn) {
  PrintPaged(d, Red(d, "(" + ShownMemberName(member) + ") " + what), pause, goOn);
}

std::string Unpackable(const ArchiveMember& m) {
  return "is packed by a method (" + m.Method + ") this board cannot unpack.";
}

bool Stopped(Door& d) {
  CheckWatchdogs(d);
  return d.Call.WatchdogTripped;
}

}  // namespace

bool ArchiveView(Door& d, const std::string& dir, const std::string& name, std::string& rest) {
  Opened o = Open(d, dir, name);
  if (!o.R) return false;
  const ColorStrings& c = d.Colors;
  bool goOn = true;
  bool pause = true;
  StripNonStop(rest, pause);
  d.Call.LineCount = 0;
  const int digits = o.R->CrcDigits();
  for (const std::string& line : {c.ColorWhite, "Archive: " + name, std::string(),
                                  ArchiveViewHeading(digits), ArchiveViewRule(digits)}) {
    PrintPaged(d, line, pause, goOn);
  }
  int count = 0;
  int64_t totalLength = 0, totalSize = 0;
  bool lengthKnown = true, sizeKnown = true, ended = false, encrypted = false;
  while (goOn && !d.Call.WatchdogTripped) {
    ArchiveMember m;
    std::string why;
    if (!o.R->Next(&m, &why)) {
      if (!why.empty()) {
        SayDamaged(d, name, why, pause, goOn);
      } else {
        ended = true;
      }
      break;
    }
    if (m.Directory) continue;
    const std::string shown = ShownMemberName(m.Name);
    // A long path goes on lines of its own, each under 80 columns.
    if (shown.size() > 12) {
      for (size_t at = 0; at < shown.size(); at += 79) {
        PrintPaged(d, c.ColorCyan + shown.substr(at, 79), pause, goOn);
      }
    }
    // An encrypted member is listed like any other, with a mark after it.
    PrintPaged(d, c.ColorCyan + ArchiveViewRow(m, digits) + (m.Encrypted ? " *" : ""), pause, goOn);
    encrypted = encrypted || m.Encrypted;
    ++count;
    lengthKnown = lengthKnown && m.Length >= 0;
    sizeKnown = sizeKnown && m.Size >= 0;
    totalLength += m.Length;
    totalSize += m.Size;
  }
  Print(d, c.ColorGreen);
  if (ended) {
    PrintPaged(d, c.ColorWhite + "        ====  ========            ====  ========", pause, goOn);
    PrintPaged(
        d,
        c.ColorCyan +
            ArchiveViewTotals(count, lengthKnown ? totalLength : -1, sizeKnown ? totalSize : -1) +
            c.ColorGreen,
        pause, goOn);
    if (encrypted) PrintPaged(d, "* encrypted: it cannot be read or copied", pause, goOn);
  }
  LogCaller(d, "      ARC view executed on file (" + name + ").");
  return true;
}

bool ArchiveRead(Door& d, const std::string& dir, const std::string& name, std::string& rest,
                 const ArchiveTextSink& sink) {
  Opened o = Open(d, dir, name);
  if (!o.R) return false;
  const ColorStrings& c = d.Colors;
  const std::string pattern = PromptOrTake(d, rest, "Filename to read (wildcards are ok)? ");
  if (!pattern.empty() && !ValidFileName(pattern)) {
    PrintSpaced(d, 1, 0, Red(d, "(" + Trim(pattern) + ")" + " is an invalid filename!"));
  } else if (!pattern.empty()) {
    bool goOn = true;
    bool pause = true;
    StripNonStop(rest, pause);
    d.Call.LineCount = 0;
    std::vector<uint8_t> buf(kBlock);
    while (goOn && !d.Call.WatchdogTripped) {
      ArchiveMember m;
      std::string why;
      if (!o.R->Next(&m, &why)) {
        if (!why.empty()) SayDamaged(d, name, why, pause, goOn);
        break;
      }
      if (m.Directory || !Wanted({pattern}, m.Name)) continue;
      PrintPaged(d, c.ColorWhite, pause, goOn);
      PrintPaged(d, "Extracting file " + ShownMemberName(m.Name), pause, goOn);
      PrintPaged(d, c.ColorGreen, pause, goOn);
      if (m.Encrypted) {
        SayMember(d, m.Name, "is encrypted; it cannot be read.", pause, goOn);
        continue;
      }
      if (!m.Unpackable) {
        SayMember(d, m.Name, Unpackable(m), pause, goOn);
        continue;
      }
      sink.Start();
      while (goOn && !Stopped(d)) {
        size_t n = 0;
        const ArchiveData r = o.R->Read(buf.data(), buf.size(), &n, &why);
        if (r == ArchiveData::kEncrypted) {
          SayMember(d, m.Name, "is encrypted; it cannot be read.", pause, goOn);
          break;
        }
        if (r == ArchiveData::kUnsupported) {
          SayMember(d, m.Name, Unpackable(m), pause, goOn);
          break;
        }
        if (r == ArchiveData::kDamaged) {
          PrintLine(d, "");
          SayMember(d, m.Name, "is damaged: " + why, pause, goOn);
          if (!o.R->CanGoOnAfterError()) goOn = false;
          break;
        }
        if (n == 0) break;
        sink.Put(buf.data(), n, pause, goOn);
        // A block of bytes that are never shown (end-of-file marks) still
        // lets the caller stop.
        if (goOn && CheckAbortKey(d)) goOn = false;
      }
    }
    Print(d, c.ColorGreen);
  }
  LogCaller(d, "      ARC read on file (" + pattern + ") in (" + name + ").");
  return true;
}

bool ArchiveCopy(Door& d, const std::string& dir, const std::string& name, std::string& rest,
                 bool* made) {
  *made = false;
  Opened o = Open(d, dir, name);
  if (!o.R) return false;
  const ColorStrings& c = d.Colors;
  const std::string temp_name = TempZipName(d.Config.TempArcName);
  std::vector<std::string> patterns;
  if (!AskCopyPatterns(d, rest, &patterns)) return true;
  File* source = o.F.get();
  TempZip zip(*d.Sys.Files, temp_name,
              [source]() -> std::unique_ptr<ArchiveReader> { return OpenArchiveReader(*source); });
  std::string why;
  if (!zip.Start(&why)) {
    PrintSpaced(d, 1, 1, Red(d, "Error: Could not create " + temp_name));
    return true;
  }
  ArchiveMember m;
  bool have = o.R->Next(&m, &why);
  if (!have && why.empty()) {
    PrintSpaced(d, 1, 1, Red(d, "Sorry, but (" + name + ") is empty!"));
    Print(d, c.ColorGreen);
    return true;
  }
  bool goOn = true;
  bool pause = false;
  PrintSpaced(d, 1, 1, c.ColorWhite + "Creating " + FileNamePart(temp_name) + "..." + c.ColorGreen);
  const bool zipToZip = o.R->Format() == ArchiveFormat::kZip;
  for (; have && goOn && !d.Call.WatchdogTripped; have = o.R->Next(&m, &why)) {
    if (m.Directory || !Wanted(patterns, m.Name)) continue;
    if (m.Encrypted) {
      PrintLine(d, Red(d, "(" + ShownMemberName(m.Name) + ") is encrypted; it cannot be copied."));
      continue;
    }
    // A ZIP entry is copied as it is stored, whatever its method.
    if (!zipToZip && !m.Unpackable) {
      PrintLine(d, Red(d, "(" + ShownMemberName(m.Name) + ") " + Unpackable(m)));
      continue;
    }
    PrintLine(d, c.ColorCyan + "Copying " + ShownMemberName(m.Name) + c.ColorGreen);
    std::string add_why;
    const bool added = zipToZip ? zip.AddStored(o.R->ZipHandle(), o.R->Index(), &add_why)
                                : zip.AddDecoded(m, o.R->Index(), &add_why);
    if (!added) {
      PrintLine(d, Red(d, "(" + ShownMemberName(m.Name) + ") " + add_why));
    }
  }
  if (!have && !why.empty()) SayDamaged(d, name, why, pause, goOn);
  Print(d, c.ColorGreen);
  // As with the temporary ARC, a copy that makes nothing leaves nothing: no
  // member chosen, or cut short by the watchdogs, the caller or a damaged
  // archive. The abort keys are looked at every 256 KB read (each look
  // discards what the caller typed), the watchdogs at every block.
  WatchedFile* watched = o.F.get();
  int64_t next_look = 0;
  o.F->Stop = [&d, watched, &next_look] {
    if (Stopped(d)) return true;
    if (watched->BytesRead < next_look) return false;
    next_look = watched->BytesRead + (256 << 10);
    return CheckAbortKey(d);
  };
  const auto cancel = [&d] { return Stopped(d); };
  const bool cut = d.Call.WatchdogTripped || !why.empty();
  const bool done = zip.Count() > 0 && !cut && zip.Finish(cancel, &why);
  o.F->Stop = nullptr;
  if (!done) {
    if (o.F->Stopped) why = "interrupted";
    if (zip.Count() > 0 && !cut && !d.Call.WatchdogTripped) {
      PrintSpaced(d, 1, 0,
                  Red(d, "Error: " + FileNamePart(temp_name) +
                             " was not created: " + ShownMemberName(why)));
    }
    int err = 0;
    if (d.Sys.Files->FileExists(temp_name)) d.Sys.Files->Erase(temp_name, &err);
    return true;
  }
  LogCaller(d, "      " + FileNamePart(temp_name) + " created from files in (" + name + ")");
  d.Call.TempArcZip = true;
  *made = true;
  return true;
}

}  // namespace pelko
