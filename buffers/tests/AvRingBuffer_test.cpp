/*
 * Drives one AvRingBuffer per case through both of its sides: the writer acquires a free buffer,
 * tags it through m_frame and commits it, and the reader takes it with FindFrame, which makes it
 * the held buffer. Slot states are read from the outside: releasing a slot that is already free
 * gives S_FALSE, AcquireReady gives -1 when nothing is ready, and FreeSlots counts the rest.
 * Everything runs on one thread, so nearly all waits are 0.
 */
#include "buffers/AvRingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "buffers/tests/AllocatorBalance.h"

namespace {

class AvRingBufferTest : public buffers::tests::AllocatorBalanceTest {
 protected:
  // Commits one buffer per tag, in order.
  static std::vector<CPixelBuffer*> CommitTagged(AvRingBuffer& ring, std::initializer_list<int> tags) {
    // Kept in commit order, so ready[1] in a test is the buffer of the second tag. The result is
    // shorter than the tag list if the ring runs out of free slots.
    std::vector<CPixelBuffer*> buffers;
    for (int tag : tags) {
      CPixelBuffer* buffer = ring.AcquireFreeBuffer(0);
      EXPECT_NE(buffer, nullptr);
      // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used in one that returns a
      // value, so the loop is left by hand before the null is dereferenced.
      if (buffer == nullptr) break;
      buffer->m_frame = tag;
      EXPECT_EQ(ring.CommitBuffer(buffer, 0), S_OK);
      buffers.push_back(buffer);
    }
    return buffers;
  }

