// The caller file and its index. The index is a header and an open-addressed
// table of (hash, record number) slots, doubled when half full; a slot's
// hash only narrows the search, the record's own name decides.
#include "host/caller_base.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "common/mbf.h"
#include "host/record_fields.h"
#include "host/user_record.h"

namespace pelko {

namespace {

constexpr char kMagic[8] = {'P', 'E', 'L', 'K', 'O', 'I', 'X', '1'};
constexpr size_t kHeader = 16;  // magic, slot count, record count
constexpr size_t kSlot = 8;     // hash, record number
constexpr uint32_t kFirstSlots = 64;
constexpr size_t kNameWidth = 25;

// Offsets of the new record's numbers, which start at 0 (not blank).
constexpr size_t kSecurity = 119, kTimesOn = 121, kCounters = 145, kCountersEnd = 152;
constexpr size_t kExpert = 100, kLastConference = 111, kConferenceFlag = 112;
constexpr size_t kDownloadedToday = 169;

std::string Key(const std::string& name) {
  std::string k;
  for (char c : name.substr(0, kNameWidth)) {
    k += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}

// FNV-1a; 0 marks an empty slot.
uint32_t Hash(const std::string& key) {
  uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return h == 0 ? 1 : h;
}

bool ReadAt(File& f, int64_t off, void* buf, size_t n) {
  Error err;
  if (!f.Seek(off, &err)) return false;
  size_t got = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (got < n) {
    const long r = f.Read(p + got, n - got, &err);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAt(File& f, int64_t off, const void* buf, size_t n) {
  Error err;
  return f.Seek(off, &err) && f.Write(buf, n, &err);
}

struct Index {
  uint32_t Slots = 0;
  uint32_t Records = 0;
};

std::vector<uint8_t> EmptyTable(uint32_t slots, uint32_t records) {
  std::vector<uint8_t> t(kHeader + size_t{slots} * kSlot, 0);
  std::memcpy(t.data(), kMagic, sizeof kMagic);
  PutUint32(t.data(), 8, slots);
  PutUint32(t.data(), 12, records);
  return t;
}

void PutInTable(std::vector<uint8_t>& t, uint32_t slots, uint32_t hash, uint32_t record) {
  uint32_t at = hash & (slots - 1);
  while (GetUint32(t.data(), kHeader + size_t{at} * kSlot) != 0) at = (at + 1) & (slots - 1);
  PutUint32(t.data(), kHeader + size_t{at} * kSlot, hash);
  PutUint32(t.data(), kHeader + size_t{at} * kSlot + 4, record);
}

uint32_t SlotsFor(uint32_t records) {
  uint32_t slots = kFirstSlots;
  while (slots / 2 <= records) slots *= 2;
  return slots;
}

// The whole index written anew: after growth, or from the records when the
// index is missing or out of step.
bool WriteTable(File& index, const std::vector<uint8_t>& t) {
  Error err;
  return WriteAt(index, 0, t.data(), t.size()) && index.Truncate(&err);
}

bool Rebuild(File& users, File& index, uint32_t records, Index* ix) {
  const uint32_t slots = SlotsFor(records);
  std::vector<uint8_t> t = EmptyTable(slots, records);
  std::vector<uint8_t> rec(kUserRecordSize);
  for (uint32_t n = 1; n <= records; ++n) {
    if (!ReadAt(users, int64_t{n - 1} * kUserRecordSize, rec.data(), rec.size())) return false;
    PutInTable(t, slots, Hash(Key(GetText(rec.data(), 0, kNameWidth))), n);
  }
  ix->Slots = slots;
  ix->Records = records;
  return WriteTable(index, t);
}

bool Grow(File& index, Index* ix) {
  std::vector<uint8_t> old(size_t{ix->Slots} * kSlot);
  if (!ReadAt(index, kHeader, old.data(), old.size())) return false;
  const uint32_t slots = ix->Slots * 2;
  std::vector<uint8_t> t = EmptyTable(slots, ix->Records);
  for (uint32_t i = 0; i < ix->Slots; ++i) {
    const uint32_t hash = GetUint32(old.data(), size_t{i} * kSlot);
    if (hash != 0) PutInTable(t, slots, hash, GetUint32(old.data(), size_t{i} * kSlot + 4));
  }
  ix->Slots = slots;
  return WriteTable(index, t);
}

// Looks the key up; the record number, or 0 with *free_slot the first
// empty slot of its run.
bool Find(File& users, File& index, const Index& ix, const std::string& key, uint32_t hash,
          uint32_t* record, uint32_t* free_slot) {
  uint32_t at = hash & (ix.Slots - 1);
  uint8_t slot[kSlot];
  uint8_t name[kNameWidth];
  for (uint32_t tries = 0; tries < ix.Slots; ++tries, at = (at + 1) & (ix.Slots - 1)) {
    if (!ReadAt(index, kHeader + int64_t{at} * kSlot, slot, kSlot)) return false;
    const uint32_t h = GetUint32(slot, 0);
    if (h == 0) {
      *record = 0;
      *free_slot = at;
      return true;
    }
    const uint32_t n = GetUint32(slot, 4);
    if (h != hash || n < 1 || n > ix.Records) continue;
    if (!ReadAt(users, int64_t{n - 1} * kUserRecordSize, name, kNameWidth)) return false;
    if (Key(GetText(name, 0, kNameWidth)) == key) {
      *record = n;
      return true;
    }
  }
  return false;  // a full table: never written so
}

void NewRecord(uint8_t* r, const std::string& key) {
  std::memset(r, ' ', kUserRecordSize);
  PutText(r, 0, kNameWidth, key);
  std::memset(r + kSecurity, 0, 4);
  std::memset(r + kCounters, 0, kCountersEnd - kCounters);
  r[kExpert] = 'N';
  r[kLastConference] = '0';
  r[kConferenceFlag] = 'N';
  RealToMbfDouble(0, r + kDownloadedToday);
}

}  // namespace

std::string CallerIndexPath(const std::string& users_path) {
  const size_t slash = users_path.find_last_of("/\\:");
  const size_t dot = users_path.rfind('.');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot < base) return users_path + ".IDX";
  return users_path.substr(0, dot) + ".IDX";
}

int32_t FindOrAddCaller(FileSystem& fs, const std::string& users_path, const std::string& name,
                        bool* added, Error* err, const CallerFileLock& lock) {
  *added = false;
  const std::string key = Key(name);
  Error e;
  std::unique_ptr<File> users = fs.Open(users_path, OpenOp::kReadWrite, &e);
  if (!users) users = fs.Open(users_path, OpenOp::kAppendCreate, &e);
  if (users && users->Size() == 0) {
    // Made just now: reopened for writes in place.
    users = fs.Open(users_path, OpenOp::kReadWrite, &e);
  }
  if (!users) {
    *err = Error{e.Dos, "Could not open the caller file (" + users_path + "), error " +
                            std::to_string(e.Dos)};
    return 0;
  }
  const bool locked = lock ? lock(*users, &e) : users->TryLock(0, 0, true, &e);
  if (!locked) {
    *err = Error{e.Dos, "Could not lock the caller file (" + users_path + "), error " +
                            std::to_string(e.Dos)};
    return 0;
  }
  struct Unlock {
    File& f;
    ~Unlock() { f.Unlock(); }
  } unlock{*users};
  // Under the lock, so that two first calls cannot both make the index.
  const std::string index_path = CallerIndexPath(users_path);
  std::unique_ptr<File> index = fs.Open(index_path, OpenOp::kReadWrite, &e);
  if (!index) index = fs.Open(index_path, OpenOp::kCreate, &e);
  if (!index) {
    *err = Error{e.Dos, "Could not open the caller index (" + index_path + "), error " +
                            std::to_string(e.Dos)};
    return 0;
  }

  // Whole records only: a record cut short by a crash is written over.
  const int64_t size = users->Size();
  const auto records = static_cast<uint32_t>(size / kUserRecordSize);
  Index ix;
  uint8_t head[kHeader];
  if (index->Size() >= static_cast<int64_t>(kHeader) && ReadAt(*index, 0, head, kHeader) &&
      std::memcmp(head, kMagic, sizeof kMagic) == 0) {
    ix.Slots = GetUint32(head, 8);
    ix.Records = GetUint32(head, 12);
  }
  const bool sound = ix.Slots >= kFirstSlots && (ix.Slots & (ix.Slots - 1)) == 0 &&
                     ix.Records == records && ix.Slots / 2 > ix.Records &&
                     index->Size() == static_cast<int64_t>(kHeader + size_t{ix.Slots} * kSlot);
  const std::string failed = "Could not update the caller index (" + index_path + ")";
  if (!sound && !Rebuild(*users, *index, records, &ix)) {
    *err = TextError(failed);
    return 0;
  }
  const uint32_t hash = Hash(key);
  uint32_t found = 0, free_slot = 0;
  if (!Find(*users, *index, ix, key, hash, &found, &free_slot)) {
    *err = TextError(failed);
    return 0;
  }
  if (found != 0) return static_cast<int32_t>(found);

  uint8_t rec[kUserRecordSize];
  NewRecord(rec, key);
  const uint32_t number = records + 1;
  if (!WriteAt(*users, int64_t{records} * kUserRecordSize, rec, kUserRecordSize)) {
    *err = TextError("Could not add to the caller file (" + users_path + ")");
    return 0;
  }
  // The record first, then its slot, then the count: an index that stops
  // short of the records is rebuilt by the next call.
  uint8_t slot[kSlot];
  PutUint32(slot, 0, hash);
  PutUint32(slot, 4, number);
  uint8_t count[4];
  PutUint32(count, 0, number);
  ix.Records = number;
  if (!WriteAt(*index, kHeader + int64_t{free_slot} * kSlot, slot, kSlot) ||
      !WriteAt(*index, 12, count, 4) || (ix.Slots / 2 <= ix.Records && !Grow(*index, &ix))) {
    *err = TextError(failed);
    return 0;
  }
  *added = true;
  return static_cast<int32_t>(number);
}

}  // namespace pelko
