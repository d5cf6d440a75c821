// StreamCopy: the non-temporal block copy for whole frames and audio chunks.
#pragma once

// Copies exactly `bytes` bytes from `src` to `dst` (non-overlapping) and writes nothing outside
// the destination; a count of 0 or less copies nothing. Blocks of 64 bytes bypass the caches,
// and the copy's stores are visible before it returns.
void StreamCopy(void* dst, const void* src, int bytes);
