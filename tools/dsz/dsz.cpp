// pelko-dsz: a stand-in for DSZ on Linux, built on lrzsz. It takes the
// command tails the door's templates produce,
//
//   [port N] [speed N] [ha X] sz|sb [-g] [-k] FILE...     send
//   [port N] [speed N] [ha X] rz|rb [-g] -p DIR           receive a batch into DIR
//   [port N] [speed N] [ha X] rz|rb [-g] DIR/NAME         receive one file into DIR
//   [port N] [speed N] [ha X] rz -r DIR/NAME              resume a partial file
//
// runs the matching lrzsz program with its own standard input and output
// (the caller's line), and appends one result line per file to the file
// named by $DSZLOG, in DSZ's layout:
//
//   Z  46532  2400 bps  233 cps   0 errors     0 1024 /srv/bbs/up/NAME.ZIP
//
// lrzsz says nothing machine-readable about single files, so its progress
// messages are followed as they come, and received files are checked on
// disk. lrz runs in its most restricted mode: no absolute paths, no parent
// or sub-directories, no hidden files, no existing file touched. That mode
// also deletes a file that fails part-way; the part received is kept here
// (through a hidden hard link) so that the door can offer a resume.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Request {
  bool Send = false;
  bool Zmodem = true;
  bool Resume = false;
  std::vector<std::string> Files;  // send: the files; resume: the partial file
  std::string Directory;           // receive: where files go
};

// One file as lrzsz reports it.
struct FileRun {
  std::string Name;  // as lrzsz names it (receive: relative to the directory)
  std::string Path;  // send: the argument; receive: Directory + "/" + Name
  bool Started = false;
  bool Finished = false;  // another file followed, or the batch completed
  bool Skipped = false;
  bool Removed = false;
  long long Bytes = 0;
  long long Total = -1;
  int Errors = 0;
  Clock::time_point Begin, End;
  bool ExistedBefore = false;
  std::string Keep;  // hidden hard link holding a partial file's data
};

void Fail(const std::string& message) {
  std::fprintf(stderr, "pelko-dsz: %s\n", message.c_str());
  std::exit(2);
}

