// File areas made from the sysop's own directories.
//
// The door finds a download by its DOS name in the download directories
// PCBOARD.DAT lists (at most 255 characters of them), and a caller can only
// type an 8.3 name. So every file of every area gets one DOS name, unique on
// the whole board, and a symbolic link of that name in the board's folder
// "files", which is the board's one download directory besides uploads and
// the door's work folder. A name that is already 8.3 keeps itself (upper
// case); a longer one, or one that collides, gets a short name in the
// manner of DOS (PROGRA~1.ZIP), listed and served under that name.
//
// pelko/scan/ keeps the list of areas and, per area, each file's name,
// size, time and DOS name: a re-scan reads every area directory once and
// opens only files that are new to it, and rewrites only the DIR files of
// areas where something changed.
#include "dir_areas.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "archive/file_id.h"
#include "common/text.h"

namespace boardmaker {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLinkDir = "files";
constexpr const char* kUploadLink = "up";
constexpr const char* kDirsDir = "pcb/dirs";
constexpr const char* kMainDir = "pcb/main";
constexpr const char* kScanDir = "pelko/scan";
// The door numbers DIR files up to 99, and the last one takes uploads.
constexpr size_t kMostAreas = 98;

void Note(const std::string& text) {
  std::fprintf(stderr, "pelko-boardmaker: %s\n", text.c_str());
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// A directory as PCBOARD.DAT names it, with its trailing separator.
std::string DoorDir(const BoardRoot& root, const std::string& sub) {
  std::string s = root.Door + "/" + Upper(sub) + "/";
  if (root.Door.size() == 2 && root.Door[1] == ':') std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// ---- DOS names ----

bool IsDosChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

// A name the door can take as it is: 1 to 8 characters, then at most one
// dot and 1 to 3 more, every one of them a character DOS allowed.
bool IsDosName(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char c : base + ext) {
    if (!IsDosChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The DOS characters of s, upper-cased; blanks and dots dropped, anything
// else DOS refused becomes '_'.
std::string DosPart(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '.') continue;
    out += IsDosChar(c) ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c) : '_';
  }
  return out;
}

/// The DOS names of a board: each given once.
class DosNames {
 public:
  void Reserve(const std::string& name) { taken_.insert(Upper(name)); }
  void Release(const std::string& name) { taken_.erase(name); }
  /// The name a file is listed and served under, now taken; empty when
  /// none is left.
  std::string Take(const std::string& disk) {
    if (IsDosName(disk) && taken_.insert(Upper(disk)).second) return Upper(disk);
    const size_t dot = disk.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > 0;
    std::string base = DosPart(has_ext ? disk.substr(0, dot) : disk);
    const std::string ext = has_ext ? DosPart(disk.substr(dot + 1)).substr(0, 3) : "";
    if (base.empty()) base = "_";
    // Numbered on from the last number this stem and extension were given,
    // so that a directory of thousands of long names that start alike
    // costs one look each, not one per name before it.
    int& n = next_[base.substr(0, 6) + "." + ext];
    while (++n < 10000000) {
      const std::string tail = "~" + std::to_string(n);
      const std::string name =
          base.substr(0, 8 - tail.size()) + tail + (ext.empty() ? "" : "." + ext);
      if (taken_.insert(name).second) return name;
    }
    return "";
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, int> next_;
};

// ---- the walk ----

struct Found {
  std::string Disk;  // the name in the area directory
  int64_t Size = 0;
  int64_t Mtime = 0;
};

struct Cached {
  std::string Dos;
  int64_t Size = 0;
  int64_t Mtime = 0;
};

bool Within(const std::string& path, const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) {
    if (path.size() > d.size() && path.compare(0, d.size(), d) == 0 && path[d.size()] == '/') {
      return true;
    }
  }
  return false;
}

// Files that describe others, not files to offer.
bool IsDescriptionList(const std::string& name) {
  const std::string u = Upper(name);
  return u == "DESCRIPT.ION" || u == "FILES.BBS";
}

/// The files an area offers, in name order; false when the directory
/// cannot be read. A link is followed only when it ends on a file inside
/// one of the board's areas (canon: their real paths), so that a link
/// planted in an area never hands callers a file from elsewhere.
bool WalkArea(const std::string& dir, const std::vector<std::string>& canon,
              std::vector<Found>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || IsDescriptionList(name)) continue;
    const std::string full = dir + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char* real = realpath(full.c_str(), nullptr);
      const bool inside = real != nullptr && Within(real, canon);
      std::free(real);
      if (!inside || stat(full.c_str(), &st) != 0) {
        Note("not listed: " + full + " (a link to a file outside the board's areas)");
        continue;
      }
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      Note("not listed: " + full + " (control characters in its name)");
      continue;
    }
    out->push_back({name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)});
  }
  closedir(d);
  std::sort(out->begin(), out->end(), [](const Found& a, const Found& b) {
    const std::string ua = Upper(a.Disk), ub = Upper(b.Disk);
    return ua != ub ? ua < ub : a.Disk < b.Disk;
  });
  return true;
}