  // Counts by taking slots until the ring gives a negative index. They are handed back only
  // afterwards: releasing inside the first loop would free the same slot again and the loop would
  // not end.
  static int FreeSlots(AvRingBuffer& ring) {
    std::vector<int> taken;
    for (int index = ring.AcquireFree(0); index >= 0; index = ring.AcquireFree(0)) taken.push_back(index);
    for (int index : taken) EXPECT_EQ(ring.Release(index), S_OK);
    return static_cast<int>(taken.size());
  }
};

TEST_F(AvRingBufferTest, FindFrameDropsOlderFramesAndReleasesTheHeldOne) {
  AvRingBuffer ring;
  ASSERT_EQ(ring.CreateBuffers(16, PBF_HEAP, 5), S_OK);
  CPixelBuffer* previous = ring.AcquireFreeBuffer(0);
  ASSERT_EQ(ring.Hold(previous), S_OK);
  std::vector<CPixelBuffer*> ready = CommitTagged(ring, {5, 6, 7});

  // Three frames are ready and one older buffer is held. Looking for 6 passes over 5, takes 6 and
  // leaves 7, so two slots must come free: that of frame 5 and that of the previously held buffer.
  CPixelBuffer* found = ring.FindFrame(6);
  EXPECT_EQ(found, ready[1]);
  EXPECT_EQ(ring.Held(), found);
  EXPECT_EQ(ring.Release(ready[0]->m_index), S_FALSE) << "frame 5 was released";
  EXPECT_EQ(ring.Release(previous->m_index), S_FALSE) << "the previous frame was released";
  EXPECT_EQ(ring.AcquireReady(0), ready[2]->m_index) << "frame 7 stays ready";
}

TEST_F(AvRingBufferTest, FindFrameWithoutAMatchReleasesEverythingAndHoldsNothing) {
  struct Case {
    const char* what;
    int tag;
  };
  // Frame 3 is held and 4 and 5 are ready when the lookup runs. One tag lies above them and one
  // below, and both must empty the ring: three used slots plus the one never used make the 4
  // counted at the end.
  const Case cases[] = {{"tag never committed", 42}, {"tag behind the ready frames", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AvRingBuffer ring;
    ASSERT_EQ(ring.CreateBuffers(16, PBF_HEAP, 4), S_OK);
    CommitTagged(ring, {3, 4, 5});
    ASSERT_NE(ring.FindFrame(3), nullptr);
    EXPECT_EQ(ring.FindFrame(c.tag), nullptr);
    EXPECT_EQ(ring.Held(), nullptr);
    EXPECT_EQ(ring.AcquireReady(0), -1);
    EXPECT_EQ(FreeSlots(ring), 4);
  }
}

// A reader that reads a frame again, while it holds it or after it released it, keeps the ready
// frames after it: the held buffer is found again, and a released frame is decoded again by the
// caller without the ring dropping anything.
TEST_F(AvRingBufferTest, FindingTheLastFrameAgainKeepsTheFramesAfterIt) {
  for (bool released : {false, true}) {
    SCOPED_TRACE(released ? "released in between" : "still held");
    AvRingBuffer ring;
    ASSERT_EQ(ring.CreateBuffers(16, PBF_HEAP, 4), S_OK);
    std::vector<CPixelBuffer*> ready = CommitTagged(ring, {3, 4, 5});
    ASSERT_EQ(ring.FindFrame(3), ready[0]);
    if (released) {
      // Letting go of frame 3 leaves LastTag at 3. That is how the next FindFrame(3) can return
      // null without dropping frames 4 and 5, unlike a lookup for some other missing tag.
      EXPECT_EQ(ring.Hold(nullptr), S_OK);
    }
    EXPECT_EQ(ring.FindFrame(3), released ? nullptr : ready[0]);
    EXPECT_EQ(ring.Held(), released ? nullptr : ready[0]);
    EXPECT_EQ(ring.LastTag(), 3);
    EXPECT_EQ(ring.FindFrame(4), ready[1]) << "frame 4 was dropped";
    EXPECT_EQ(ring.FindFrame(5), ready[2]);
    EXPECT_EQ(ring.Flush(), 0);
    EXPECT_EQ(ring.LastTag(), -1);
  }
}

TEST_F(AvRingBufferTest, HoldAndBufferCallsReportTheirResults) {
  AvRingBuffer ring;
  ASSERT_EQ(ring.CreateBuffers(16, PBF_HEAP, 2), S_OK);
  EXPECT_EQ(ring.Hold(nullptr), S_OK) << "nothing held";
  EXPECT_EQ(ring.ReleaseBuffer(nullptr), E_INVALIDARG);
  EXPECT_EQ(ring.CommitBuffer(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(ring.ReleaseBuffer(ring.GetBuffer(1)), S_FALSE) << "its slot is free";

  CPixelBuffer* a = ring.AcquireFreeBuffer(0);
  CPixelBuffer* b = ring.AcquireFreeBuffer(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both slots of the ring are taken by now, so this wait has to run out.
  EXPECT_EQ(ring.AcquireFreeBuffer(5), nullptr) << "none free in time";
  EXPECT_EQ(ring.Hold(a), S_OK);
  // Hold passes on the result of releasing the buffer held before. The slot of a was still taken,
  // hence S_OK here and S_FALSE when it is released once more below.
  EXPECT_EQ(ring.Hold(b), S_OK) << "the release of a's slot";
  EXPECT_EQ(ring.ReleaseBuffer(a), S_FALSE);
  EXPECT_EQ(ring.Hold(nullptr), S_OK);
  EXPECT_EQ(FreeSlots(ring), 2);
}

// Holding the held buffer again keeps its slot taken, so no writer can get it.
TEST_F(AvRingBufferTest, HoldingTheHeldBufferAgainKeepsItsSlot) {
  AvRingBuffer ring;
  // With a single slot, a second Hold that released it would let the acquire below succeed.
  ASSERT_EQ(ring.CreateBuffers(16, PBF_HEAP, 1), S_OK);
  CPixelBuffer* own = ring.AcquireFreeBuffer(0);
  ASSERT_EQ(ring.Hold(own), S_OK);
  EXPECT_EQ(ring.Hold(own), S_OK);
  EXPECT_EQ(ring.AcquireFreeBuffer(0), nullptr);
  EXPECT_EQ(ring.Hold(nullptr), S_OK);
  EXPECT_EQ(FreeSlots(ring), 1);
}

// After a flush the ring no longer names the held buffer: a writer that takes its slot again keeps
// it through the reader's next Hold or FindFrame, and its frame arrives.
TEST_F(AvRingBufferTest, FlushForgetsTheHeldBuffer) {
  for (bool byFindFrame : {false, true}) {
    SCOPED_TRACE(byFindFrame ? "FindFrame" : "Hold");
    AvRingBuffer ring;
    // One slot forces the writer to get the very buffer the reader held before the flush, which is
    // the case where a stale held pointer would do harm.
    ASSERT_EQ(ring.CreateBuffers(16, PBF_HEAP, 1), S_OK);
    CommitTagged(ring, {0});
    ASSERT_NE(ring.FindFrame(0), nullptr);
    EXPECT_EQ(ring.Flush(), 0);
    EXPECT_EQ(ring.Held(), nullptr);

    CPixelBuffer* writing = ring.AcquireFreeBuffer(0);
    ASSERT_NE(writing, nullptr);
    writing->m_frame = 1;
    if (byFindFrame) {
      // No frame is ready, so this lookup could release only a remembered held buffer, and that
      // would be the slot the writer is filling.
      EXPECT_EQ(ring.FindFrame(9), nullptr);
    } else {
      EXPECT_EQ(ring.Hold(nullptr), S_OK);
    }
    EXPECT_EQ(ring.CommitBuffer(writing, 0), S_OK);
    EXPECT_EQ(ring.FindFrame(1), writing) << "the writer's frame was not dropped";
  }
}

TEST_F(AvRingBufferTest, CreateBuffersReuseAlsoForgetsTheHeldBuffer) {
  AvRingBuffer ring;
  ASSERT_EQ(ring.CreateBuffers(16, PBF_HEAP, 2), S_OK);
  CommitTagged(ring, {0, 1});
  ASSERT_NE(ring.FindFrame(0), nullptr);
  // Same size, flags and count as the first call, made while frame 0 is held and frame 1 is ready.
  // Both slots must be free afterwards.
  ASSERT_EQ(ring.CreateBuffers(16, PBF_HEAP, 2), S_OK);
  EXPECT_EQ(ring.Held(), nullptr);
  EXPECT_EQ(ring.AcquireReady(0), -1);
  EXPECT_EQ(FreeSlots(ring), 2);
  ring.Close();
  EXPECT_EQ(ring.Held(), nullptr);
}

TEST_F(AvRingBufferTest, DestroyedWhileHoldingAFrame) {
  auto* ring = new AvRingBuffer();
  ASSERT_EQ(ring->CreateBuffers(16, PBF_HEAP, 2), S_OK);
  CommitTagged(*ring, {0});
  ASSERT_NE(ring->FindFrame(0), nullptr);
  // Deleting through the base relies on its virtual destructor. The held frame is not let go
  // first, so the fixture's TearDown shows whether its memory and the ring's storage were given
  // back.
  delete static_cast<CRingBuffer*>(ring);
}

}  // namespace
