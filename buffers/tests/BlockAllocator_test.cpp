/*
 * Tests the block allocator directly, for alignment, refusals, counts under threads and mismatched
 * releases, and then through the ring and pixel buffer classes that draw their storage from it.
 * Live counts per tag are the main evidence: each step compares them with what should be allocated
 * at that moment.
 */
#include "buffers/allocator/BlockAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "buffers/AvRingBuffer.h"
#include "buffers/PixelRingBuffer.h"
#include "buffers/RingBuffer.h"
#include "buffers/tests/AllocatorBalance.h"
#include "platform/LastError.h"

namespace {

using BlockAllocatorTest = buffers::tests::AllocatorBalanceTest;

// Not among the fixture's kTags, so TearDown does not notice blocks left under it. Tests that use
// this tag have to check its counts themselves.
constexpr uint32_t kTestTag = 9001;

TEST_F(BlockAllocatorTest, BlocksAreAlignedWritableAndCountedPerTag) {
  // Includes both sides of the 64-byte alignment. Size 0 still gives a real block, because the
  // header is allocated anyway, and it counts as one block of 0 bytes.
  const uint32_t sizes[] = {0, 1, 2, 63, 64, 65, 4096, 1u << 20};
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    void* block = blockalloc::Allocate(size, kTestTag, 0, nullptr, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % blockalloc::BLOCK_ALIGNMENT, 0u);
    std::memset(block, 0xA5, size);  // the whole block is ours (the sanitizer build checks the bounds)
    EXPECT_EQ(Live(kTestTag).blocks, 1u);
    EXPECT_EQ(Live(kTestTag).bytes, size);
    blockalloc::Release(block, kTestTag, 0, nullptr, 0);
    EXPECT_EQ(Live(kTestTag).blocks, 0u);
    EXPECT_EQ(Live(kTestTag).bytes, 0u);
  }
}

TEST_F(BlockAllocatorTest, OversizedRequestsAreRefusedWithNotEnoughMemory) {
  // 0x80000000 is the smallest refused size, one more than the limit of 0x7FFFFFFF.
  const uint32_t sizes[] = {0xFFFFFFFFu, 0x80000000u};
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    // Cleared first so that the code read below can only come from this request.
    SetLastError(0);
    EXPECT_EQ(blockalloc::Allocate(size, kTestTag, 1, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(Live(kTestTag).blocks, 0u);
  }
  blockalloc::Release(nullptr, kTestTag, 0, nullptr, 0);  // ignored
}

TEST_F(BlockAllocatorTest, CountsStayExactUnderConcurrentUse) {
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> blocks;
      for (uint32_t i = 0; i < 500; ++i) {
        // Threads 0 and 2 share one tag and threads 1 and 3 the next, so they contend for the same
        // counters. Each thread releases 167 of its 500 blocks at once (i = 0, 3, ... 498) and the
        // other 333 at the end.
        blocks.push_back(blockalloc::Allocate(i % 97, kTestTag + t % 2, 0, nullptr, 0));
        if (i % 3 == 0) {
          blockalloc::Release(blocks.back(), kTestTag + t % 2, 0, nullptr, 0);
          blocks.pop_back();
        }
      }
      for (void* block : blocks) blockalloc::Release(block, kTestTag + t % 2, 0, nullptr, 0);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Live(kTestTag).blocks, 0u);
  EXPECT_EQ(Live(kTestTag + 1).blocks, 0u);
  EXPECT_EQ(Live(kTestTag).bytes + Live(kTestTag + 1).bytes, 0u);
}

// A plain TEST, because the fixture's TearDown fails when the mismatch count has risen, which is
// what happens here on purpose.
TEST(BlockAllocatorMismatch, ReleaseWithAnotherTagOrArrayFlagIsCounted) {
  const uint64_t before = blockalloc::MismatchedReleases();
  void* block = blockalloc::Allocate(16, kTestTag, 1, nullptr, 0);
  blockalloc::Release(block, kTestTag, 0, nullptr, 0);
  EXPECT_EQ(blockalloc::MismatchedReleases(), before + 1);
  EXPECT_EQ(blockalloc::LiveCounts(kTestTag).blocks, 0u) << "counted against the tag it was made with";
}

// Ring objects deleted through the base's virtual destructor give their storage back (tag 103).
TEST_F(BlockAllocatorTest, RingObjectsTakeTheirStorageFromTheAllocator) {
  std::vector<std::unique_ptr<CRingBuffer>> rings;
  rings.emplace_back(new CRingBuffer());
  rings.emplace_back(new CPixelRingBuffer());
  rings.emplace_back(new AvRingBuffer());
  EXPECT_EQ(Live(blockalloc::TAG_RING_OBJECT).blocks, 3u);
  EXPECT_GE(Live(blockalloc::TAG_RING_OBJECT).bytes, 3 * sizeof(CRingBuffer));
  // Gives one ring pixel buffers as well, so that clearing the vector must release those along
  // with the ring objects; TearDown checks their tags.
  ASSERT_EQ(static_cast<CPixelRingBuffer*>(rings[2].get())->CreateBuffers(32, PBF_HEAP, 2), S_OK);
  rings.clear();
  EXPECT_EQ(Live(blockalloc::TAG_RING_OBJECT).blocks, 0u);
}

TEST_F(BlockAllocatorTest, PixelBufferObjectsAndArraysUseTag104) {
  std::unique_ptr<CPixelBuffer> single(new CPixelBuffer());
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_BUFFERS).blocks, 1u);
  ASSERT_EQ(single->Allocate(10, PBF_HEAP), S_OK);
  single.reset();  // the single-object form frees the pixel memory too
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 0u);

  CPixelRingBuffer ring;
  // The caller owns the array. The array form of unique_ptr matters: it uses delete[], which
  // matches the array flag the block was allocated with.
  std::unique_ptr<CPixelBuffer[]> array(ring.NewBuffers(3));
  ASSERT_NE(array, nullptr);
  // Three elements share one block. Its size is only bounded from below, since array new may add
  // room for an element count.
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_BUFFERS).blocks, 1u);
  EXPECT_GE(Live(blockalloc::TAG_PIXEL_BUFFERS).bytes, 3 * sizeof(CPixelBuffer));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(array[i].m_frame, -1) << "constructed empty";
}

// An array whose byte size does not fit in 32 bits asks for 0xFFFFFFFF bytes, which is refused.
TEST_F(BlockAllocatorTest, ArrayTooLargeFor32BitsIsRefused) {
  CPixelRingBuffer ring;
  SetLastError(0);
  // The refusal must arrive as null, not as an exception. A byte size cut to 32 bits could instead
  // wrap to a small block that the elements would overrun.
  EXPECT_EQ(ring.NewBuffers(0x7FFFFFFFu), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
