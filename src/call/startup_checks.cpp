// The checks and the record around start-up.
#include "call/startup_checks.h"

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "core/door.h"
#include "core/fatal.h"
#include "services/caller_log.h"

namespace pelko {

namespace {

constexpr size_t kLogWidth = 62;
constexpr char kLogIndent[] = "      ";

// No terminal at all counts the same as one that is not interactive; either way fatal stops and
// usage text go to the error stream, if the host supplies one.
bool Headless(const Door& d) {
  return d.Sys.Term == nullptr || !d.Sys.Term->Interactive();
}

// Splits at line feeds and drops carriage returns. The result is never empty, which RecordFatal
// relies on when it changes the first line: "a\nb" gives two lines, "a\n" gives one, and an empty
// text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty() || out.empty()) out.push_back(line);
  return out;
}

std::string UsersFilePath(const Door& d) {
  return d.Board.MainDir + d.Board.UsersName;
}

// The host's files whose stops carry no detail of their own, and where each
// was looked for; PCBOARD.SYS, USERS and USERS.SYS give theirs where they
// fail.
std::string HostFileDetail(Door& d, const std::string& message) {
  struct Named {
    const char* Message;
    std::string Path;
  };
  const Named named[] = {
      {"Could not access file (pcboard.dat)", d.Config.BoardFilePath},
      {"Could not access file (cnames)", d.Board.MainDir + d.Board.CnamesName},
  };
  // The whole message must match, so rewording either stop's text where it is raised silently
  // loses its detail here.
  for (const Named& n : named) {
    if (message == n.Message) return OpenFault(d, n.Path);
  }
  return std::string();
}

// The stop's lines in the caller log, each cut to the log's width.
void LogFatal(Door& d, const std::vector<std::string>& lines) {
  // A stop can come before the configuration has named the log; then there is nowhere to write and
  // the lines are left out.
  if (d.Board.CallerLogName.empty() || d.Sys.Files == nullptr) return;
  Error err;
  auto f = d.Sys.Files->Open(CallerLogPath(d), OpenOp::kAppend, &err);
  if (!f) return;
  std::string block;
  for (const std::string& line : lines) {
    // Broken at a blank where one falls in the width, else cut.
    constexpr size_t kText = kLogWidth - (sizeof kLogIndent - 1);
    std::string rest = line;
    // The text width is 62 less the 6 of the indent, so 56. A 60-character line whose last blank
    // within reach is at position 50 becomes pieces of 50 and 9, the blank itself dropped. A blank
    // at position 56 still counts, since the 56 characters before it just fit. The test at the end
    // lets an empty line produce one blank row.
    do {
      size_t take = std::min(rest.size(), kText);
      size_t skip = 0;
      if (rest.size() > kText) {
        const size_t blank = rest.rfind(' ', kText);
        if (blank != std::string::npos && blank > 0) {
          take = blank;
          skip = 1;
        }
      }
      std::string piece = kLogIndent + rest.substr(0, take);
      rest = rest.substr(take + skip);
      // Each row is padded with blanks to the full 62 columns, so every record has the same length
      // in the file.
      piece.resize(kLogWidth, ' ');
      block += piece + "\r\n";
    } while (!rest.empty());
  }
  // A stop does not wait on another program's lock: the lines are left out
  // rather than mixed into that program's; and they go in whole or not at all.
  const int64_t end = f->Size();
  if (!f->TryLock(end, 0, true, &err)) return;
  // After a failed write the file is cut back to the size taken before it, so no partial block
  // stays in the log. A negative size means the old end is unknown, and nothing is cut.
  if (!f->Write(block.data(), block.size(), &err) && end >= 0 && f->Seek(end, &err)) {
    f->Truncate(&err);
  }
  f->Unlock();
}

// A detail given by the caller wins over the one looked up from the message. The error stream gets
// its text before the log is tried, so a log that cannot be opened or locked does not hold it
// back.
void RecordFatal(Door& d, const RunHost& host, const std::string& message,
                 const std::string& given) {
  std::vector<std::string> lines = SplitLines(message);
  lines[0] = "ERROR: " + lines[0];
  const std::string detail = given.empty() ? HostFileDetail(d, message) : given;
  if (!detail.empty()) lines.push_back(detail);
  if (Headless(d) && host.ErrorOut) {
    std::string text;
    for (const std::string& line : lines) text += "pelko: " + line + "\n";
    host.ErrorOut(text);
  }
  LogFatal(d, lines);
}

// True when path opens for writing; the file is left as it was.
bool FileWritable(Door& d, const std::string& path, OpenOp op, Error* err) {
  return d.Sys.Files->Open(path, op, err) != nullptr;
}

// True when a file can be made in dir: a hidden one, erased at once.
bool DirectoryWritable(Door& d, const std::string& dir, Error* err) {
  // Tested first so that a missing directory is reported as such, with DOS error 3, path not
  // found.
  if (!d.Sys.Files->DirectoryExists(dir)) {
    *err = DosError(3);
    return false;
  }
  std::string probe = dir;
  if (!probe.empty() && probe.back() != '\\' && probe.back() != '/') probe += '/';
  // The node number keeps nodes that probe a shared directory at the same time from using one
  // name: node 2 in /bbs/up tries /bbs/up/.pelko-write-check-2. Without a number, 0 is used.
  probe += ".pelko-write-check-" + (d.Board.NodeNumber.empty() ? "0" : d.Board.NodeNumber);
  if (!d.Sys.Files->Open(probe, OpenOp::kCreate, err)) return false;
  Error ignored;
  d.Sys.Files->Erase(probe, &ignored);
  return true;
}

// A log name without a directory part lies in the current directory, so "." is probed instead of
// an empty path.
std::string LogDirectory(const std::string& log) {
  const std::string dir = DirectoryPart(log);
  return dir.empty() ? std::string(".") : dir;
}

constexpr char kWriteBack[] = "; the door writes it at the end of the call";

// A slash, backslash or drive colon makes it a path; a bare name is left for FindProgram to look
// up on PATH.
bool HasPathPart(const std::string& program) {
  return program.find_first_of("/\\:") != std::string::npos;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Does nothing when the host supplies no program lookup. A configured path is resolved through the
// file layer first, while a bare name is passed on as it stands.
void CheckDriver(Door& d, const RunHost& host) {
  if (!host.FindProgram) return;
  const std::string& program = d.Config.DszProgram;
  const std::string run = HasPathPart(program) ? d.Sys.Files->Resolve(program) : program;
  if (host.FindProgram(run).empty()) {
    const std::string where = HasPathPart(program) ? FileFault(d, program, "") : program + ": ";
    FatalStop(d, "Could not access file (" + program + ")",
              where + "not found, or not executable (line 7 of the configuration file)");
  }
  // Only the last path part counts, in either case: /opt/pelko-dsz goes on to the tool checks, and
  // another driver ends here.
  if (UpperCase(BaseName(run)) != "PELKO-DSZ") return;
  // pelko-dsz runs lrzsz: from PELKO_LRZSZ_DIR when it is set, else from PATH.
  const std::string dir = d.Sys.Progs->GetEnv("PELKO_LRZSZ_DIR");
  for (const char* name : {"sz", "rz", "sb", "rb"}) {
    const std::string tool = dir.empty() ? std::string(name) : dir + "/" + name;
    if (host.FindProgram(tool).empty()) {
      FatalStop(d, std::string("Could not access file (") + name + ")",
                tool + ": not found, or not executable; pelko-dsz runs it " +
                    (dir.empty() ? "from PATH (install lrzsz, or set PELKO_LRZSZ_DIR)"
                                 : "from PELKO_LRZSZ_DIR"));
    }
  }
}

}  // namespace

// The callback holds its own copy of host but only a reference to d, so the Door must stay in
// place for as long as the callback can be called.
void InstallFatalRecord(Door& d, const RunHost& host) {
  d.FatalRecord = [&d, host](const std::string& message, const std::string& detail) {
    RecordFatal(d, host, message, detail);
  };
}

void TellUsage(Door& d, const RunHost& host, const std::string& usage) {
  if (Headless(d) && host.ErrorOut) host.ErrorOut(usage);
}

// The endpoint is the setting's value or else the default device, numbered one below the port. It
// is left out when the reason already begins with it. Port 2 with no setting and no reason gives
// "Error opening COM2: /dev/ttyS1: cannot be opened (PELKO_COM2 is not set)".
std::string ComPortFault(Door& d, int port, const std::string& reason) {
  const std::string setting = "PELKO_COM" + IntToStr(port, 0);
  const std::string named = d.Sys.Progs ? d.Sys.Progs->GetEnv(setting) : std::string();
  const std::string endpoint = named.empty() ? "/dev/ttyS" + IntToStr(port - 1, 0) : named;
  std::string text = "Error opening COM" + IntToStr(port, 0) + ": ";
  if (reason.rfind(endpoint, 0) != 0) text += endpoint + ": ";
  text += reason.empty() ? std::string("cannot be opened") : reason;
  text += named.empty() ? " (" + setting + " is not set)" : " (" + setting + "=" + named + ")";
  return text;
}

// Checks run in a fixed order and the first failure ends the run, so one stop names one problem.
// StartUp must have filled in the board, user and conference data beforehand.
void CheckWriteBack(Door& d, const RunHost& host) {
  Error err;
  const std::string& sys = d.Config.ExchangeFilePath;
  if (!FileWritable(d, sys, OpenOp::kReadWrite, &err)) {
    FatalStop(d, "Could not access file (pcboard.sys)", FileFault(d, sys, err.Text) + kWriteBack);
  }
  // A non-empty SysPath means the user record is tied to that file, so it is tested in place of
  // USERS and named in the stop.
  const bool from_sys = !d.User.SysPath.empty();
  const std::string users = from_sys ? d.User.SysPath : UsersFilePath(d);
  if (!FileWritable(d, users, OpenOp::kReadWrite, &err)) {
    FatalStop(d, from_sys ? "Could not access file (users.sys)" : "Could not access file (users)",
              FileFault(d, users, err.Text) + kWriteBack);
  }
  const std::string log = CallerLogPath(d);
  // A missing log is not created here; instead its directory must allow a new file. An existing
  // log is opened for appending, which leaves its contents alone.
  const bool log_ok = d.Sys.Files->FileExists(log) ? FileWritable(d, log, OpenOp::kAppend, &err)
                                                   : DirectoryWritable(d, LogDirectory(log), &err);
  if (!log_ok) {
    FatalStop(d, "Could not access file " + log,
              FileFault(d, log, err.Text) + "; the door logs the call there");
  }
  std::vector<std::string> uploads = {d.Board.UploadDir};
  // The conference's directory is added only when it differs from the board's, so the same one is
  // not probed twice.
  if (!d.Conf.ConfUploadDir.empty() && d.Conf.ConfUploadDir != d.Board.UploadDir) {
    uploads.push_back(d.Conf.ConfUploadDir);
  }
  for (const std::string& dir : uploads) {
    if (dir.empty()) continue;
    if (!DirectoryWritable(d, dir, &err)) {
      FatalStop(d, "Could not access upload directory (" + dir + ")",
                FileFault(d, dir, err.Text) + "; uploads are received there");
    }
  }
  // A local call skips the driver check, so it can run without the protocol programs installed.
  if (!d.Exchange.LocalMode) CheckDriver(d, host);
}

}  // namespace pelko
