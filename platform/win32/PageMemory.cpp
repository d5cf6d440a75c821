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

// VirtualFree refuses an address that is not the start of a reservation (ERROR_INVALID_ADDRESS).
bool PageRelease(void* block) {
  if (!block) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return false;
  }
  return ::VirtualFree(block, 0, MEM_RELEASE) != FALSE;
}

}  // namespace platform
