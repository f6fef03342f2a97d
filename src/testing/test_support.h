// Small helpers of the tests that use the real disk and real programs: a
// file's bytes, a file of random bytes, a name found without regard to
// case, a shell command, and a program started on a descriptor and waited
// for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pelko {

inline std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// What a caller types to end a ZModem transfer: ^X ten times, then as
/// many backspaces to wipe them from a terminal that shows them.
inline const std::string kCallerCancel = std::string(10, '\x18') + std::string(10, '\b');

/// Replaces p's bytes (the file is made when there is none).
inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

/// n bytes, the same for the same seed.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

/// A file of dir whose name matches without regard to case; empty if none.
inline std::filesystem::path FindNoCase(const std::filesystem::path& dir, const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string want = lower(name);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (lower(e.path().filename().string()) == want) return e.path();
  }
  return {};
}

/// Runs cmd with sh; whether it succeeded. out, if given, gets its output.
inline bool RunShell(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  if (out != nullptr) *out = s;
  return pclose(p) == 0;
}

/// Whether a program of that name is on the PATH.
inline bool HaveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HaveLrzsz() {
  return std::system("command -v sz >/dev/null 2>&1 && command -v rz >/dev/null 2>&1") == 0;
}

/// Starts argv (looked up on the PATH) in cwd (empty: here) with its
/// standard input and output on fd, its errors to /dev/null and env added
/// to its environment; its process.
inline pid_t SpawnOn(const std::vector<std::string>& argv, int fd,
                     const std::filesystem::path& cwd = {},
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

/// An exit status as a shell shows it: the exit code, or 128 and the signal.
inline int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Waits for the child to end; its exit code as a shell shows it.
inline int WaitChild(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitCode(status);
}

/// The child's wait status once it has ended, between() run between looks;
/// nothing if it is still running after seconds.
inline std::optional<int> WaitChildFor(pid_t pid, double seconds,
                                       const std::function<void()>& between) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    between();
  }
}

/// Ends the child at once and reaps it.
inline void KillChild(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace pelko
