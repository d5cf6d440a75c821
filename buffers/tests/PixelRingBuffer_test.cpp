/*
 * Checks the ring that pairs each slot with a pixel buffer, created from a size, from image
 * dimensions or on a caller's memory region. Slot i and buffer i belong together: the buffer
 * carries its index and a pointer to the ring, and can release its own slot through them. Creating
 * again either keeps the buffers and flushes the slots or builds the ring anew. Bad arguments
 * leave an existing ring alone, while a failure during the rebuild leaves it closed.
 */
#include "buffers/PixelRingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "buffers/tests/AllocatorBalance.h"

namespace {

using PixelRingBufferTest = buffers::tests::AllocatorBalanceTest;

// Collects the storage address of each slot in slot order, so that two snapshots compare equal
// only if no slot changed its memory.
std::vector<void*> Memory(CPixelRingBuffer& ring) {
  std::vector<void*> memory;
  for (unsigned i = 0; i < ring.Capacity(); ++i) memory.push_back(ring.GetBuffer(i)->m_data);
  return memory;
}

TEST_F(PixelRingBufferTest, CreateBuffersGivesEverySlotItsBuffer) {
  CPixelRingBuffer ring;
  ASSERT_EQ(ring.CreateBuffers(300, PBF_HEAP, 3), S_OK);
  EXPECT_EQ(ring.Capacity(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CPixelBuffer* buffer = ring.GetBuffer(i);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_index, static_cast<int>(i));
    EXPECT_EQ(buffer->m_owner, &ring);
    EXPECT_EQ(buffer->m_size, 300u);
    EXPECT_EQ(buffer->m_frame, -1);
    EXPECT_EQ(buffer->m_flags, PBF_HEAP);
    EXPECT_NE(buffer->m_data, nullptr);
  }
  EXPECT_EQ(ring.GetBuffer(3), nullptr);
  // The cast gives 4294967295, so an index of -1 from a failed acquire ends as null and not as a
  // buffer.
  EXPECT_EQ(ring.GetBuffer(static_cast<unsigned>(-1)), nullptr);
  // The buffer objects share one block, while each buffer's pixels are a block of their own: 3 of
  // 300 bytes make the 900 below.
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_BUFFERS).blocks, 1u);
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 3u);
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).bytes, 900u);
  // A buffer gives its own slot back.
  EXPECT_EQ(ring.AcquireFree(0), 0);
  // Goes through m_owner and m_index; S_OK shows that the ring saw slot 0 as held.
  EXPECT_EQ(ring.GetBuffer(0)->Release(), S_OK);
}

