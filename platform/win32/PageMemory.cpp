// Win32: zeroed pages from VirtualAlloc, released by address with VirtualFree.
#include "platform/PageMemory.h"

#include "platform/win32/WinSdk.h"

namespace platform {

// Committed pages of a fresh reservation are zero. The header promises ERROR_NOT_ENOUGH_MEMORY
// whenever pages cannot be had, whatever reason the system gives for a size it cannot serve.
void* PageAllocate(size_t bytes) {
  if (bytes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

// Only the start of a live block of PageAllocate is released: any other address, one released
// already among them, is ERROR_INVALID_ADDRESS.
bool PageRelease(void* block) {
  MEMORY_BASIC_INFORMATION region{};
  if (!block || ::VirtualQuery(block, &region, sizeof(region)) != sizeof(region) ||
      region.AllocationBase != block || region.Type != MEM_PRIVATE) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return false;
  }
  return ::VirtualFree(block, 0, MEM_RELEASE) != FALSE;
}

}  // namespace platform
