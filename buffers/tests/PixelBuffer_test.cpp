/*
 * Checks how a pixel buffer gets its storage, accepts bytes and gives the storage back. Allocate
 * fixes size and flags and may leave m_data null, in which case Write returns false until there is
 * memory to write to. The tests read the buffer's public members directly and compare them with
 * the block and byte counts that Live reports for the pixel memory tag. Ring membership (m_owner,
 * m_index, m_frame) sits in the same object, so freeing storage affects it as well.
 */
#include "buffers/PixelBuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "buffers/RingBuffer.h"
#include "buffers/tests/AllocatorBalance.h"
#include "buffers/tests/TestBytes.h"

namespace {

using buffers::tests::Pattern;
using PixelBufferTest = buffers::tests::AllocatorBalanceTest;

TEST_F(PixelBufferTest, HeapAllocateKeepsItsMemoryUntilForcedAgain) {
  CPixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(100, PBF_HEAP), S_OK);
  void* first = buffer.m_data;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(buffer.m_size, 100u);
  EXPECT_EQ(buffer.m_flags, PBF_HEAP);
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).bytes, 100u);
  // The pattern marks the block, so that a later Allocate that reuses it can be told from one that
  // hands out new memory.
  ASSERT_TRUE(buffer.Write(Pattern(100, 1).data(), 0));

  // Same size and same flags as stored: the call succeeds without touching the block.
  EXPECT_EQ(buffer.Allocate(100, PBF_HEAP), S_OK);
  EXPECT_EQ(buffer.m_data, first);
  EXPECT_EQ(static_cast<uint8_t*>(buffer.m_data)[99], Pattern(100, 1)[99]) << "same memory, same bytes";

  EXPECT_EQ(buffer.Allocate(100, PBF_HEAP | PBF_REALLOC), S_OK);
  EXPECT_EQ(buffer.m_flags, PBF_HEAP) << "PBF_REALLOC is never stored";
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 1u) << "the old block went back first";
  // A smaller request does not keep the larger block: the live bytes drop from 100 to 40.
  EXPECT_EQ(buffer.Allocate(40, PBF_HEAP), S_OK);
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).bytes, 40u);
}

TEST_F(PixelBufferTest, AllocateRefusedByTheAllocatorReportsItAndKeepsTheBufferEmpty) {
  CPixelBuffer buffer;
  // The size is the largest 32-bit value, so the request itself is well formed and the failure
  // comes from the allocator. Size and flags must stay 0, or a later identical call could take the
  // buffer for an allocated one.
  EXPECT_EQ(buffer.Allocate(0xFFFFFFFFu, PBF_HEAP), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(buffer.m_size, 0u);
  EXPECT_EQ(buffer.m_flags, 0u);
  EXPECT_EQ(buffer.m_data, nullptr);
}

// Without a current GL context the GL bits fall back to system memory (with PBF_HEAP) or to no
// memory at all; the stored flags lose the GL bits, so the same call tries GL again.
TEST_F(PixelBufferTest, GlRequestWithoutAContextFallsBack) {
  struct Case {
    uint32_t flags;
    uint32_t stored;
    // Whether m_data is expected to be set; Write must succeed in exactly these cases.
    bool memory;
  };
  const Case cases[] = {
      {PBF_GL_PACK | PBF_HEAP, PBF_HEAP, true},
      {PBF_GL_UNPACK | PBF_HEAP, PBF_HEAP, true},
      {PBF_GL_PACK, 0, false},
      {PBF_GL_PACK | PBF_GL_UNPACK | PBF_EXTERNAL, PBF_EXTERNAL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CPixelBuffer buffer;
    // S_OK does not promise memory: with PBF_GL_PACK alone the call succeeds, m_size is 64 and
    // m_data is null.
    ASSERT_EQ(buffer.Allocate(64, c.flags), S_OK);
    EXPECT_EQ(buffer.m_size, 64u);
    EXPECT_EQ(buffer.m_flags, c.stored);
    EXPECT_FALSE(buffer.IsGL());
    EXPECT_EQ(buffer.m_glName, 0u);
    EXPECT_EQ(buffer.m_data != nullptr, c.memory);
    EXPECT_EQ(buffer.Write(Pattern(64, 2).data(), 0), c.memory);
    EXPECT_EQ(buffer.Allocate(64, c.flags), S_OK) << "flags differ from the stored ones: allocated again";
    // The buffer of the previous case is destroyed at the end of its pass, so the count covers
    // this buffer alone. One block after two allocations means that the first was given back.
    EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, c.memory ? 1u : 0u);
    // The GL operations report false rather than fail hard when the buffer has no GL name.
    EXPECT_FALSE(buffer.Bind(true));
    EXPECT_FALSE(buffer.Map(GL_WRITE_ONLY));
    EXPECT_FALSE(buffer.Unmap());
    EXPECT_FALSE(buffer.Orphan(GL_STREAM_DRAW));
  }
  CPixelBuffer buffer;
  EXPECT_EQ(buffer.CreateGL(64, GL_PIXEL_PACK_BUFFER, GL_DYNAMIC_READ), E_NOTIMPL);
}

TEST_F(PixelBufferTest, ExternalMemoryIsOnlyBorrowed) {
  std::vector<uint8_t> memory(32, 0);
  CPixelBuffer plain;
  // With flags 0 the buffer has a size but neither memory of its own nor permission to borrow
  // some.
  ASSERT_EQ(plain.Allocate(32, 0), S_OK);
  plain.SetData(memory.data());
  EXPECT_EQ(plain.m_data, nullptr) << "SetData needs PBF_EXTERNAL";

  CPixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(32, PBF_EXTERNAL), S_OK);
  EXPECT_EQ(buffer.m_data, nullptr);
  // The size is known but no memory has been lent yet, so there is nowhere to copy to.
  EXPECT_FALSE(buffer.Write(Pattern(32, 3).data(), 0));
  buffer.SetData(memory.data());
  ASSERT_TRUE(buffer.Write(Pattern(32, 3).data(), 0));
  EXPECT_EQ(memory, Pattern(32, 3));
  // Free returns true although no pixel memory is released: dropping a borrowed pointer counts as
  // freeing something.
  EXPECT_TRUE(buffer.Free());
  EXPECT_EQ(buffer.m_data, nullptr);
  EXPECT_EQ(memory, Pattern(32, 3)) << "external memory is forgotten, not released";
  EXPECT_EQ(Live(blockalloc::TAG_PIXEL_MEMORY).blocks, 0u);
}

