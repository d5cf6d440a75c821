// Processor time of the bench's own process and of a service it started: user + system seconds,
// from getrusage for this process and from the kernel's process table for another one. Where
// the system offers neither in this form (Windows), every figure is negative and the bench leaves
// its processor rows out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace bench {

// User + system seconds of this process so far; -1 where not known.
inline double OwnCpuSeconds() {
#if defined(__linux__)
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#else
  return -1;
#endif
}

// User + system seconds of process `pid` so far (fields 14 and 15 of /proc/PID/stat, in clock
// ticks); -1 where not known.
inline double ProcessCpuSeconds(uint32_t pid) {
#if defined(__linux__)
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  char line[1024] = {};
  const size_t read = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[read] = '\0';
  // The command name in parentheses may hold spaces: the fields are counted after its end.
  const std::string text(line);
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // After ") ": state (3), then fields 4 to 13, then utime (14) and stime (15).
  if (std::sscanf(text.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) !=
      2) {
    return -1;
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : -1;
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace bench