// ---- descriptions ----

/// A read-only file for the archive readers, by its Linux path exactly.
class DiskFile : public pelko::File {
 public:
  explicit DiskFile(int fd) : fd_(fd) {}
  ~DiskFile() override { close(fd_); }
  long Read(void* buf, size_t n, pelko::Error* err) override {
    for (;;) {
      const ssize_t k = read(fd_, buf, n);
      if (k >= 0) return static_cast<long>(k);
      if (errno == EINTR) continue;
      *err = pelko::ErrnoError(errno);
      return -1;
    }
  }
  bool Write(const void*, size_t, pelko::Error* err) override {
    *err = pelko::DosError(5);
    return false;
  }
  bool Seek(int64_t offset, pelko::Error* err) override {
    if (lseek(fd_, offset, SEEK_SET) >= 0) return true;
    *err = pelko::ErrnoError(errno);
    return false;
  }
  int64_t Tell() override { return lseek(fd_, 0, SEEK_CUR); }
  int64_t Size() override {
    struct stat st;
    return fstat(fd_, &st) == 0 ? st.st_size : -1;
  }
  bool Truncate(pelko::Error* err) override {
    *err = pelko::DosError(5);
    return false;
  }
  bool TryLock(int64_t, int64_t, bool, pelko::Error*) override { return true; }
  void Unlock() override {}

 private:
  int fd_;
};

