// POSIX: the machine's memory from sysconf; the allocator's heaps with glibc's mallopt.
#include "platform/SystemMemory.h"

#include <unistd.h>

#include <algorithm>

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
