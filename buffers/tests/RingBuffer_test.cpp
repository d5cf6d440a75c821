/*
 * Checks the slot accounting of the ring without any pixel data. A slot goes from free to a writer
 * with AcquireFree, to ready with Commit, to a reader with AcquireReady and back to the end of the
 * free queue with Release. Most waits use a time-out of 0, so a single thread can see at once
 * whether a call would have blocked. Flush frees the slots in whatever state they are, and
 * RBF_SINGLE_READY lets just one ready frame exist until a reader takes it or a flush drops it.
 */
#include "buffers/RingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "buffers/tests/AllocatorBalance.h"

namespace {

using RingBufferTest = buffers::tests::AllocatorBalanceTest;

// Takes every free slot without waiting, in the order the ring gives them, and gives them back.
std::vector<int> DrainFree(CRingBuffer& ring) {
  std::vector<int> order;
  // A slot is not released inside this loop: it would join the queue again and the loop would
  // never reach -1.
  for (int index = ring.AcquireFree(0); index >= 0; index = ring.AcquireFree(0)) order.push_back(index);
  // Releasing in the order taken rebuilds the same queue, so a test can drain twice and compare.
  // EXPECT is needed here because the ASSERT macros return without a value, which a function
  // returning a vector cannot do.
  for (int index : order) EXPECT_EQ(ring.Release(index), S_OK);
  return order;
}

TEST_F(RingBufferTest, FreshRingHandsOutSlotsInOrderThenNone) {
  // Capacity 1 is the edge case in which the first and the last slot are the same.
  for (unsigned capacity : {1u, 2u, 5u}) {
    SCOPED_TRACE(capacity);
    CRingBuffer ring;
    ASSERT_EQ(ring.Create(capacity, 0), S_OK);
    for (unsigned i = 0; i < capacity; ++i) EXPECT_EQ(ring.AcquireFree(0), static_cast<int>(i));
    EXPECT_EQ(ring.AcquireFree(0), -1);
    EXPECT_EQ(ring.AcquireFree(10), -1) << "a bounded wait times out too";
  }
}

TEST_F(RingBufferTest, EverythingBeforeCreateReportsNotCreated) {
  CRingBuffer ring;
  EXPECT_STREQ(ring.GetName(), "Ring Buffer");
  EXPECT_EQ(ring.AcquireFree(0), -1);
  EXPECT_EQ(ring.PeekFree(0), -1);
  EXPECT_EQ(ring.AcquireReady(0), -1);
  EXPECT_EQ(ring.PeekReady(0), -1);
  // Slot calls give E_HANDLE while there is no ring, which tells this state from a bad index
  // (E_INVALIDARG) and from a slot that is not held (S_FALSE).
  EXPECT_EQ(ring.Release(0), E_HANDLE);
  EXPECT_EQ(ring.Commit(0, 0), E_HANDLE);
  EXPECT_FALSE(ring.WaitFull(0));
  EXPECT_FALSE(ring.IsFull());
  EXPECT_FALSE(ring.ReserveFree(0));
  EXPECT_EQ(ring.Flush(), 0);
  EXPECT_FALSE(ring.AcquireFreeAt(0));
  EXPECT_FALSE(ring.DeferFree(0));
  EXPECT_FALSE(ring.RotateFreeTo(0));
  // Closing a ring that was never created succeeds, so cleanup code need not track whether Create
  // was called.
  EXPECT_TRUE(ring.Close());
}

TEST_F(RingBufferTest, CreateWithCountZeroChangesNothing) {
  CRingBuffer ring;
  EXPECT_EQ(ring.Create(0, 0), E_INVALIDARG);
  EXPECT_EQ(ring.Capacity(), 0u);
  ASSERT_EQ(ring.Create(2, 0), S_OK);
  EXPECT_EQ(ring.AcquireFree(0), 0);
  // The count is checked before the existing ring is torn down; slot 0 therefore stays taken and
  // the next acquire gives 1.
  EXPECT_EQ(ring.Create(0, 0), E_INVALIDARG);
  EXPECT_EQ(ring.AcquireFree(0), 1) << "the created ring is untouched";
}

// A count the semaphores cannot carry makes a kernel object fail: reported, and the ring closed.
TEST_F(RingBufferTest, CreateReportsAKernelObjectThatCannotBeMade) {
  CRingBuffer ring;
  // One more than 2147483647, the largest signed 32-bit value. Unlike a count of 0, this fails
  // while the ring is being built.
  EXPECT_EQ(ring.Create(0x80000000u, 0), E_INVALIDARG);
  EXPECT_EQ(ring.Capacity(), 0u);
  EXPECT_EQ(ring.AcquireFree(0), -1);
  EXPECT_EQ(ring.Release(0), E_HANDLE);
  // The failed attempt leaves the object fit for another Create.
  EXPECT_EQ(ring.Create(2, 0), S_OK);
}

TEST_F(RingBufferTest, CloseThenCreateWithAnotherCapacity) {
  CRingBuffer ring;
  ring.SetName("decode-ahead");
  ASSERT_EQ(ring.Create(2, RBF_SINGLE_READY), S_OK);
  int a = ring.AcquireFree(0);
  // The frame is left unread on purpose: in single-ready mode it uses up the handshake, which must
  // not carry over into the next ring.
  ASSERT_EQ(ring.Commit(a, 0), S_OK);
  EXPECT_TRUE(ring.Close());
  EXPECT_EQ(ring.AcquireFree(0), -1);
  ASSERT_EQ(ring.Create(4, 0), S_OK);
  // The name belongs to the object and not to one created ring, so it survives Close and Create.
  EXPECT_STREQ(ring.GetName(), "decode-ahead");
  EXPECT_EQ(DrainFree(ring), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ring.AcquireReady(0), -1);
  // Four commits with no reader and no waiting; in single-ready mode the second would time out
  // with E_ABORT.
  for (int i = 0; i < 4; ++i) {
    int index = ring.AcquireFree(0);
    EXPECT_EQ(ring.Commit(index, 0), S_OK) << "normal mode: no handshake left over";
  }
}

// A ring that is created again without Close starts afresh: nothing of the old slots survives.
TEST_F(RingBufferTest, CreateOnACreatedRingStartsAfresh) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(3, 0), S_OK);
  // Before the second Create, slot 0 is ready, slot 1 is held and slot 2 is free.
  ASSERT_EQ(ring.Commit(ring.AcquireFree(0), 0), S_OK);
  (void)ring.AcquireFree(0);
  ASSERT_EQ(ring.Create(2, 0), S_OK);
  EXPECT_EQ(ring.AcquireReady(0), -1);
  EXPECT_EQ(DrainFree(ring), (std::vector<int>{0, 1}));
}