TEST_F(PixelRingBufferTest, CreateBuffersAgainReusesOrRemakesTheRing) {
  struct Case {
    const char* what;
    unsigned size;
    unsigned flags;
    unsigned count;
    // True where size and flags equal the first call's and the count fits in its 4 slots.
    bool reused;
    // A reused ring keeps its 4 slots even when 2 are asked for, so callers must go by Capacity
    // and not by the count they passed.
    unsigned capacity;
  };
  const Case cases[] = {
      {"same call: flushed only", 64, PBF_HEAP, 4, true, 4},
      {"fewer slots: flushed only", 64, PBF_HEAP, 2, true, 4},
      {"more slots", 64, PBF_HEAP, 5, false, 5},
      {"another size", 65, PBF_HEAP, 4, false, 4},
      {"other flags", 64, PBF_EXTERNAL, 4, false, 4},
      {"forced", 64, PBF_HEAP | PBF_REALLOC, 4, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPixelRingBuffer ring;
    ASSERT_EQ(ring.CreateBuffers(64, PBF_HEAP, 4), S_OK);
    const std::vector<void*> before = Memory(ring);
    const CPixelBuffer* firstBuffer = ring.GetBuffer(0);
    // Brings the slots into different states before the second create. Slot 0 is committed and
    // then taken by the reader, slot 1 stays with a writer, slot 2 is committed and left ready,
    // and slot 3 is never touched. A flush or a rebuild has to bring back all four.
    ASSERT_EQ(ring.Commit(ring.AcquireFree(0), 0), S_OK);
    (void)ring.AcquireFree(0);
    (void)ring.AcquireReady(0);
    ASSERT_EQ(ring.Commit(ring.AcquireFree(0), 0), S_OK);

    ASSERT_EQ(ring.CreateBuffers(c.size, c.flags, c.count), S_OK);
    EXPECT_EQ(ring.Capacity(), c.capacity);
    EXPECT_EQ(ring.GetBuffer(0)->m_size, c.size);
    // PBF_REALLOC is an order for this one call, so it is masked out of the expected flags.
    EXPECT_EQ(ring.GetBuffer(0)->m_flags, c.flags & ~PBF_REALLOC);
    // Addresses are compared for reuse only. After a rebuild the allocator may hand out the same
    // address again, so equal pointers would prove nothing.
    if (c.reused) {
      EXPECT_EQ(Memory(ring), before);
      EXPECT_EQ(ring.GetBuffer(0), firstBuffer);
    }
    // Either way no frame is ready and every slot is free.
    EXPECT_EQ(ring.AcquireReady(0), -1);
    unsigned free = 0;
    while (ring.AcquireFree(0) >= 0) ++free;
    // Counts the slots that could be taken without waiting; one still held or ready from before
    // would make the number too small.
    EXPECT_EQ(free, c.capacity);
  }
}

TEST_F(PixelRingBufferTest, InvalidCreateArgumentsLeaveTheRingAsItWas) {
  CPixelRingBuffer ring;
  ASSERT_EQ(ring.CreateBuffers(64, PBF_HEAP, 2), S_OK);
  (void)ring.AcquireFree(0);
  // A region is given as base address, slot count and stride; this one and the next each have a
  // zero in one of the two numbers.
  MemoryRegion noSlots{nullptr, 0, 16};
  MemoryRegion noStride{nullptr, 2, 0};
  EXPECT_EQ(ring.CreateBuffers(0, PBF_HEAP, 2), E_INVALIDARG);
  EXPECT_EQ(ring.CreateBuffers(64, PBF_HEAP, 0), E_INVALIDARG);
  // 65536 * 65536 * 4 is 2 to the power 34, which wraps to 0 in 32 bits, so the product has to be
  // checked in a wider type or by division.
  EXPECT_EQ(ring.CreateImages(0x10000, 0x10000, 4, PBF_HEAP, 2), E_INVALIDARG) << "size beyond 32 bits";
  EXPECT_EQ(ring.CreateOnRegion(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(ring.CreateOnRegion(&noSlots, 0), E_INVALIDARG);
  EXPECT_EQ(ring.CreateOnRegion(&noStride, 0), E_INVALIDARG);
  EXPECT_EQ(ring.Capacity(), 2u);
  // Slot 0 was taken before the bad calls. Getting slot 1 shows that none of them flushed or
  // rebuilt the ring.
  EXPECT_EQ(ring.AcquireFree(0), 1) << "the slot taken before is still taken";
}

TEST_F(PixelRingBufferTest, CreateThatFailsLaterLeavesTheRingClosed) {
  CPixelRingBuffer ring;
  ASSERT_EQ(ring.CreateBuffers(64, PBF_HEAP, 2), S_OK);
  // The arguments pass the checks, so the old ring is already given up when the allocator refuses
  // the memory. The caller is left with no ring, not with the former one.
  EXPECT_EQ(ring.CreateBuffers(0xFFFFFFFFu, PBF_HEAP, 2), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(ring.Capacity(), 0u);
  EXPECT_EQ(ring.GetBuffer(0), nullptr);
  EXPECT_EQ(ring.AcquireFree(0), -1);
  // Neither the buffer objects nor the pixels of the old or the new ring may stay behind.
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_BUFFERS).blocks, 0u);
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 0u);
}

TEST_F(PixelRingBufferTest, CreateImagesRecordsItsFactors) {
  CPixelRingBuffer ring;
  ASSERT_EQ(ring.CreateImages(5, 3, 4, PBF_HEAP, 2), S_OK);
  // 5 * 3 * 4 = 60 bytes for each slot.
  EXPECT_EQ(ring.GetBuffer(1)->m_size, 60u);
  EXPECT_EQ(ring.CreateImages(0, 3, 4, PBF_HEAP, 2), E_INVALIDARG);
  EXPECT_EQ(ring.GetBuffer(1)->m_size, 60u);
}

TEST_F(PixelRingBufferTest, CreateOnRegionPutsSlotIInRegionSlotI) {
  // Both vectors are declared before the ring and so are destroyed after it; the ring's buffers
  // point into them without owning them.
  std::vector<uint8_t> memory(3 * 48);
  std::vector<uint8_t> other(3 * 48);
  MemoryRegion region{memory.data(), 3, 48};
  CPixelRingBuffer ring;
  // None of the passed flags is stored: buffers on a region hold PBF_EXTERNAL alone, as the loop
  // checks.
  ASSERT_EQ(ring.CreateOnRegion(&region, PBF_HEAP | PBF_GL_PACK | PBF_GL_UNPACK | PBF_REALLOC), S_OK);
  EXPECT_EQ(ring.Capacity(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CPixelBuffer* buffer = ring.GetBuffer(i);
    EXPECT_EQ(buffer->m_data, region.SlotAddress(static_cast<int>(i)));
    EXPECT_EQ(buffer->m_flags, PBF_EXTERNAL);
    EXPECT_EQ(buffer->m_size, 48u);
    EXPECT_EQ(buffer->m_index, static_cast<int>(i));
    EXPECT_EQ(buffer->m_owner, &ring);
  }
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 0u) << "no pixel memory of its own";

  const CPixelBuffer* firstBuffer = ring.GetBuffer(0);
  // Leaves one frame ready, so that the flush in the next create has something to remove.
  ASSERT_EQ(ring.Commit(ring.AcquireFree(0), 0), S_OK);
  ASSERT_EQ(ring.CreateOnRegion(&region, 0), S_OK);
  EXPECT_EQ(ring.GetBuffer(0), firstBuffer) << "the same region reuses the ring";
  EXPECT_EQ(ring.AcquireReady(0), -1) << "but flushes it";

  // Count and stride are the same as before and only the base address differs, which is enough to
  // point the buffers at the new memory.
  MemoryRegion moved{other.data(), 3, 48};
  ASSERT_EQ(ring.CreateOnRegion(&moved, 0), S_OK);
  // Slot 2 starts at 2 * 48 = 96 bytes.
  EXPECT_EQ(ring.GetBuffer(2)->m_data, other.data() + 96);
}

TEST_F(PixelRingBufferTest, ReallocateGivesEveryBufferNewStorage) {
  CPixelRingBuffer ring;
  EXPECT_FALSE(ring.Reallocate()) << "no buffers";
  ASSERT_EQ(ring.CreateBuffers(32, PBF_HEAP, 3), S_OK);
  EXPECT_TRUE(ring.Reallocate());
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Freeing a buffer's storage clears its index and owner, so Reallocate has to leave both set
    // again for the slot to stay usable.
    EXPECT_EQ(ring.GetBuffer(i)->m_index, static_cast<int>(i));
    EXPECT_EQ(ring.GetBuffer(i)->m_owner, &ring);
    EXPECT_EQ(ring.GetBuffer(i)->m_flags, PBF_HEAP);
    EXPECT_NE(ring.GetBuffer(i)->m_data, nullptr);
  }
  // Still one block per slot, so the earlier blocks were given back.
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 3u);
  unsigned free = 0;
  while (ring.AcquireFree(0) >= 0) ++free;
  EXPECT_EQ(free, 3u) << "every slot went back";
}

