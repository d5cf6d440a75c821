// Zeroed, committed pages from the system, released by address alone.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstddef>

namespace platform {

// Null with the last error set (ERROR_NOT_ENOUGH_MEMORY) when the pages cannot be had.
void* PageAllocate(size_t bytes);
// Releases a block of PageAllocate; false with the last error set for an unknown address.
bool PageRelease(void* block);

}  // namespace platform