TEST_F(PixelBufferTest, WriteChecksItsArguments) {
  CPixelBuffer buffer;
  ASSERT_EQ(buffer.Allocate(65, PBF_HEAP), S_OK);
  // One byte longer than the buffer, so the request for 66 bytes is refused because of the
  // destination's size and not for lack of source bytes.
  std::vector<uint8_t> source = Pattern(66, 4);
  struct Case {
    const void* src;
    unsigned bytes;
    bool ok;
  };
  const Case cases[] = {{nullptr, 0, false}, {source.data(), 66, false}, {source.data(), 65, true},
                        {source.data(), 1, true}, {source.data(), 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(buffer.Write(c.src, c.bytes), c.ok);
  }
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(buffer.m_data), static_cast<uint8_t*>(buffer.m_data) + 65),
            std::vector<uint8_t>(source.begin(), source.begin() + 65))
      << "a count of 0 copies the whole buffer";
}

TEST_F(PixelBufferTest, FreeClearsRingMembersOnlyWhenItFreesSomething) {
  // Declared before the buffer, so it outlives the plain pointer that the buffer keeps in m_owner.
  // The buffer is not one of this ring's slots; the members are set by hand.
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(2, 0), S_OK);
  CPixelBuffer buffer;
  // Without an owner there is no ring to pass the slot index to.
  EXPECT_EQ(buffer.Release(), E_POINTER);
  buffer.m_owner = &ring;
  buffer.m_index = 1;
  buffer.m_frame = 9;
  // Nothing was allocated, so Free returns false and must leave the ring members alone.
  EXPECT_FALSE(buffer.Free());
  EXPECT_EQ(buffer.m_owner, &ring);
  EXPECT_EQ(buffer.m_index, 1);
  EXPECT_EQ(buffer.m_frame, 9);
  EXPECT_EQ(buffer.Release(), S_FALSE) << "the owner's Release of a free slot";

  // Allocate frees nothing here (the buffer is empty), so the ring members survive it.
  ASSERT_EQ(buffer.Allocate(8, PBF_HEAP), S_OK);
  EXPECT_EQ(buffer.m_owner, &ring);
  EXPECT_TRUE(buffer.Free());
  // A Free that releases storage also drops owner and index, so code that frees a ring's buffer
  // and keeps the slot has to set both again.
  EXPECT_EQ(buffer.m_owner, nullptr);
  EXPECT_EQ(buffer.m_index, 0);
  EXPECT_EQ(buffer.m_frame, -1);
  EXPECT_EQ(buffer.m_size, 0u);
  EXPECT_EQ(buffer.m_format, GL_RGBA);
  EXPECT_EQ(buffer.m_target, GL_PIXEL_PACK_BUFFER);
}

TEST_F(PixelBufferTest, SameFormatComparesSizeFormatAndFlags) {
  CPixelBuffer a;
  CPixelBuffer b;
  ASSERT_EQ(a.Allocate(16, PBF_EXTERNAL), S_OK);
  ASSERT_EQ(b.Allocate(16, PBF_EXTERNAL), S_OK);
  EXPECT_TRUE(a.SameFormat(&b));
  EXPECT_FALSE(a.SameFormat(nullptr));
  // Size and flags still match here, so the format alone decides.
  b.m_format = 0x80E1;
  EXPECT_FALSE(a.SameFormat(&b));
  // The format goes back first, so that 17 against 16 bytes is the one difference left.
  b.m_format = GL_RGBA;
  ASSERT_EQ(b.Allocate(17, PBF_EXTERNAL), S_OK);
  EXPECT_FALSE(a.SameFormat(&b));
  // Size is 16 again on both sides; now 0 against PBF_EXTERNAL makes the difference.
  ASSERT_EQ(b.Allocate(16, 0), S_OK);
  EXPECT_FALSE(a.SameFormat(&b));
}

}  // namespace
