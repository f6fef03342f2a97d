// FILE_ID.DIZ out of an archive. ARC goes through the door's own member
// reader and decoders, every other format through the archive readers; only
// the two description members are ever decoded, and only their first bytes.
#include "archive/file_id.h"

#include <cstring>
#include <memory>

#include "archive/arc_decode.h"
#include "archive/arc_reader.h"
#include "archive/archive_reader.h"
#include "common/reader.h"

namespace pelko {

namespace {

// A description is a few hundred bytes; a member that goes on past this
// holds no description worth listing.
constexpr size_t kMostDizBytes = 16384;

enum class DizKind { kNone, kDesc, kFileId };

DizKind KindOf(const std::string& stored) {
  std::string name = stored;
  if (name.rfind("./", 0) == 0) name.erase(0, 2);
  // Only at the archive's root: a FILE_ID.DIZ further down describes some
  // part of the archive, not the archive itself.
  std::string upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper == "FILE_ID.DIZ") return DizKind::kFileId;
  if (upper == "DESC.SDI") return DizKind::kDesc;
  return DizKind::kNone;
}

struct ArcStop {};

// ARC: member headers read in turn, the packed bytes of the others skipped.
std::vector<std::string> ArcDiz(File& file) {
  Reader r;
  r.Fatal = [](const std::string&) { throw ArcStop{}; };
  ArcIo io;
  io.Rdr = &r;
  io.SelectedArc = "ARCHIVE";
  auto st = std::make_unique<ArcState>();
  io.PrintPaged = [&st](const std::string&, Pager&) { st->ArcFailed = true; };
  io.WatchdogTripped = [] { return false; };
  io.Interrupted = [] { return false; };
  io.Print = [](const std::string&) {};
  io.PrintLine = [](const std::string&) {};
  std::string desc;
  try {
    ReaderStart(r, &file, "ARCHIVE");
    Pager pager = Pager::NonStop();
    while (pager.GoOn && !r.ReaderAtEnd && !st->ArcFailed) {
      if (!ArcReadHeader(*st, io, st->Header, pager)) continue;
      const DizKind kind = KindOf(ArcMemberName(st->Header));
      if (kind == DizKind::kNone) {
        ArcSkipMember(io, st->Header);
        continue;
      }
      std::string data;
      st->Out.Write = [&data](const uint8_t* p, size_t n, Pager& pager) {
        const size_t take = std::min(n, kMostDizBytes - data.size());
        data.append(reinterpret_cast<const char*>(p), take);
        if (data.size() >= kMostDizBytes) pager.GoOn = false;
      };
      ArcDecodeMember(*st, io, pager);
      if (st->ArcFailed) break;
      if (kind == DizKind::kFileId) return DizLines(data);
      desc = data;
    }
  } catch (const ArcStop&) {
    return {};
  }
  return DizLines(desc);
}

std::vector<std::string> ReaderDiz(ArchiveReader& rd) {
  std::string desc;
  ArchiveMember m;
  Error why;
  // An archive of thousands of members is not searched to its end for a
  // description that belongs near its start.
  for (int seen = 0; seen < 10000 && rd.Next(&m, &why); ++seen) {
    const DizKind kind = m.Directory ? DizKind::kNone : KindOf(m.Name);
    if (kind == DizKind::kNone || m.Encrypted || !m.Unpackable) continue;
    std::string data;
    uint8_t buf[4096];
    bool whole = false;
    for (;;) {
      size_t n = 0;
      if (rd.Read(buf, sizeof buf, &n, &why) != ArchiveData::kOk) break;
      if (n == 0) {
        whole = true;
        break;
      }
      data.append(reinterpret_cast<const char*>(buf), std::min(n, kMostDizBytes - data.size()));
      if (data.size() >= kMostDizBytes) {
        whole = true;
        break;
      }
    }
    if (!whole) {
      if (!rd.CanGoOnAfterError()) break;
      continue;
    }
    if (kind == DizKind::kFileId) return DizLines(data);
    desc = data;
  }
  return DizLines(desc);
}

// The first bytes of the formats that carry descriptions; any other file
// is not offered to the libraries at all (a board holds many plain files,
// and probing each with every library costs more than the whole scan).
bool LooksLikeArchive(const uint8_t* h, long n) {
  auto starts = [&](const char* magic, size_t len, size_t at = 0) {
    return static_cast<size_t>(n) >= at + len && std::memcmp(h + at, magic, len) == 0;
  };
  return starts("PK", 2) ||                            // ZIP
         starts("MZ", 2) ||                            // a self-extracting archive
         (starts("-l", 2, 2) && starts("-", 1, 6)) ||  // LZH, LHA
         starts("7z\xBC\xAF\x27\x1C", 6) ||            // 7z
         starts("Rar!", 4) || starts("MSCF", 4);       // RAR, CAB
}

}  // namespace

std::vector<std::string> DizLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string& line = lines.back();
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c == '\t') {
      line.append(8 - line.size() % 8, ' ');
    } else if (c == 0x1B) {
      // An ANSI sequence: ESC [ parameters, up to its final byte.
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7E)) ++i;
      }
    } else if (c >= 0x20 && c != 0x7F) {
      line += static_cast<char>(c);
    }
  }
  std::vector<std::string> out;
  size_t blank_run = 0;
  for (std::string& l : lines) {
    if (l.size() > kDizWidth) l.resize(kDizWidth);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (l.empty()) {
      if (!out.empty()) ++blank_run;
      continue;
    }
    for (; blank_run > 0 && out.size() < kDizMaxLines; --blank_run) out.emplace_back();
    blank_run = 0;
    if (out.size() == kDizMaxLines) break;
    out.push_back(l);
  }
  return out;
}

std::vector<std::string> ReadFileIdDiz(File& file) {
  Error err;
  uint8_t head[8] = {};
  if (!file.Seek(0, &err)) return {};
  const long n = file.Read(head, sizeof head, &err);
  if (n <= 0 || !file.Seek(0, &err)) return {};
  if (head[0] == 0x1A) return ArcDiz(file);
  if (!LooksLikeArchive(head, n)) return {};
  std::unique_ptr<ArchiveReader> rd = OpenArchiveReader(file);
  if (!rd) return {};
  return ReaderDiz(*rd);
}

}  // namespace pelko
