// Win32: the machine's memory from GlobalMemoryStatusEx. The process heap serves every thread
// alone (its low-fragmentation front end is on by default): nothing to limit.
#include "platform/SystemMemory.h"

#include "platform/win32/WinSdk.h"

namespace platform {

uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<uint64_t>(status.ullTotalPhys);
}

bool LimitAllocatorHeaps(int /*heaps*/) { return false; }

// The process heap gives large blocks (above about 512 KB) their own virtual allocation anyway.
bool MapLargeBlocksAlone(size_t /*bytes*/) { return false; }

// The process heap decommits large free blocks by itself.
void ReturnFreeMemory() {}

}  // namespace platform