std::vector<std::string> ArchiveDescription(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  DiskFile f(fd);
  return pelko::ReadFileIdDiz(f);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 0x1A) break;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool IsDateText(const std::string& s) {
  if (s.size() != 8 || s[2] != '-' || s[5] != '-') return false;
  for (int i : {0, 1, 3, 4, 6, 7}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

/// The descriptions a DESCRIPT.ION or files.bbs beside the files gives,
/// by upper-cased file name.
class SideDescriptions {
 public:
  explicit SideDescriptions(std::string dir) : dir_(std::move(dir)) {}

  std::vector<std::string> For(const std::string& disk) {
    if (!loaded_) Load();
    auto it = descript_.find(Upper(disk));
    if (it != descript_.end()) return it->second;
    it = files_bbs_.find(Upper(disk));
    if (it != files_bbs_.end()) return it->second;
    return {};
  }

 private:
  void Load() {
    loaded_ = true;
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr) return;
    std::string descript, files_bbs;
    while (struct dirent* e = readdir(d)) {
      const std::string u = Upper(e->d_name);
      if (u == "DESCRIPT.ION" && descript.empty()) descript = e->d_name;
      if (u == "FILES.BBS" && files_bbs.empty()) files_bbs = e->d_name;
    }
    closedir(d);
    if (!descript.empty()) LoadDescriptIon(ReadAll(fs::path(dir_) / descript));
    if (!files_bbs.empty()) LoadFilesBbs(ReadAll(fs::path(dir_) / files_bbs));
  }

  // 4DOS's list: a name (in quotes when it has blanks), a blank, the
  // description; "\n" inside it starts a new line, and a Ctrl-D ends the
  // text where 4DOS keeps its own data after it.
  void LoadDescriptIon(const std::string& text) {
    for (const std::string& line : SplitLines(text)) {
      std::string name, rest;
      if (!line.empty() && line[0] == '"') {
        const size_t q = line.find('"', 1);
        if (q == std::string::npos) continue;
        name = line.substr(1, q - 1);
        rest = line.substr(q + 1);
      } else {
        const size_t sp = line.find_first_of(" \t");
        if (sp == std::string::npos) continue;
        name = line.substr(0, sp);
        rest = line.substr(sp);
      }
      rest = rest.substr(0, rest.find('\x04'));
      std::string joined;
      for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
          joined += '\n';
          ++i;
        } else {
          joined += rest[i];
        }
      }
      std::vector<std::string> lines = pelko::DizLines(pelko::Trim(joined));
      if (!lines.empty()) descript_.emplace(Upper(name), lines);
    }
  }

  // files.bbs as the BBS packages write it: a name at the start of a line,
  // perhaps a size and a date, the description; lines that start with a
  // blank (and perhaps a '|' or '+') go on with the description above.
  void LoadFilesBbs(const std::string& text) {
    std::string current;
    std::string body;
    auto flush = [&] {
      if (!current.empty()) {
        std::vector<std::string> lines = pelko::DizLines(body);
        if (!lines.empty()) files_bbs_.emplace(current, lines);
      }
      current.clear();
      body.clear();
    };
    for (const std::string& line : SplitLines(text)) {
      if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
        flush();
        std::istringstream in(line);
        std::string name;
        in >> name;
        std::string rest = line.substr(std::min(line.size(), name.size()));
        // PCBoard's own layout: a size and a date before the text.
        std::istringstream cols(rest);
        std::string size, date;
        cols >> size >> date;
        if (!size.empty() && std::all_of(size.begin(), size.end(), ::isdigit) && IsDateText(date)) {
          rest = rest.substr(rest.find(date) + date.size());
        }
        current = Upper(name);
        body = pelko::Trim(rest) + "\n";
      } else if (!current.empty()) {
        std::string more = pelko::Trim(line);
        if (!more.empty() && (more[0] == '|' || more[0] == '+')) more = pelko::Trim(more.substr(1));
        body += more + "\n";
      }
    }
    flush();
  }

  std::string dir_;
  bool loaded_ = false;
  std::map<std::string, std::vector<std::string>> descript_, files_bbs_;
};

// ---- DIR lines ----

std::string SizeText(int64_t size) {
  char buf[32];
  // Seven columns, so the date stays where the new-files scan reads it: a
  // size that needs more is given in kilobytes, or megabytes.
  if (size <= 9999999) {
    std::snprintf(buf, sizeof buf, "%7lld", static_cast<long long>(size));
  } else if ((size + 1023) / 1024 <= 999999) {
    std::snprintf(buf, sizeof buf, "%6lldK", static_cast<long long>((size + 1023) / 1024));
  } else {
    std::snprintf(buf, sizeof buf, "%6lldM", static_cast<long long>((size + 1048575) / 1048576));
  }
  return buf;
}

std::string DateText(int64_t mtime) {
  const time_t t = static_cast<time_t>(mtime);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  return buf;
}

std::string Columns(int64_t size, int64_t mtime) {
  return "  " + SizeText(size) + "  " + DateText(mtime);
}

std::string DirEntry(const std::string& dos, int64_t size, int64_t mtime,
                     const std::vector<std::string>& text) {
  std::string name = dos;
  name.resize(12, ' ');
  std::string line = name + Columns(size, mtime);
  if (!text.empty()) line += "  " + text[0];
  line += "\r\n";
  for (size_t i = 1; i < text.size(); ++i) line += std::string(31, ' ') + "| " + text[i] + "\r\n";
  return line;
}

