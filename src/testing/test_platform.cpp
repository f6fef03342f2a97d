// Test doubles for the programs, disk and printer seams.
#include "testing/test_platform.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelko {

// Scripts what the code under test gets from its surroundings and records what it asks of them.
// Program runs take their results in order from a list, while disk calls go to an inner file
// system unless a fault is on record for the resolved path. File faults travel in two stages: the
// setters store them by path, and Open copies them into a wrapper round the file it returns, so
// they must be set before that open. Erase and Rename consult the record at the call itself.
bool TestPrograms::Run(const std::string& program, const std::vector<std::string>& args,
                       const ChildIo& io, int* exit_word, Error* err) {
  Calls.push_back({program, args, io});
  ProgramResult r;
  // Past the end of Script r keeps its defaults and next_ stays put, so results appended later are
  // still served.
  if (next_ < Script.size()) r = Script[next_++];
  if (r.Started && OnRun) OnRun(Calls.back());
  *exit_word = r.Started ? r.ExitWord : 0;
  *err = r.Started ? Error{} : DosError(r.DosError);
  return r.Started;
}

void TestPrograms::Exit(int code) {
  // Leaving by exception keeps the noreturn promise while destructors still run;
  // RemoteTestDoor::Fatal catches this type.
  throw TestExit{code};
}

std::string TestPrograms::GetEnv(const std::string& name) {
  auto it = Env.find(name);
  return it == Env.end() ? std::string() : it->second;
}

namespace {

// What a file of a faulty path does wrong.
struct FileFaults {
  int ReadErr = 0;
  int WriteErr = 0;
  int SeekErr = 0;
  int TruncateErr = 0;
  bool NoLock = false;
  int BusyLocks = 0;  // lock attempts that find another's lock in the way
  // A disk that fills: ShortWriteErr once this many more bytes are written.
  std::shared_ptr<int64_t> Room;
  int ShortWriteErr = 0;
  bool Any() const {
    // Room counts by being set, not by its value, so a disk with 0 bytes left is still a fault.
    return ReadErr || WriteErr || SeekErr || TruncateErr || NoLock || BusyLocks || Room;
  }
};

// Passes through to the real file, failing its calls as asked.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> inner, const FileFaults& faults)
      : inner_(std::move(inner)), f_(faults) {}
  long Read(void* buf, size_t n, Error* err) override {
    if (f_.ReadErr) {
      *err = DosError(f_.ReadErr);
      return -1;
    }
    return inner_->Read(buf, n, err);
  }
  bool Write(const void* buf, size_t n, Error* err) override {
    if (f_.WriteErr) {
      *err = DosError(f_.WriteErr);
      return false;
    }
    // With room 10, a first write of 6 leaves 4; a second write of 6 stores 4 bytes, sets the room
    // to 0 and fails. A write that fits exactly succeeds.
    if (f_.Room && static_cast<int64_t>(n) > *f_.Room) {
      // What fits is written, as a full disk takes it, then the error.
      const size_t part = static_cast<size_t>(*f_.Room);
      // If the real file refuses the part, its own error stands and the room is not used up.
      if (part > 0 && !inner_->Write(buf, part, err)) return false;
      *f_.Room = 0;
      *err = DosError(f_.ShortWriteErr);
      return false;
    }
    if (f_.Room) *f_.Room -= static_cast<int64_t>(n);
    return inner_->Write(buf, n, err);
  }
  bool Seek(int64_t offset, Error* err) override {
    if (f_.SeekErr) {
      *err = DosError(f_.SeekErr);
      return false;
    }
    return inner_->Seek(offset, err);
  }
  int64_t Tell() override { return inner_->Tell(); }
  int64_t Size() override { return inner_->Size(); }
  bool Truncate(Error* err) override {
    // The truncate error wins when both are set.
    if (f_.TruncateErr || f_.WriteErr) {
      *err = DosError(f_.TruncateErr ? f_.TruncateErr : f_.WriteErr);
      return false;
    }
    return inner_->Truncate(err);
  }
  bool TryLock(int64_t start, int64_t len, bool exclusive, Error* err) override {
    // Checked before the busy count, so a path with both faults reports success and uses up no
    // busy attempts.
    if (f_.NoLock) return true;
    if (busy_locks_ > 0) {
      --busy_locks_;
      *err = DosError(kDosLockViolation);
      return false;
    }
    return inner_->TryLock(start, len, exclusive, err);
  }
  void Unlock() override {
    // Matches TryLock, which took no lock on the real file in this case.
    if (!f_.NoLock) inner_->Unlock();
  }

