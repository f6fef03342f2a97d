// V, R and E over the one archive reader: the same prompts, lines, messages
// and caller-log lines for every format, with each format's own fields, its
// own listing columns and, for ARC, its own words for a broken archive.
// Member data is decoded a block at a time, so memory stays the same
// whatever a member's size, and every block gives the abort keys and the
// watchdogs their turn.
#include "arcmenu/archive_commands.h"

#include <functional>
#include <memory>
#include <vector>

#include "archive/arc_copy.h"
#include "archive/archive_view.h"
#include "archive/temp_zip.h"
#include "arcmenu/arc_commands.h"
#include "arcmenu/menu_texts.h"
#include "common/text.h"
#include "console/input.h"
#include "console/output.h"
#include "core/door.h"
#include "core/fatal.h"
#include "core/watchdog.h"
#include "files/file_checks.h"
#include "services/open_retry.h"

namespace pelko {

long WatchedFile::Read(void* buf, size_t n, Error* err) {
  if (Stopped || (Stop && Stop())) {
    Stopped = true;
    *err = DosError(5);
    return -1;
  }
  const long got = f_->Read(buf, n, err);
  if (got > 0) BytesRead += got;
  return got;
}

bool OpenSelectedArchive(Door& d, const std::string& dir, const std::string& name,
                         OpenedArchive* o) {
  std::unique_ptr<File> f =
      OpenRetry(d, dir + name, FileKind::kBytes, FileShare::kRead, FileOp::kRead);
  if (!f) return false;
  o->F = std::make_unique<WatchedFile>(std::move(f));
  o->A = DetectArchive(*o->F, name);
  ArchiveHooks& h = o->A.Reader->Hooks;
  h.WatchdogTripped = [&d] {
    CheckWatchdogs(d);
    return d.Call.WatchdogTripped;
  };
  h.AbortKey = [&d] { return CheckAbortKey(d); };
  h.Interrupted = [&d] {
    CheckWatchdogs(d);
    return CheckAbortKey(d) || d.Call.WatchdogTripped;
  };
  h.Fatal = [&d](const std::string& message) { FatalStop(d, message); };
  return true;
}

namespace {

// A member is chosen by its whole name, or by the name after its path.
bool Wanted(const ArchiveReader& r, const std::vector<std::string>& patterns,
            const std::string& member) {
  const std::string last = r.PlainNames() ? member : LastPathPart(member);
  for (const std::string& p : patterns) {
    if (MatchFileName(p, last) || MatchFileName(p, member)) return true;
  }
  return false;
}

std::string Shown(const ArchiveReader& r, const std::string& member) {
  return r.PlainNames() ? member : ShownMemberName(member);
}

void SayDamaged(Door& d, const std::string& archive, const std::string& why, Pager& pager) {
  // A reader may say what the archive is ("is encrypted; ...") rather than
  // what is wrong with it.
  const bool says = why.rfind("is ", 0) == 0;
  PrintPaged(d, Red(d, archive + (says ? " " : " is damaged: ") + why), pager);
}

void SayMember(Door& d, const std::string& member, const std::string& what, Pager& pager) {
  PrintPaged(d, Red(d, "(" + ShownMemberName(member) + ") " + what), pager);
}

// What is wrong with the archive: in the format's own words, each line as
// it is (starting a line of its own when a member's text left the caller
// mid-line), or the door's.
void SayOwnWords(Door& d, const std::vector<std::string>& words, ArcReadOutput* out, Pager& pager) {
  if (out != nullptr && (out->MidLine || out->PendingCr)) {
    out->MidLine = out->PendingCr = false;
    PrintPaged(d, "", pager);
  }
  for (const std::string& line : words) PrintPaged(d, line, pager);
}

void SayError(Door& d, ArchiveReader& r, const std::string& archive, const std::string& why,
              ArcReadOutput* out, Pager& pager) {
  const std::vector<std::string> words = r.TakeOwnWords();
  if (words.empty()) {
    SayDamaged(d, archive, why, pager);
  } else {
    SayOwnWords(d, words, out, pager);
  }
}

std::string Unpackable(const ArchiveMember& m) {
  // libarchive names no method, and finds it unknown only on reading.
  if (m.Method.empty()) return "is packed by a method this board cannot unpack.";
  return "is packed by a method (" + m.Method + ") this board cannot unpack.";
}

bool Stopped(Door& d) {
  CheckWatchdogs(d);
  return d.Call.WatchdogTripped;
}

// What the listing adds up over its members.
struct ViewTotals : ArchiveTotals {
  bool Ended = false, Encrypted = false;
};

void ViewMember(Door& d, const ArchiveReader& r, const ArchiveMember& m, ViewTotals& t,
                Pager& pager) {
  const ColorStrings& c = d.Colors;
  const std::string shown = ShownMemberName(m.Name);
  // A long path goes on lines of its own, each under 80 columns.
  if (shown.size() > 12) {
    for (size_t at = 0; at < shown.size(); at += 79) {
      PrintPaged(d, c.ColorCyan + shown.substr(at, 79), pager);
    }
  }
  // An encrypted member is listed like any other, with a mark after it.
  PrintPaged(d, c.ColorCyan + r.ListRow(m) + (m.Encrypted ? " *" : ""), pager);
  t.Encrypted = t.Encrypted || m.Encrypted;
  ++t.Count;
  t.LengthKnown = t.LengthKnown && m.Length >= 0;
  t.SizeKnown = t.SizeKnown && m.Size >= 0;
  t.Length += m.Length;
  t.Size += m.Size;
}

void ViewTotalsLines(Door& d, const ArchiveReader& r, const ViewTotals& t, Pager& pager) {
  const ColorStrings& c = d.Colors;
  PrintPaged(d, c.ColorWhite + "        ====  ========            ====  ========", pager);
  PrintPaged(d, c.ColorCyan + r.ListTotals(t) + c.ColorGreen, pager);
  if (t.Encrypted) PrintPaged(d, "* encrypted: it cannot be read or copied", pager);
}

// One member's text on the screen, a block at a time; pager.GoOn is cleared
// when the archive cannot be read on past the member.
void ReadMember(Door& d, ArchiveReader& r, const ArchiveMember& m, ArcReadOutput& out,
                Pager& pager) {
  const ArchiveTextPut put = [&d, &out](const uint8_t* p, size_t n, Pager& run) {
    PrintTextBlock(d, out, p, n, run);
  };
  Error why;
  const ArchiveData got = r.ReadMember(put, pager, &why);
  if (got == ArchiveData::kEncrypted) {
    SayMember(d, m.Name, "is encrypted; it cannot be read.", pager);
  } else if (got == ArchiveData::kUnsupported) {
    SayMember(d, m.Name, Unpackable(m), pager);
  } else if (got == ArchiveData::kDamaged) {
    const std::vector<std::string> words = r.TakeOwnWords();
    if (words.empty()) {
      PrintLine(d, "");
      SayMember(d, m.Name, "is damaged: " + why.Text, pager);
    } else {
      SayOwnWords(d, words, &out, pager);
    }
    if (!r.CanGoOnAfterError()) pager.GoOn = false;
  }
}

// Lets the watchdogs stop every read of the source, and the abort keys
// every 256 KB read (each look discards what the caller typed).
void WatchSource(Door& d, WatchedFile& source) {
  source.Stop = [&d, &source, next_look = int64_t{0}]() mutable {
    if (Stopped(d)) return true;
    if (source.BytesRead < next_look) return false;
    next_look = source.BytesRead + (256 << 10);
    return CheckAbortKey(d);
  };
}

// Every chosen member into the temporary ZIP, as the format copies it (a
// ZIP entry's data checked by decoding it first, under the same watch as
// the writing). On return *why holds what ended the archive early, if
// anything; a stop leaves the rest to the writing, which reports it.
void CopyMembers(Door& d, ArchiveReader& r, TempZip& zip, const std::vector<std::string>& patterns,
                 ArchiveMember& m, Error* why, WatchedFile& source) {
  const ColorStrings& c = d.Colors;
  // A ZIP entry is copied as it is stored, whatever its method.
  const bool asStored = r.Format() == ArchiveFormat::kZip;
  for (bool have = true; have && !d.Call.WatchdogTripped; have = r.Next(&m, why)) {
    if (m.Directory || !Wanted(r, patterns, m.Name)) continue;
    const std::string shown = ShownMemberName(m.Name);
    if (m.Encrypted) {
      PrintLine(d, Red(d, "(" + shown + ") is encrypted; it cannot be copied."));
      continue;
    }
    if (!asStored && !m.Unpackable) {
      PrintLine(d, Red(d, "(" + shown + ") " + Unpackable(m)));
      continue;
    }
    PrintLine(d, c.ColorCyan + "Copying " + shown + c.ColorGreen);
    Error add_why;
    const bool added = r.CopyInto(zip, m, &add_why);
    if (source.Stopped) break;
    if (!added) PrintLine(d, Red(d, "(" + shown + ") " + add_why.Text));
  }
}

// Writes the temporary ZIP. As with the temporary ARC, a copy that makes
// nothing leaves nothing: no member chosen, or cut short by the watchdogs,
// the caller or a damaged archive. The abort keys are looked at every
// 256 KB read (each look discards what the caller typed), the watchdogs at
// every block.
bool WriteTempZip(Door& d, WatchedFile& source, TempZip& zip, const std::string& temp_name,
                  Error& why) {
  WatchSource(d, source);
  const auto cancel = [&d] { return Stopped(d); };
  const bool cut = d.Call.WatchdogTripped || why.Set();
  const bool done = zip.Count() > 0 && !cut && zip.Finish(cancel, &why);
  source.Stop = nullptr;
  if (done) return true;
  if (source.Stopped) why = TextError("interrupted");
  if (((zip.Count() > 0 && !cut) || source.Stopped) && !d.Call.WatchdogTripped) {
    PrintSpaced(d, 1, 0,
                Red(d, "Error: " + FileNamePart(temp_name) +
                           " was not created: " + ShownMemberName(why.Text)));
  }
  Error err;
  if (d.Sys.Files->FileExists(temp_name)) d.Sys.Files->Erase(temp_name, &err);
  return false;
}

// The listing's heading, a row per member, and the totals when the archive
// ended with no error.
void ViewList(Door& d, ArchiveReader& r, const std::string& name, Pager& pager) {
  const ColorStrings& c = d.Colors;
  const int digits = r.CrcDigits();
  for (const std::string& line : {c.ColorWhite, "Archive: " + name, std::string(),
                                  ArchiveViewHeading(digits), ArchiveViewRule(digits)}) {
    PrintPaged(d, line, pager);
  }
  ViewTotals t;
  while (pager.GoOn && !r.AtEnd() && !Stopped(d)) {
    ArchiveMember m;
    Error why;
    if (!r.Next(&m, &why)) {
      if (why.Set()) {
        SayError(d, r, name, why.Text, nullptr, pager);
      } else {
        t.Ended = true;
      }
      break;
    }
    if (!m.Directory) ViewMember(d, r, m, t, pager);
  }
  Print(d, c.ColorGreen);
  if (t.Ended || r.AtEnd()) ViewTotalsLines(d, r, t, pager);
}

// Every member matching pattern, shown as text.
void ReadMembers(Door& d, ArchiveReader& r, const std::string& name, const std::string& pattern,
                 std::string& rest) {
  Pager pager;
  StripNonStop(rest, pager);
  d.Call.LineCount = 0;
  ArcReadOutput out;
  while (pager.GoOn && !r.AtEnd() && !Stopped(d)) {
    ArchiveMember m;
    Error why;
    if (!r.Next(&m, &why)) {
      if (why.Set()) SayError(d, r, name, why.Text, &out, pager);
      break;
    }
    if (m.Directory || !Wanted(r, {pattern}, m.Name)) continue;
    SayExtracting(d, Shown(r, m.Name), pager);
    out = ArcReadOutput{};
    if (m.Encrypted) {
      SayMember(d, m.Name, "is encrypted; it cannot be read.", pager);
    } else if (!m.Unpackable) {
      SayMember(d, m.Name, Unpackable(m), pager);
    } else {
      ReadMember(d, r, m, out, pager);
    }
  }
  Print(d, d.Colors.ColorGreen);
}

// E on an ARC: its members, as stored, into the temporary ARC.
bool CopyToTempArc(Door& d, ArchiveReader& r, const std::string& name, std::string& rest) {
  const std::string temp_name = d.Config.TempArcName;
  // Nothing asked for: the temporary ARC of an earlier copy stays as it was.
  std::vector<std::string> patterns;
  if (!AskCopyPatterns(d, rest, &patterns)) return false;
  Error err;
  std::unique_ptr<File> temp =
      OpenRetry(d, temp_name, FileKind::kBytes, FileShare::kWrite, FileOp::kWrite, &err);
  if (!temp) {
    SayCouldNotCreate(d, temp_name);
    return false;
  }
  int copied = 0;
  if (r.Empty()) {
    SayEmpty(d, name);
  } else {
    Pager pager = Pager::NonStop();
    SayCreating(d, temp_name);
    const auto chosen = [&r, &patterns](const std::string& member) {
      return Wanted(r, patterns, member);
    };
    const auto copying = [&d](const std::string& line) {
      PrintLine(d, d.Colors.ColorCyan + line + d.Colors.ColorGreen);
    };
    Error why;
    copied = r.CopyChosen(*temp, temp_name, chosen, copying, pager, &why);
    if (why.Set()) SayError(d, r, name, why.Text, nullptr, pager);
  }
  Print(d, d.Colors.ColorGreen);
  const auto fatal = [&d](const std::string& message) { FatalStop(d, message); };
  if (!FinishTempArc(*d.Sys.Files, std::move(temp), temp_name, copied, fatal)) return false;
  LogCreated(d, temp_name, name);
  return true;
}

}  // namespace

void ArchiveView(Door& d, OpenedArchive& o, const std::string& name, std::string& rest) {
  ArchiveReader& r = *o.A.Reader;
  Pager pager;
  StripNonStop(rest, pager);
  if (r.Empty()) {
    SayEmpty(d, name);
  } else {
    d.Call.LineCount = 0;
    ViewList(d, r, name, pager);
  }
  LogViewed(d, name);
}

void ArchiveRead(Door& d, OpenedArchive& o, const std::string& name, std::string& rest) {
  ArchiveReader& r = *o.A.Reader;
  const std::string pattern = AskReadPattern(d, rest);
  if (!pattern.empty() && !ValidFileName(pattern)) {
    SayInvalidName(d, Trim(pattern));
  } else if (!pattern.empty()) {
    if (r.Empty()) {
      SayEmpty(d, name);
    } else {
      ReadMembers(d, r, name, pattern, rest);
    }
  }
  LogRead(d, pattern, name);
}

bool ArchiveCopy(Door& d, OpenedArchive& o, const std::string& name, std::string& rest) {
  ArchiveReader& r = *o.A.Reader;
  if (r.TempFormat() == ArchiveFormat::kArc) return CopyToTempArc(d, r, name, rest);
  const std::string temp_name = TempZipName(d.Config.TempArcName);
  std::vector<std::string> patterns;
  if (!AskCopyPatterns(d, rest, &patterns)) return false;
  File* source = o.F.get();
  TempZip zip(*d.Sys.Files, temp_name,
              [source]() -> std::unique_ptr<ArchiveReader> { return OpenArchiveReader(*source); });
  Error why;
  if (!zip.Start(&why)) {
    SayCouldNotCreate(d, temp_name);
    return false;
  }
  ArchiveMember m;
  if (!r.Next(&m, &why) && !why.Set()) {
    SayEmpty(d, name);
    Print(d, d.Colors.ColorGreen);
    return false;
  }
  Pager pager = Pager::NonStop();
  SayCreating(d, temp_name);
  WatchSource(d, *o.F);
  if (!why.Set()) CopyMembers(d, r, zip, patterns, m, &why, *o.F);
  o.F->Stop = nullptr;
  if (why.Set()) SayDamaged(d, name, why.Text, pager);
  Print(d, d.Colors.ColorGreen);
  if (!WriteTempZip(d, *o.F, zip, temp_name, why)) return false;
  LogCreated(d, temp_name, name);
  d.Call.TempArcZip = true;
  return true;
}

}  // namespace pelko
