// What the display benchmarks share: the 1 MB text file they send, and the
// CPU time of cat sending the same file, the peer they are measured against.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

extern char** environ;

namespace bench {

/// Writes about 1 MB of copies of line, each ended by CR LF, at path.
inline void WriteMegabyte(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::binary);
  size_t written = 0;
  while (written < (1u << 20)) {
    out << line << "\r\n";
    written += line.size() + 2;
  }
}

/// Runs `cat path` with stdout on out_fd; returns the child's user + system
/// seconds.
inline double CatCpuSeconds(const std::string& path, int out_fd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
         ru.ru_stime.tv_usec / 1e6;
}

}  // namespace bench