 private:
  std::unique_ptr<File> inner_;
  FileFaults f_;
  // A count for each open file, so reopening the path starts it afresh. It is initialised from f_,
  // which must stay declared above it.
  int busy_locks_ = f_.BusyLocks;
};

}  // namespace

void FaultyFileSystem::FailOpen(const std::string& path, int err, int count) {
  Fault& f = faults_[Resolve(path)];
  f.OpenErr = err;
  f.OpenCount = count;
}

void FaultyFileSystem::FailRead(const std::string& path, int err) {
  faults_[Resolve(path)].ReadErr = err;
}

void FaultyFileSystem::FailWrite(const std::string& path, int err) {
  faults_[Resolve(path)].WriteErr = err;
}

void FaultyFileSystem::FailSeek(const std::string& path, int err) {
  faults_[Resolve(path)].SeekErr = err;
}

void FaultyFileSystem::FailTruncate(const std::string& path, int err) {
  faults_[Resolve(path)].TruncateErr = err;
}

void FaultyFileSystem::FailLock(const std::string& path) {
  faults_[Resolve(path)].NoLock = true;
}

void FaultyFileSystem::BusyLock(const std::string& path, int attempts) {
  faults_[Resolve(path)].BusyLocks = attempts;
}

void FaultyFileSystem::ShortWrite(const std::string& path, int64_t room, int err) {
  Fault& f = faults_[Resolve(path)];
  // The counter is shared by every file opened on the path from now on, so closing and reopening
  // does not give room back. Files opened earlier keep the counter they had.
  f.Room = std::make_shared<int64_t>(room);
  f.ShortWriteErr = err;
}

void FaultyFileSystem::FailErase(const std::string& path, int err) {
  faults_[Resolve(path)].EraseErr = err;
}

void FaultyFileSystem::FailRename(const std::string& from, int err) {
  faults_[Resolve(from)].RenameErr = err;
}

bool FaultyFileSystem::Erase(const std::string& path, Error* err) {
  // Uses find, so a mere query adds no record to the map.
  auto it = faults_.find(Resolve(path));
  if (it != faults_.end() && it->second.EraseErr != 0) {
    *err = DosError(it->second.EraseErr);
    return false;
  }
  return inner_->Erase(path, err);
}

bool FaultyFileSystem::Rename(const std::string& from, const std::string& to, Error* err) {
  // Only the source path is looked up; a fault on the target does not matter here.
  auto it = faults_.find(Resolve(from));
  if (it != faults_.end() && it->second.RenameErr != 0) {
    *err = DosError(it->second.RenameErr);
    return false;
  }
  return inner_->Rename(from, to, err);
}

void FaultyFileSystem::Clear() {
  // Also resets the attempt counts. Files already open keep their copied faults.
  faults_.clear();
}

int FaultyFileSystem::OpenAttempts(const std::string& path) {
  auto it = faults_.find(Resolve(path));
  return it == faults_.end() ? 0 : it->second.Attempts;
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenOp op, Error* err) {
  // Creates the record if there is none, so attempts are counted for paths without faults too.
  Fault& f = faults_[Resolve(path)];
  ++f.Attempts;
  if (f.OpenErr != 0 && f.OpenCount != 0) {
    // A count of 2 fails two opens and lets the third through; a negative count is never lowered.
    if (f.OpenCount > 0) --f.OpenCount;
    *err = DosError(f.OpenErr);
    return nullptr;
  }
  std::unique_ptr<File> file = inner_->Open(path, op, err);
  if (!file) return nullptr;
  // Filled by position: the order must match the fields of FileFaults, since swapped int values
  // would still compile.
  const FileFaults faults{f.ReadErr, f.WriteErr,  f.SeekErr, f.TruncateErr,
                          f.NoLock,  f.BusyLocks, f.Room,    f.ShortWriteErr};
  if (!faults.Any()) return file;
  return std::make_unique<FaultyFile>(std::move(file), faults);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pelko-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place. On failure Path stays empty, which the destructor
  // checks before removing anything.
  if (mkdtemp(tmpl.data())) Path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!Path.empty()) std::filesystem::remove_all(Path, ec);
}

std::string TempDir::At(const std::string& rel) const {
  return Path + "/" + rel;
}

void TempDir::Put(const std::string& rel, const std::string& bytes) const {
  std::filesystem::path p = At(rel);
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so a reader that follows sees the
  // bytes.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string TempDir::Get(const std::string& rel) const {
  std::ifstream in(At(rel), std::ios::binary);
  if (!in) return "(missing)";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int TestPrinter::Print(int port, const std::string& text) {
  if (Status != 0) return Status;
  Printed[port] += text;
  return 0;
}

}  // namespace pelko