/// The name of a file line: a name in its first 13 columns and a date in
/// columns 24 to 31; empty for any other line.
std::string EntryName(const std::string& line) {
  if (line.empty() || line[0] == ' ' || line.size() < 31 || !IsDateText(line.substr(23, 8))) {
    return "";
  }
  return Upper(pelko::Trim(line.substr(0, 13)));
}

bool WriteFileAtomically(const fs::path& p, const std::string& bytes, pelko::Error* err) {
  const fs::path tmp = p.string() + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      *err = pelko::TextError("cannot write " + tmp.string());
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  if (ec) {
    *err = pelko::TextError("cannot write " + p.string() + ": " + ec.message());
    return false;
  }
  return true;
}

// ---- the scan cache ----

struct Area {
  std::string Dir;                      // the sysop's directory, absolute
  std::map<std::string, Cached> Files;  // by name on disk
};

std::string CacheText(const Area& a) {
  std::string s = "pelko-scan 1\n";
  for (const auto& [disk, c] : a.Files) {
    s += std::to_string(c.Size) + " " + std::to_string(c.Mtime) + " " + c.Dos + " " + disk + "\n";
  }
  return s;
}

void LoadCache(const fs::path& p, Area* a) {
  std::istringstream in(ReadAll(p));
  std::string line;
  std::getline(in, line);
  if (line != "pelko-scan 1") return;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Cached c;
    if (!(f >> c.Size >> c.Mtime >> c.Dos)) continue;
    const size_t at = line.find(' ', line.find(' ', line.find(' ') + 1) + 1);
    if (at == std::string::npos) continue;
    a->Files[line.substr(at + 1)] = c;
  }
}