TEST_F(RingBufferTest, ReleaseOfASlotThatIsNotHeldGivesSFalse) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(3, 0), S_OK);
  int ready = ring.AcquireFree(0);
  ASSERT_EQ(ring.Commit(ready, 0), S_OK);
  EXPECT_EQ(ring.Release(2), S_FALSE) << "free slot";
  // The refused release must not pull the frame away from the reader, who still gets this slot
  // next.
  EXPECT_EQ(ring.Release(ready), S_FALSE) << "ready slot no reader has taken";
  EXPECT_EQ(ring.AcquireReady(0), ready);
  EXPECT_EQ(ring.AcquireReady(0), -1);
  EXPECT_EQ(ring.Release(ready), S_OK);
  // If a second release were accepted, the slot would stand in the free queue twice and two
  // writers could get it.
  EXPECT_EQ(ring.Release(ready), S_FALSE);
  // Slot 0 was released last, so it comes after 1 and 2, which never left the queue.
  EXPECT_EQ(DrainFree(ring), (std::vector<int>{1, 2, 0}));
}

TEST_F(RingBufferTest, SlotIndicesOutsideTheRingAreRejected) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(3, RBF_SINGLE_READY), S_OK);
  // The value just below the range, the first above it, one far off, and the smallest int. The
  // last is written as a subtraction because 2147483648 does not fit in an int.
  for (int bad : {-1, 3, 1000, -2147483647 - 1}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ring.Release(bad), E_INVALIDARG);
    EXPECT_EQ(ring.Commit(bad, 0), E_INVALIDARG);
    EXPECT_FALSE(ring.AcquireFreeAt(bad));
    EXPECT_FALSE(ring.DeferFree(bad));
    EXPECT_FALSE(ring.RotateFreeTo(bad));
  }
  int index = ring.AcquireFree(0);
  EXPECT_EQ(ring.Commit(index, 0), S_OK) << "rejected commits did not consume the handshake";
  // Slot 0 is ready and so missing from the free queue.
  EXPECT_EQ(DrainFree(ring), (std::vector<int>{1, 2}));
}

