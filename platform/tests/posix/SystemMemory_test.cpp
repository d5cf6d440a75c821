// The allocator settings of SystemMemory: freed large blocks must leave the resident memory, which
// glibc's defaults do not ensure once a large block has been freed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/SystemMemory.h"
#include "testing/SanitizerBuild.h"

namespace {

// AddressSanitizer and ThreadSanitizer bring allocators of their own, without glibc's settings.
constexpr bool kSanitizerAllocator = vorel::testing::kAddressSanitizer || vorel::testing::kThreadSanitizer;

constexpr size_t kBlock = size_t{1} << 20;
constexpr int kBlocks = 48;
// Small enough to come from the heap, large enough not to come from a cache of freed small blocks.
constexpr size_t kPin = size_t{32} << 10;

// Called through volatile pointers, so that the compiler can neither drop a block that is only
// written and freed nor the writes.
void* (*volatile allocate)(size_t) = &std::malloc;
void (*volatile release)(void*) = &std::free;
void* (*volatile fill)(void*, int, size_t) = &std::memset;

long ResidentBytes() {
  long pages = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

// Touched large blocks between small ones that stay, so that freeing the large ones leaves holes
// inside a heap rather than room at its top; one large block freed first, which is what raises
// glibc's own mapping limit. The resident growth that remains once the large blocks are freed.
long ResidentLeftByFreedBlocks(void (*afterFree)()) {
  release(allocate(4 * kBlock));
  std::vector<void*> large;
  std::vector<void*> small;
  const long before = ResidentBytes();
  for (int i = 0; i < kBlocks; ++i) {
    large.push_back(allocate(kBlock));
    fill(large.back(), 1, kBlock);
    small.push_back(allocate(kPin));
  }
  for (void* block : large) release(block);
  if (afterFree != nullptr) afterFree();
  const long after = ResidentBytes();
  for (void* block : small) release(block);
  return after - before;
}

// A quarter of what was touched is the margin for the test's own pages.
constexpr long kMargin = static_cast<long>(kBlocks * kBlock / 4);

TEST(SystemMemory, BlocksMappedAloneLeaveResidentMemoryWhenFreed) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator has no such setting";
  ASSERT_TRUE(platform::MapLargeBlocksAlone(256 << 10));
  EXPECT_LT(ResidentLeftByFreedBlocks(nullptr), kMargin);
}

TEST(SystemMemory, FreeMemoryGoesBackFromInsideTheHeaps) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps what it frees";
  EXPECT_LT(ResidentLeftByFreedBlocks(&platform::ReturnFreeMemory), kMargin);
}

TEST(SystemMemory, PhysicalMemoryIsKnownAndHeapsCanBeLimited) {
  EXPECT_GT(platform::PhysicalMemoryBytes(), uint64_t{0});
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator has no such setting";
  EXPECT_TRUE(platform::LimitAllocatorHeaps(2));
}

}  // namespace
