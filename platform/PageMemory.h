// Zeroed, committed pages from the system, released by address alone.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstddef>

namespace platform {

// Null with the last error set (ERROR_NOT_ENOUGH_MEMORY) when the pages cannot be had,
// ERROR_INVALID_PARAMETER for 0 bytes.
void* PageAllocate(size_t bytes);
// Releases a block of PageAllocate; false with ERROR_INVALID_ADDRESS for an address that is
// not the start of a live block (a second release included).
bool PageRelease(void* block);

}  // namespace platform