TEST_F(RingBufferTest, SlotFlushedWhileItsWriterHoldsItCommitsWithoutAFrame) {
  for (unsigned flags : {0u, RBF_SINGLE_READY}) {
    SCOPED_TRACE(flags);
    CRingBuffer ring;
    ASSERT_EQ(ring.Create(2, flags), S_OK);
    int held = ring.AcquireFree(0);
    // The flush makes the held slot free behind its writer's back, but the return value counts
    // ready slots only.
    EXPECT_EQ(ring.Flush(), 0) << "held slots are not counted";
    // The writer gets S_OK and needs no special handling, yet no frame becomes ready, since the
    // slot was no longer its own.
    EXPECT_EQ(ring.Commit(held, 0), S_OK);
    EXPECT_EQ(ring.AcquireReady(0), -1);
    EXPECT_FALSE(ring.WaitFull(0));
    // The dropped commit leaves the handshake for the next frame.
    int next = ring.AcquireFree(0);
    // With RBF_SINGLE_READY and no wait, this succeeds only if the dropped commit did not use up
    // the handshake.
    EXPECT_EQ(ring.Commit(next, 0), S_OK);
    EXPECT_EQ(ring.AcquireReady(0), next);
  }
}

TEST_F(RingBufferTest, FullIsSignalledOnceWhenTheLastSlotIsCommitted) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(3, 0), S_OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(ring.IsFull());
    ASSERT_EQ(ring.Commit(ring.AcquireFree(0), 0), S_OK);
  }
  EXPECT_TRUE(ring.WaitFull(0));
  EXPECT_FALSE(ring.WaitFull(0)) << "auto-reset: consumed by the first wait";

  // Full again, then a reader takes a slot before anyone waits: the signal is gone.
  int taken = ring.AcquireReady(0);
  // The reader took slot 0, the oldest, and gives it back. It is the only free slot, so the next
  // acquire and commit make all three ready again.
  ASSERT_EQ(ring.Release(taken), S_OK);
  ASSERT_EQ(ring.Commit(ring.AcquireFree(0), 0), S_OK);
  (void)ring.AcquireReady(0);
  // A signal left standing would tell the waiter that the ring is full while only two slots are
  // ready.
  EXPECT_FALSE(ring.WaitFull(10));
}

TEST_F(RingBufferTest, SingleReadyCommitWaitsForTheReaderOrAFlush) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(3, RBF_SINGLE_READY), S_OK);
  int first = ring.AcquireFree(0);
  int second = ring.AcquireFree(0);
  ASSERT_EQ(ring.Commit(first, 0), S_OK);
  EXPECT_TRUE(ring.WaitFull(0)) << "one ready slot fills a single-ready ring";
  // The time-out leaves the slot with its writer, who can commit the same frame again, as happens
  // below once the reader has taken the first.
  EXPECT_EQ(ring.Commit(second, 10), E_ABORT);
  EXPECT_EQ(ring.AcquireReady(0), first);
  EXPECT_EQ(ring.Commit(second, 0), S_OK);

  int third = ring.AcquireFree(0);
  EXPECT_EQ(ring.Commit(third, 0), E_ABORT);
  // Just the second slot is ready: the first is with the reader and the third with the writer, so
  // neither is counted.
  EXPECT_EQ(ring.Flush(), 1);
  // The flush freed the slot that the writer held, so the writer has to acquire one anew before it
  // commits.
  third = ring.AcquireFree(0);
  EXPECT_EQ(ring.Commit(third, 0), S_OK) << "the flush gave the handshake back";
}

