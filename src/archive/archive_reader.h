// Which format an archive is, found once on the file opened once, and the
// member-by-member reader every format is read through (ARC, ZIP, LZH and
// whatever libarchive reads, 7z among them), so the submenu's list, read and
// copy commands treat them alike. ARC is read by the door's own decoders
// (arc_archive_reader.h); every other decoder is a library's. The archive is
// read through the door's File, never by path, and no member name ever
// reaches the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/pager.h"
#include "platform/file_system.h"

namespace pelko {

enum class ArchiveFormat { kArc, kZip, kLzh, kOther };

class TempZip;

/// One member as its archive describes it. A field the library gives no
/// value for is left unknown (-1, or an empty method) and shown blank.
struct ArchiveMember {
  std::string Name;     // as stored, path included
  std::string Method;   // as the format's own lister names it
  int64_t Length = -1;  // unpacked bytes
  int64_t Size = -1;    // packed bytes
  bool HasCrc = false;
  uint32_t Crc = 0;
  bool HasDosTime = false;
  uint16_t Date = 0;  // DOS date and time
  uint16_t Time = 0;
  bool Directory = false;
  bool Encrypted = false;
  bool Unpackable = true;  // false: the library has no decoder for its method
};

/// Result of reading a member's data.
enum class ArchiveData {
  kOk,           // bytes, or the member's clean end (n == 0)
  kEncrypted,    // cannot be read without a password; nothing was shown
  kDamaged,      // bad data, early end, CRC or size mismatch; see *why
  kUnsupported,  // a method the library cannot unpack; nothing was shown
};

/// What a reader asks of the program while it works. Unset, nothing stops.
struct ArchiveHooks {
  /// Runs the watchdog check and tells whether it has tripped.
  std::function<bool()> WatchdogTripped;
  /// Looks for the caller's abort keys.
  std::function<bool()> AbortKey;
  /// The watchdogs and the abort keys: true when a long job is to stop.
  std::function<bool()> Interrupted;
  /// The program's fatal stop, for an archive or temporary file that cannot
  /// be read or written. Does not return.
  std::function<void(const std::string& message)> Fatal;
};

/// What the verbose listing adds up over the members it lists.
struct ArchiveTotals {
  int Count = 0;
  int64_t Length = 0, Size = 0;
  bool LengthKnown = true, SizeKnown = true;
};

/// Where a member's decoded bytes go, a block at a time, paged by the
/// command's pager; clears pager.GoOn when the member is to end.
using ArchiveTextPut = std::function<void(const uint8_t* p, size_t n, Pager& pager)>;

class ArchiveReader {
 public:
  ArchiveHooks Hooks;

  virtual ~ArchiveReader() = default;
  virtual ArchiveFormat Format() const = 0;
  /// 4 for a 16-bit CRC, 8 for CRC-32.
  virtual int CrcDigits() const = 0;
  /// The next member (directories included). False at the end of the
  /// archive, or on an error with *why set (empty at a clean end).
  virtual bool Next(ArchiveMember* m, Error* why) = 0;
  /// Decoded bytes of the member Next gave last: *n bytes (0 at its end,
  /// after the CRC and length have been checked). The ARC decoders hand
  /// their bytes on as they go, through ReadMember only; ARC's Read says
  /// kUnsupported.
  virtual ArchiveData Read(uint8_t* buf, size_t cap, size_t* n, Error* why) = 0;
  /// True when an error in one member leaves the others readable.
  virtual bool CanGoOnAfterError() const = 0;
  /// Adds the member Next gave last to the temporary ZIP: a ZIP entry as
  /// it is stored (still compressed), any other member decoded when the
  /// ZIP is written and stored deflated. False (with *why) when it cannot.
  virtual bool CopyInto(TempZip& zip, const ArchiveMember& m, Error* why);
  /// The index of the member Next gave last.
  virtual int64_t Index() const = 0;

  /// True when the file holds nothing at all.
  virtual bool Empty() { return false; }
  /// True when the archive's end has been reached without error before
  /// Next has said so.
  virtual bool AtEnd() { return false; }
  /// True for a format whose names are only names: shown as stored and
  /// matched whole.
  virtual bool PlainNames() const { return false; }
  /// The format's own words for the error the last Next or ReadMember
  /// reported, lines shown as they are; empty when the door's message about
  /// *why fits. Taking them clears them.
  virtual std::vector<std::string> TakeOwnWords() { return {}; }
  /// A member's row and the totals line of the verbose listing.
  virtual std::string ListRow(const ArchiveMember& m) const;
  virtual std::string ListTotals(const ArchiveTotals& t) const;
  /// The member Next gave last, decoded, to put a block at a time until its
  /// end, an error, a tripped watchdog or pager.GoOn cleared. Blocks come from
  /// Read; between them the watchdogs and the abort keys have their turn.
  virtual ArchiveData ReadMember(const ArchiveTextPut& put, Pager& pager, Error* why);
  /// The format of the temporary archive a copy of members makes: ARC for
  /// ARC members, which are copied as stored; a ZIP for any other.
  virtual ArchiveFormat TempFormat() const { return ArchiveFormat::kZip; }
  /// ARC: every member `chosen` accepts (by name) into the temporary ARC
  /// open in temp, as stored, with `copying` told of each. Returns how many
  /// were copied whole; an error (own words) ends the copy.
  virtual int CopyChosen(File& temp, const std::string& tempName,
                         const std::function<bool(const std::string& name)>& chosen,
                         const std::function<void(const std::string& line)>& copying, Pager& pager,
                         Error* why);
};

/// A reader for the archive in file, or nullptr when no library reads it.
/// The file must outlive the reader; it is read from its start.
std::unique_ptr<ArchiveReader> OpenArchiveReader(File& file);

/// An archive's format and its reader.
struct DetectedArchive {
  ArchiveFormat Format = ArchiveFormat::kArc;
  std::unique_ptr<ArchiveReader> Reader;
};
/// The format of the archive in file: ARC when its first byte is the ARC
/// marker, else the first library that reads it; a file no library reads
/// (an empty one too) is taken for an ARC after all, whose reader says what
/// is wrong with it. For ARC the file is left at its start, and read from
/// there only once the reader is first used. name is the archive's name as
/// the caller gave it, for the ARC reader's messages.
DetectedArchive DetectArchive(File& file, const std::string& name);

/// A decoded member larger than this many times its packed size plus
/// kBombSlack is taken for a decompression bomb: deflate cannot reach it,
/// and no text or program a board carries comes near it.
constexpr int64_t kBombRatio = 1100;
constexpr int64_t kBombSlack = 1 << 20;

/// A member name for the caller's screen: control bytes become '?'.
std::string ShownMemberName(const std::string& name);
/// After the last '/' (or '\', as DOS archivers stored it).
std::string LastPathPart(const std::string& name);
/// A time_t as DOS date and time in local time (years before 1980 as 1980).
void DosTimeOf(int64_t t, uint16_t* date, uint16_t* time);

}  // namespace pelko
