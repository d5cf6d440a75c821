// POSIX: the machine's memory from sysconf and /proc/meminfo; the process's limit as its data
// segment limit (RLIMIT_DATA); the allocator's heaps with glibc's mallopt.
#include "platform/SystemMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

namespace {

// The value of a "Name:   N kB" line of a /proc file, in bytes; -1 when it has none.
int64_t ProcKilobytes(const char* file, const char* name) {
  FILE* in = std::fopen(file, "r");
  if (in == nullptr) return -1;
  char line[256];
  int64_t bytes = -1;
  const size_t length = std::char_traits<char>::length(name);
  while (bytes < 0 && std::fgets(line, sizeof line, in) != nullptr) {
    long long kilobytes = 0;
    if (std::char_traits<char>::compare(line, name, length) == 0 && line[length] == ':' &&
        std::sscanf(line + length + 1, "%lld", &kilobytes) == 1) {
      bytes = static_cast<int64_t>(kilobytes) * 1024;
    }
  }
  std::fclose(in);
  return bytes;
}

}  // namespace

// Linux's estimate of what can be allocated without swapping counts the caches it can drop,
// which free memory alone does not. The data segment limit counts what VmData shows.
uint64_t AvailableMemoryBytes() {
  int64_t available = ProcKilobytes("/proc/meminfo", "MemAvailable");
  if (available < 0) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    available = pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
  }
  struct rlimit limit {};
  const int64_t used = ProcKilobytes("/proc/self/status", "VmData");
  if (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && used >= 0) {
    const uint64_t room = limit.rlim_cur > static_cast<uint64_t>(used) ? limit.rlim_cur - static_cast<uint64_t>(used) : 0;
    return available > 0 ? std::min(static_cast<uint64_t>(available), room) : room;
  }
  return static_cast<uint64_t>(std::max<int64_t>(available, 0));
}

// The data segment limit (since Linux 4.7) counts private writable mappings, so that glibc's
// heaps, its large blocks and thread stacks all count, while the shared memory region, the code and
// the address space glibc only reserves for its heaps do not (the address space limit counts
// those and would end playback long before the memory is used). What is mapped already counts
// too (a sanitizer's shadow memory is terabytes of it), so the limit is set above that. A limit
// above the hard one is cut to it.
bool LimitProcessMemory(uint64_t bytes) {
  if (bytes == 0) return true;
  struct rlimit limit {};
  const int64_t used = ProcKilobytes("/proc/self/status", "VmData");
  if (::getrlimit(RLIMIT_DATA, &limit) != 0 || used < 0) return false;
  const rlim_t wanted = static_cast<rlim_t>(bytes + static_cast<uint64_t>(used));
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  return ::setrlimit(RLIMIT_DATA, &limit) == 0;
}

// glibc makes up to eight heaps ("arenas") per core, one for each thread that finds the others
// busy; other C libraries have no setting.
bool LimitAllocatorHeaps(int heaps) {
#if defined(__GLIBC__)
  return ::mallopt(M_ARENA_MAX, std::max(heaps, 1)) == 1;
#else
  (void)heaps;
  return false;
#endif
}

bool MapLargeBlocksAlone(size_t bytes) {
#if defined(__GLIBC__)
  constexpr size_t kMostThatGlibcTakes = size_t{32} << 20;
  return ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min(bytes, kMostThatGlibcTakes))) == 1;
#else
  (void)bytes;
  return false;
#endif
}

// malloc_trim also releases the free pages inside each heap, not only its top.
void ReturnFreeMemory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace platform
