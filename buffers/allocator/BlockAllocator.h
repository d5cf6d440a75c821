// The external block allocator: allocate and release tagged blocks, plus live counts per tag.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstdint>

namespace blockalloc {

// Tags of the frame-buffering classes.
constexpr uint32_t TAG_RING_OBJECT = 103;    // storage of a ring object
constexpr uint32_t TAG_PIXEL_BUFFERS = 104;  // pixel buffer objects and their arrays
constexpr uint32_t TAG_PIXEL_MEMORY = 105;   // the pixel memory of one buffer

// Every block starts on a multiple of this many bytes.
constexpr uint32_t BLOCK_ALIGNMENT = 64;

// Gives a block of at least size bytes, aligned to BLOCK_ALIGNMENT.
// Returns null with ERROR_NOT_ENOUGH_MEMORY in the last error when the block is refused.
[[nodiscard]] void* Allocate(uint32_t size, uint32_t tag, uint32_t isArray, const char* module,
                             uint32_t line);

// Gives a block back; it must carry the tag and array flag it was allocated with. Null is ignored.
void Release(void* block, uint32_t tag, uint32_t isArray, const char* module, uint32_t line);

// Blocks and bytes that are allocated and not yet released under one tag.
struct TagCounts {
  uint64_t blocks = 0;
  uint64_t bytes = 0;
};
TagCounts LiveCounts(uint32_t tag);

// Releases whose tag or array flag differed from the block's allocation (a caller fault).
uint64_t MismatchedReleases();

}  // namespace blockalloc
