// The machine's memory as the system reports it, and how the process's allocator uses it.
// Portable: no operating-system header may be included here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Bytes of physical memory installed; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

// Bytes the process can still take: the memory the system can give without swapping (Linux's
// MemAvailable, Windows' available physical memory), and no more than the room left under the
// process's memory limit (LimitProcessMemory) when one is set; 0 when the system does not say.
uint64_t AvailableMemoryBytes();

// Limits the memory of the process (its private memory: heaps, private mappings and thread
// stacks, not its code or shared memory) to `bytes` beyond what it has when the limit is set, so
// that an allocation beyond it fails rather than pushing the machine into swap; the process's
// threads and the children it starts later share or inherit it. 0 sets none. False when the
// system refuses the limit (none is then set).
bool LimitProcessMemory(uint64_t bytes);

// Keeps the memory allocator to at most `heaps` heaps for all threads together (at least 1). An
// allocator that gives every busy thread a heap of its own keeps the freed memory of each apart,
// so a process with many short-lived allocating threads (frame-threaded decoders) holds far more
// than it uses. Call it before the threads start; false where the allocator has no such setting.
bool LimitAllocatorHeaps(int heaps);

// Gives every block of at least `bytes` a mapping of its own, returned to the system as soon as
// the block is freed, instead of room in a heap, where freed room stays resident. Without it
// glibc raises this limit to the largest block freed so far (up to 32 MB), after which decoded
// pictures and buffers are carved out of heaps and their freed space lingers. False where the
// allocator has no such setting.
bool MapLargeBlocksAlone(size_t bytes);

// Gives the memory that the allocator holds free, in every heap, back to the system, so that it
// no longer counts as the process's resident memory; for after a large structure was freed.
void ReturnFreeMemory();

}  // namespace platform
