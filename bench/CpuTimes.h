// Processor time of the bench's own process: user + system seconds from getrusage (a service's
// comes from host::ProcessCpuSeconds). Where the system has no getrusage (Windows), the figure is
// negative and the bench leaves its processor rows out.
#pragma once

#if defined(__linux__)
#include <sys/resource.h>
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

}  // namespace bench