bool MakeLink(const fs::path& links, const std::string& dos, const std::string& target,
              pelko::Error* err) {
  const fs::path link = links / dos;
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0) {
    *err = pelko::TextError("cannot link " + link.string() + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

std::string Absolute(const std::string& p) {
  std::error_code ec;
  std::string s = fs::absolute(p, ec).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string Canonical(const std::string& p) {
  char* real = realpath(p.c_str(), nullptr);
  std::string s = real != nullptr ? real : p;
  std::free(real);
  return s;
}

// Names no area file may take: what the upload directory holds (the door
// looks there after the links) and the door's temporary archives.
void ReserveBoardNames(const std::string& board, DosNames* taken) {
  taken->Reserve("PELKOTMP.ARC");
  taken->Reserve("PELKOTMP.ZIP");
  DIR* d = opendir((board + "/" + kUploadLink).c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) taken->Reserve(e->d_name);
  closedir(d);
}

std::string AreasText(const std::vector<Area>& areas) {
  std::string s = "pelko-areas 1\n";
  for (const Area& a : areas) s += a.Dir + "\n";
  return s;
}

}  // namespace

bool WriteDirectoryAreas(const BoardRoot& root, const AreaOptions& opt, ItemOverrides* items,
                         pelko::Error* err) {
  const std::string board = root.Disk;
  const std::string board_canon = Canonical(board);
  std::vector<Area> areas;
  std::set<std::string> seen_canon;
  auto add = [&](const std::string& given) {
    const std::string dir = Absolute(given);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      *err = pelko::TextError("no such directory: " + given);
      return false;
    }
    const std::string canon = Canonical(dir);
    if (canon == board_canon || Within(canon, {board_canon})) {
      *err = pelko::TextError(
          given + " lies in the board's own folder; file areas are the sysop's directories");
      return false;
    }
    if (std::any_of(dir.begin(), dir.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      *err = pelko::TextError(given + ": control characters in the directory's name");
      return false;
    }
    if (!seen_canon.insert(canon).second) {
      *err = pelko::TextError(given + " is named twice");
      return false;
    }
    areas.push_back({dir, {}});
    return true;
  };
  for (const std::string& a : opt.Areas) {
    if (!add(a)) return false;
  }
  const std::string uploads = opt.Uploads.empty() ? "" : Absolute(opt.Uploads);
  for (const std::string& r : opt.Roots) {
    std::vector<std::string> subs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Absolute(r), ec)) {
      const std::string name = e.path().filename().string();
      if (name.empty() || name[0] == '.' || !e.is_directory()) continue;
      const std::string canon = Canonical(e.path().string());
      // The board and the upload directory are not areas, wherever they lie.
      if (canon == board_canon || (!uploads.empty() && canon == Canonical(uploads))) continue;
      subs.push_back(e.path().string());
    }
    if (ec) {
      *err = pelko::TextError("cannot read " + r + ": " + ec.message());
      return false;
    }
    std::sort(subs.begin(), subs.end(),
              [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
    for (const std::string& s : subs) {
      if (!add(s)) return false;
    }
  }
  if (areas.empty()) {
    *err = pelko::TextError("no file areas: name them with --areas DIR... or --area-root ROOT");
    return false;
  }
  if (areas.size() > kMostAreas) {
    *err =
        pelko::TextError(std::to_string(areas.size()) + " file areas; the door numbers at most " +
                         std::to_string(kMostAreas) + " besides the upload directory");
    return false;
  }
  // The door writes into the upload directory; it must be none of the
  // directories it only reads.
  if (!uploads.empty() && seen_canon.count(Canonical(uploads)) != 0) {
    *err = pelko::TextError("the upload directory " + opt.Uploads +
                            " is a file area; the door writes there, and only reads the areas");
    return false;
  }
  std::error_code ec;
  for (const char* d : {kLinkDir, kDirsDir, kMainDir, kScanDir}) {
    fs::create_directories(fs::path(board) / d, ec);
    if (ec) {
      *err =
          pelko::TextError("cannot create " + (fs::path(board) / d).string() + ": " + ec.message());
      return false;
    }
  }
  // The upload directory: the board's own, or the sysop's, linked in.
  const fs::path up = fs::path(board) / kUploadLink;
  if (uploads.empty()) {
    fs::create_directories(up, ec);
  } else {
    fs::create_directories(uploads, ec);
    if (!ec) {
      if (symlink(uploads.c_str(), up.c_str()) != 0) {
        *err = pelko::TextError("cannot link " + up.string() + ": " + std::strerror(errno));
        return false;
      }
    }
  }
  if (ec) {
    *err = pelko::TextError("cannot create the upload directory: " + ec.message());
    return false;
  }

  std::vector<std::string> canon(seen_canon.begin(), seen_canon.end());
  DosNames taken;
  ReserveBoardNames(board, &taken);
  const fs::path links = fs::path(board) / kLinkDir;
  std::string list = "\r\n  File directories\r\n\r\n";
  for (size_t i = 0; i < areas.size(); ++i) {
    Area& a = areas[i];
    std::vector<Found> files;
    if (!WalkArea(a.Dir, canon, &files)) {
      *err = pelko::TextError("cannot read " + a.Dir + ": " + std::strerror(errno));
      return false;
    }
    const std::string title = fs::path(a.Dir).filename().string();
    std::string text = title + "\r\n" + std::string(title.size(), '-') + "\r\n";
    SideDescriptions side(a.Dir);
    for (const Found& f : files) {
      const std::string dos = taken.Take(f.Disk);
      if (dos.empty()) continue;
      if (Upper(f.Disk) != dos) Note(a.Dir + "/" + f.Disk + " is listed as " + dos);
      if (!MakeLink(links, dos, a.Dir + "/" + f.Disk, err)) return false;
      std::vector<std::string> desc = ArchiveDescription(a.Dir + "/" + f.Disk);
      if (desc.empty()) desc = side.For(f.Disk);
      text += DirEntry(dos, f.Size, f.Mtime, desc);
      a.Files[f.Disk] = {dos, f.Size, f.Mtime};
    }
    const std::string n = std::to_string(i + 1);
    if (!WriteFileAtomically(fs::path(board) / kDirsDir / ("DIR" + n), text, err)) return false;
    if (!WriteFileAtomically(fs::path(board) / kScanDir / ("AREA" + n), CacheText(a), err)) {
      return false;
    }
    char row[32];
    std::snprintf(row, sizeof row, "  %3zu  ", i + 1);
    list += row + title + "\r\n";
  }
  const std::string upload_n = std::to_string(areas.size() + 1);
  char row[32];
  std::snprintf(row, sizeof row, "  %3zu  ", areas.size() + 1);
  list += std::string(row) + "Uploads\r\n\r\n";
  if (!WriteFileAtomically(fs::path(board) / kDirsDir / ("DIR" + upload_n),
                           "Uploads\r\n-------\r\n", err) ||
      !WriteFileAtomically(fs::path(board) / kDirsDir / "DIR", list, err) ||
      !WriteFileAtomically(fs::path(board) / kMainDir / "CNAMES", "", err) ||
      !WriteFileAtomically(fs::path(board) / kMainDir / "FSEC", "", err) ||
      !WriteFileAtomically(fs::path(board) / kMainDir / "UPSEC", "", err) ||
      !WriteFileAtomically(fs::path(board) / kScanDir / "AREAS", AreasText(areas), err)) {
    return false;
  }

  ItemOverrides& it = *items;
  it[23] = "CNAMES";
  it[24] = "FSEC";
  it[34] = DoorDir(root, kUploadLink);
  it[35] = DoorDir(root, kDirsDir);
  it[38] = DoorDir(root, kDirsDir);
  // The door's work folder first, so that its temporary archive is the one
  // sent; then every area's files; then the uploads, which the upload DIR
  // lists.
  it[40] = DoorDir(root, "pelko/work") + " " + DoorDir(root, kLinkDir) + " " +
           DoorDir(root, kUploadLink);
  it[80] = "0";
  it[81] = upload_n;
  it[83] = " 0";
  return true;
}

bool RescanAreas(const std::string& board, pelko::Error* err) {
  const fs::path scan = fs::path(board) / kScanDir;
  const std::string areas_text = ReadAll(scan / "AREAS");
  std::istringstream in(areas_text);
  std::string line;
  std::getline(in, line);
  if (line != "pelko-areas 1") {
    *err = pelko::TextError(board + " is not a board made from directories (no " +
                            (scan / "AREAS").string() + ")");
    return false;
  }
  // One re-scan at a time: two would each add the other's new files.
  const int lock = open((scan / "LOCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    *err = pelko::TextError("cannot lock " + (scan / "LOCK").string());
    return false;
  }
  std::vector<Area> areas;
  while (std::getline(in, line)) {
    if (!line.empty()) areas.push_back({line, {}});
  }
  std::vector<std::string> canon;
  DosNames taken;
  ReserveBoardNames(board, &taken);
  for (size_t i = 0; i < areas.size(); ++i) {
    LoadCache(scan / ("AREA" + std::to_string(i + 1)), &areas[i]);
    canon.push_back(Canonical(areas[i].Dir));
    for (const auto& [disk, c] : areas[i].Files) taken.Reserve(c.Dos);
  }

  const fs::path links = fs::path(board) / kLinkDir;
  bool all_read = true;
  for (size_t i = 0; i < areas.size(); ++i) {
    Area& a = areas[i];
    const std::string n = std::to_string(i + 1);
    std::vector<Found> files;
    if (!WalkArea(a.Dir, canon, &files)) {
      // An unmounted disk or a renamed directory: its DIR file stays as
      // it was rather than losing every line and every description.
      Note("DIR" + n + ": cannot read " + a.Dir + " (" + std::strerror(errno) +
           "); its DIR file is left as it was");
      all_read = false;
      continue;
    }
    if (files.empty() && !a.Files.empty()) {
      // A mount point whose disk is not mounted looks just like this; the
      // descriptions of every file are not thrown away on a guess.
      Note("DIR" + n + ": " + a.Dir + " holds no files now; its DIR file is left as it was " +
           "(remove " + (scan / ("AREA" + n)).string() + " to let it be emptied)");
      all_read = false;
      continue;
    }
    std::set<std::string> gone;                   // DOS names
    std::map<std::string, const Found*> changed;  // by DOS name
    std::vector<const Found*> added;
    std::set<std::string> present;
    for (const Found& f : files) {
      present.insert(f.Disk);
      auto c = a.Files.find(f.Disk);
      if (c == a.Files.end()) {
        added.push_back(&f);
      } else if (c->second.Size != f.Size || c->second.Mtime != f.Mtime) {
        changed[c->second.Dos] = &f;
      }
    }
    for (const auto& [disk, c] : a.Files) {
      if (present.count(disk) == 0) gone.insert(c.Dos);
    }
    if (gone.empty() && changed.empty() && added.empty()) continue;

    const fs::path dir_file = fs::path(board) / kDirsDir / ("DIR" + n);
    std::error_code ec;
    const bool had_dir = fs::exists(dir_file, ec);
    const std::string old = ReadAll(dir_file);
    // Line by line, each with its own line end; a Ctrl-Z ends what the
    // door reads, and what follows it stays after the new lines.
    const size_t eof = old.find('\x1A');
    const std::string body = old.substr(0, eof);
    const std::string tail = eof == std::string::npos ? "" : old.substr(eof);
    std::string out;
    std::set<std::string> listed;
    bool dropping = false;
    for (size_t at = 0; at < body.size();) {
      size_t end = body.find('\n', at);
      end = end == std::string::npos ? body.size() : end + 1;
      std::string l = body.substr(at, end - at);
      at = end;
      std::string bare = l;
      while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
      const std::string name = EntryName(bare);
      if (!name.empty()) {
        dropping = gone.count(name) != 0;
        listed.insert(name);
        auto c = changed.find(name);
        // Only the size and the date are brought up to date; the name and
        // the description are the sysop's.
        if (!dropping && c != changed.end() && bare.size() >= 31 &&
            bare.compare(12, 2, "  ") == 0) {
          l.replace(12, 19, Columns(c->second->Size, c->second->Mtime));
        }
      } else if (bare.empty() || bare[0] != ' ') {
        dropping = false;
      }
      if (!dropping) out += l;
    }
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    if (!had_dir) {
      const std::string title = fs::path(a.Dir).filename().string();
      out = title + "\r\n" + std::string(title.size(), '-') + "\r\n";
    }

    for (const std::string& dos : gone) {
      unlink((links / dos).c_str());
      taken.Release(dos);
    }
    for (auto it = a.Files.begin(); it != a.Files.end();) {
      it = present.count(it->first) == 0 ? a.Files.erase(it) : std::next(it);
    }
    for (const auto& [dos, f] : changed) a.Files[f->Disk] = {dos, f->Size, f->Mtime};
    SideDescriptions side(a.Dir);
    for (const Found* f : added) {
      const std::string dos = taken.Take(f->Disk);
      if (dos.empty()) continue;
      if (Upper(f->Disk) != dos) Note(a.Dir + "/" + f->Disk + " is listed as " + dos);
      if (!MakeLink(links, dos, a.Dir + "/" + f->Disk, err)) return false;
      if (listed.count(dos) == 0) {
        std::vector<std::string> desc = ArchiveDescription(a.Dir + "/" + f->Disk);
        if (desc.empty()) desc = side.For(f->Disk);
        out += DirEntry(dos, f->Size, f->Mtime, desc);
      }
      a.Files[f->Disk] = {dos, f->Size, f->Mtime};
    }
    if (!WriteFileAtomically(dir_file, out + tail, err) ||
        !WriteFileAtomically(scan / ("AREA" + n), CacheText(a), err)) {
      return false;
    }
    std::printf("DIR%s %s: %zu added, %zu dropped, %zu changed\n", n.c_str(), a.Dir.c_str(),
                added.size(), gone.size(), changed.size());
  }
  close(lock);
  if (!all_read) {
    *err = pelko::TextError("some areas could not be read; their DIR files are unchanged");
    return false;
  }
  return true;
}

}  // namespace boardmaker