std::string BaseName(const std::string& path) {
  const size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string DirName(const std::string& path) {
  const size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  return p == 0 ? "/" : path.substr(0, p);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long FileSize(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Request ParseRequest(int argc, char** argv) {
  std::vector<std::string> w(argv + 1, argv + argc);
  size_t i = 0;
  // DSZ's own settings before the command; the line is already set up.
  while (i < w.size()) {
    const std::string k = Lower(w[i]);
    if (k == "port" || k == "speed" || k == "ha" || k == "handshake" || k == "pb") {
      i += 2;
    } else if (k == "restrict" || k == "d" || k == "z") {
      i += 1;
    } else {
      break;
    }
  }
  if (i >= w.size()) Fail("no command (sz, sb, rz or rb)");
  Request r;
  const std::string cmd = Lower(w[i++]);
  if (cmd == "sz" || cmd == "sb") {
    r.Send = true;
    r.Zmodem = cmd == "sz";
  } else if (cmd == "rz" || cmd == "rb") {
    r.Zmodem = cmd == "rz";
  } else {
    Fail("unknown command " + w[i - 1]);
  }
  for (; i < w.size(); ++i) {
    const std::string& a = w[i];
    if (a == "-g" || a == "-k") continue;  // YModem-G and 1K blocks: lrzsz's defaults here
    if (!r.Send && a == "-p") {
      if (++i >= w.size()) Fail("-p needs a directory");
      r.Directory = w[i];
      continue;
    }
    if (!r.Send && a == "-r") {
      if (++i >= w.size()) Fail("-r needs a file");
      r.Resume = true;
      r.Zmodem = true;
      r.Files.push_back(w[i]);
      continue;
    }
    if (!a.empty() && a[0] == '-') Fail("unknown option " + a);
    r.Files.push_back(a);
  }
  if (r.Send) {
    if (r.Files.empty()) Fail("nothing to send");
    return r;
  }
  if (r.Directory.empty()) {
    if (r.Files.size() != 1) Fail("receive needs -p DIR, -r FILE or one DIR/NAME");
    r.Directory = IsDirectory(r.Files[0]) ? r.Files[0] : DirName(r.Files[0]);
  }
  if (r.Directory.empty() || !IsDirectory(r.Directory)) Fail("no such directory: " + r.Directory);
  return r;
}

// Follows lrzsz's progress messages.
class Tracker {
 public:
  Tracker(const Request& r) : req_(r) {
    if (r.Send) {
      for (const std::string& f : r.Files) {
        FileRun run;
        run.Name = BaseName(f);
        run.Path = f;
        files_.push_back(run);
      }
    } else {
      for (const std::string& name : Listing(r.Directory)) before_.insert(name);
    }
  }

  void Line(const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t lead = line.find_first_not_of(' ');
    if (lead == std::string::npos) return;
    line.erase(0, lead);
    const Clock::time_point now = Clock::now();
    if (Starts(line, "Sending: ") || Starts(line, "Receiving: ")) {
      const std::string name = line.substr(line.find(": ") + 2);
      if (name.empty()) return;  // YModem's closing empty header
      Begin(name, now);
      return;
    }
    FileRun* cur = Current();
    if (line.find("skipped: ") != std::string::npos) {
      const std::string name = BaseName(line.substr(line.find("skipped: ") + 9));
      if (FileRun* f = Find(name)) f->Skipped = true;
      return;
    }
    if (line.size() > 9 && line.compare(line.size() - 9, 9, " removed.") == 0) {
      std::string name = line.substr(0, line.size() - 9);
      const size_t colon = name.find(": ");
      if (colon != std::string::npos) name.erase(0, colon + 2);  // "rz: NAME removed."
      if (FileRun* f = Find(BaseName(name))) f->Removed = true;
      return;
    }
    if (Starts(line, "Retry")) {
      if (cur) ++cur->Errors;
      return;
    }
    if (line.find("cannot open") != std::string::npos) {
      // lsz goes on with the next file, but ends saying the batch was
      // incomplete.
      open_failed_ = true;
      return;
    }
    if (Starts(line, "Transfer complete")) {
      complete_ = true;
      return;
    }
    if (cur && (Starts(line, "Bytes Sent:") || Starts(line, "Bytes received:"))) {
      long long n = 0, t = -1;
      const char* p = std::strchr(line.c_str(), ':') + 1;
      if (std::sscanf(p, " %lld/%lld", &n, &t) >= 1) {
        cur->Bytes = n;
        if (t >= 0) cur->Total = t;
      }
    }
    if (!req_.Send && cur) KeepPartial(*cur);
  }

  // Settles every file once lrzsz has ended; returns the exit code.
  int Finish(int child_status, const char* log_path, unsigned bps) {
    const Clock::time_point now = Clock::now();
    FileRun* cur = Current();
    if (cur) cur->End = now;
    if (cur && (complete_ || (open_failed_ && req_.Send && cur->Total >= 0 &&
                              cur->Bytes == cur->Total && child_status == 1))) {
      cur->Finished = true;
    }
    bool all_ok = true;
    std::string out;
    for (FileRun& f : files_) {
      if (!req_.Send) RestorePartial(f);
      long long bytes = f.Bytes;
      bool ok = f.Started && f.Finished && !f.Skipped && !f.Removed;
      if (!req_.Send) {
        const long long on_disk = FileSize(f.Path);
        // Only files this run created (or resumed) are reported, so that a
        // failure can never name a file that was on the board before.
        if (on_disk < 0 || (f.ExistedBefore && !req_.Resume) || f.Skipped) {
          all_ok = all_ok && f.Skipped;
          continue;
        }
        bytes = on_disk;
        if (f.Total >= 0 && on_disk != f.Total) ok = false;
      } else if (ok && f.Total >= 0) {
        bytes = f.Total;
      } else if (ok) {
        bytes = FileSize(f.Path);
      }
      if (!ok) all_ok = false;
      const double seconds = f.Started ? std::chrono::duration<double>(f.End - f.Begin).count() : 0;
      long long cps = seconds > 0.001 ? static_cast<long long>(bytes / seconds) : bytes;
      if (!ok) cps = 0;
      const char letter = ok ? (req_.Zmodem ? 'Z' : (req_.Send ? 'S' : 'R')) : 'E';
      // The path is the eleventh word of the line; one with blanks in it
      // would break the words up, so then the bare name stands there.
      std::string path = f.Path;
      if (path.find_first_of(" \t,;") != std::string::npos) path = BaseName(path);
      char buf[1024];
      std::snprintf(buf, sizeof buf, "%c %6lld %5u bps %4lld cps %3d errors %5d %4d %s\r\n", letter,
                    bytes < 0 ? 0 : bytes, bps ? bps : static_cast<unsigned>(cps * 10), cps,
                    f.Errors, 0, req_.Zmodem ? 1024 : 1024, path.c_str());
      out += buf;
    }
    if (req_.Send && files_.empty()) all_ok = false;
    if (log_path && *log_path) {
      const int fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ssize_t ignored = write(fd, out.data(), out.size());
        (void)ignored;
        close(fd);
      } else {
        std::fprintf(stderr, "pelko-dsz: cannot write %s: %s\n", log_path, std::strerror(errno));
      }
    }
    if (child_status != 0) return child_status;
    return all_ok ? 0 : 1;
  }

 private:
  static bool Starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

  static std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

  FileRun* Current() { return current_ < 0 ? nullptr : &files_[static_cast<size_t>(current_)]; }

  FileRun* Find(const std::string& name) {
    for (FileRun& f : files_) {
      if (f.Name == name || BaseName(f.Path) == name) return &f;
    }
    return nullptr;
  }

  void Begin(const std::string& name, Clock::time_point now) {
    if (FileRun* cur = Current()) {
      cur->Finished = true;
      cur->End = now;
    }
    if (req_.Send) {
      // Files go out in the order given; one lsz could not open is passed
      // over without a word.
      for (size_t k = static_cast<size_t>(current_ + 1); k < files_.size(); ++k) {
        if (files_[k].Name == BaseName(name)) {
          current_ = static_cast<int>(k);
          break;
        }
      }
    } else {
      FileRun run;
      run.Name = name;
      run.Path = req_.Directory + (req_.Directory.back() == '/' ? "" : "/") + name;
      run.ExistedBefore = before_.count(name) > 0;
      files_.push_back(run);
      current_ = static_cast<int>(files_.size() - 1);
    }
    if (FileRun* cur = Current()) {
      cur->Started = true;
      cur->Begin = now;
      if (!req_.Send) KeepPartial(*cur);
    }
  }

  void KeepPartial(FileRun& f) {
    if (!f.Keep.empty() || (f.ExistedBefore && !req_.Resume)) return;
    if (f.Name.find('/') != std::string::npos) return;
    const std::string keep =
        req_.Directory + "/.pelko-dsz-" + std::to_string(getpid()) + "-" + std::to_string(++keeps_);
    if (link(f.Path.c_str(), keep.c_str()) == 0) f.Keep = keep;
  }

  void RestorePartial(FileRun& f) {
    if (f.Keep.empty()) return;
    // link() never replaces a file that is there again.
    if (FileSize(f.Path) < 0) {
      if (link(f.Keep.c_str(), f.Path.c_str()) == 0) f.Removed = true;
    }
    unlink(f.Keep.c_str());
    f.Keep.clear();
  }

  const Request& req_;
  std::vector<FileRun> files_;
  std::set<std::string> before_;
  int current_ = -1;
  int keeps_ = 0;
  bool complete_ = false;
  bool open_failed_ = false;
};

unsigned LineRate(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return 0;
  static const std::map<speed_t, unsigned> rates = {
      {B300, 300},     {B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},
      {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
  const auto it = rates.find(cfgetospeed(&t));
  return it == rates.end() ? 0 : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  Request req = ParseRequest(argc, argv);

  // The door hands over its own paths already resolved; DSZLOG is read
  // from the environment as the door holds it and resolved the same way.
  std::unique_ptr<pelko::FileSystem> disk = pelko::MakePosixFileSystem();
  const char* log_env = std::getenv("DSZLOG");
  const std::string log_path = log_env && *log_env ? disk->Resolve(log_env) : "";

  std::vector<std::string> args;
  if (req.Send) {
    args = {req.Zmodem ? "sz" : "sb", "-vv", "-b"};
    if (!req.Zmodem) args.push_back("-k");
    for (const std::string& f : req.Files) args.push_back(f);
  } else {
    args = {req.Zmodem ? "rz" : "rb", "-vv", "-b", "-R", "-R"};
    if (req.Resume) args.push_back("-r");
  }
  const char* tool_dir = std::getenv("PELKO_LRZSZ_DIR");
  std::string program = args[0];
  if (tool_dir && *tool_dir) program = std::string(tool_dir) + "/" + program;

  Tracker tracker(req);
  int err_pipe[2];
  if (pipe(err_pipe) != 0) Fail("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (!req.Send && chdir(req.Directory.c_str()) != 0) _exit(126);
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execvp(program.c_str(), cargv.data());
    std::fprintf(stderr, "pelko-dsz: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
  }
  close(err_pipe[1]);

  // lrzsz's messages: passed on to our own standard error (the sysop's
  // console) and followed line by line.
  const bool echo = isatty(2);
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(err_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (echo) {
      ssize_t ignored = write(2, buf, static_cast<size_t>(n));
      (void)ignored;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\r' || c == '\n') {
        tracker.Line(pending);
        pending.clear();
      } else if (pending.size() < 4096) {
        pending += c;
      }
    }
  }
  if (!pending.empty()) tracker.Line(pending);
  close(err_pipe[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int code = 1;
  if (WIFEXITED(status)) code = WEXITSTATUS(status);
  if (!echo && code == 127) std::fprintf(stderr, "pelko-dsz: cannot run %s\n", program.c_str());
  return tracker.Finish(code, log_path.c_str(), LineRate(0));
}