TEST_F(RingBufferTest, FlushCountsReadySlotsAndTheOldestIsHandedOutFirst) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(5, 0), S_OK);
  std::vector<int> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(ring.AcquireFree(0));
  // Ready in commit order 3, 1, 4; slot 0 held by a reader, slot 2 by a writer.
  for (int index : {3, 1, 4, 0}) ASSERT_EQ(ring.Commit(index, 0), S_OK);
  // Slot 3 was committed first and goes to the reader. Slot 2 was never committed, so 1, 4 and 0
  // are ready and the flush returns 3.
  EXPECT_EQ(ring.AcquireReady(0), 3);
  EXPECT_EQ(ring.Flush(), 3);
  EXPECT_FALSE(ring.WaitFull(0));
  EXPECT_EQ(ring.AcquireReady(0), -1);
  std::vector<int> order = DrainFree(ring);
  // Held slots come back as well, hence five. Only the first place is checked, and the order of
  // the others is left open.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order.front(), 1) << "the oldest dropped ready slot comes first";
}

TEST_F(RingBufferTest, PeekShowsTheNextSlotWithoutTakingIt) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(2, 0), S_OK);
  EXPECT_EQ(ring.PeekReady(0), -1);
  EXPECT_EQ(ring.PeekFree(0), 0);
  EXPECT_EQ(ring.AcquireFree(0), 0);
  // A peek always shows the front of the queue, which moved from 0 to 1 with the acquire.
  EXPECT_EQ(ring.PeekFree(0), 1);
  ASSERT_EQ(ring.Commit(0, 0), S_OK);
  EXPECT_EQ(ring.PeekReady(0), 0);
  EXPECT_EQ(ring.AcquireReady(0), 0);
  EXPECT_EQ(ring.AcquireFree(0), 1);
  EXPECT_EQ(ring.PeekFree(0), -1);
}

TEST_F(RingBufferTest, ReserveFreeTakesAUnitButNoSlot) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(2, 0), S_OK);
  // The count of free units drops from 2 to 1 while the queue still holds 0 and 1. From here on
  // the queue is one slot longer than the count.
  EXPECT_TRUE(ring.ReserveFree(0));
  EXPECT_EQ(ring.AcquireFree(0), 0);
  EXPECT_EQ(ring.AcquireFree(0), -1) << "the reserved unit is not given back";
  // The result therefore cannot tell a caller whether a unit was really taken.
  EXPECT_TRUE(ring.ReserveFree(0)) << "true also when the wait timed out";
  EXPECT_EQ(ring.Release(0), S_OK);
  // The release brought the count back to 1 and put slot 0 behind slot 1.
  EXPECT_EQ(ring.AcquireFree(0), 1) << "the reserved slot stayed at the front of the queue";
}

TEST_F(RingBufferTest, FreeQueueRotationKeepsItsCyclicOrder) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Create(4, 0), S_OK);
  // Takes slot 2 out of the middle of 0, 1, 2, 3 and leaves 0, 1, 3.
  EXPECT_TRUE(ring.AcquireFreeAt(2));
  EXPECT_FALSE(ring.AcquireFreeAt(2)) << "no longer free";
  EXPECT_FALSE(ring.RotateFreeTo(2));
  // Slot 3 already stands last, so deferring it succeeds without changing the order.
  EXPECT_TRUE(ring.DeferFree(3));
  EXPECT_FALSE(ring.DeferFree(2));
  EXPECT_EQ(DrainFree(ring), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(ring.Release(2), S_OK);
  // Releasing slot 2 made the queue 0, 1, 3, 2. Bringing 3 to the front moves the slots before it
  // to the back in their order, which gives 3, 2, 0, 1.
  EXPECT_TRUE(ring.RotateFreeTo(3));
  EXPECT_EQ(DrainFree(ring), (std::vector<int>{3, 2, 0, 1}));
}

}  // namespace