// The ring keeps the region's values, so external buffers get their slot memory back.
TEST_F(PixelRingBufferTest, ReallocateOnARegionKeepsEachSlotsMemory) {
  std::vector<uint8_t> memory(2 * 16);
  MemoryRegion region{memory.data(), 2, 16};
  CPixelRingBuffer ring;
  ASSERT_EQ(ring.CreateOnRegion(&region, 0), S_OK);
  EXPECT_TRUE(ring.Reallocate());
  EXPECT_EQ(ring.GetBuffer(0)->m_data, memory.data());
  EXPECT_EQ(ring.GetBuffer(1)->m_data, memory.data() + 16);
}

TEST(MemoryRegionTest, SlotAddress) {
  // Four slots of 16 bytes fill the array exactly: slot 3 starts at byte 48, and slot 4 would
  // start just past the end, hence null.
  uint8_t memory[64];
  const MemoryRegion region{memory, 4, 16};
  EXPECT_EQ(region.SlotAddress(0), memory);
  EXPECT_EQ(region.SlotAddress(3), memory + 48);
  EXPECT_EQ(region.SlotAddress(4), nullptr);
  EXPECT_EQ(region.SlotAddress(-1), nullptr);
  // A default region has no slots, so even index 0 is out of range.
  EXPECT_EQ(MemoryRegion{}.SlotAddress(0), nullptr);
}

}  // namespace
