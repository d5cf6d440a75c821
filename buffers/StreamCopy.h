// StreamCopy: the non-temporal block copy for whole frames and audio chunks.
#pragma once

#include <cstddef>

// Copies exactly `bytes` bytes from `src` to `dst` (non-overlapping) and writes nothing outside
// the destination; a count of 0 or less copies nothing. Blocks of 64 bytes bypass the caches,
// and the copy's stores are visible before it returns.
void StreamCopy(void* dst, const void* src, int bytes);

// StreamCopy for counts beyond the int range: the copy goes in pieces of at most 1 GiB.
void StreamCopyLarge(void* dst, const void* src, size_t bytes);
